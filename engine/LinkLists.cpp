// The link lists and the seen-link list, with the bounds that keep a run's memory finite.
#include "engine/LinkLists.h"

#include "engine/EngineErrors.h"
#include "engine/EngineMessages.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

int LinkLists::OverTextBound(size_t more, std::string* error) const {
  // Subtracting from the limit cannot wrap, since bytes_ grows only after this check passes; an
  // addition that lands exactly on the limit is accepted.
  if (more <= kMaxListBytes - bytes_) return kOk;
  *error = msg::ListsTooLong(kMaxListBytes);
  return kErrSyntax;
}

int LinkLists::Append(int list, const std::string& url, std::string* error) {
  auto& entries = lists_.at(static_cast<size_t>(list));
  if (entries.size() >= kMaxListEntries) {
    *error = msg::ListFull(list, kMaxListEntries);
    return kErrSyntax;
  }
  if (int r = OverTextBound(url.size(), error); r != kOk) return r;
  // This comes last of the checks because it also inserts: an earlier refusal must not leave the
  // URL marked as seen but in no list.
  if (int r = AddSeen(url, error); r != kOk) return r;
  bytes_ += url.size();
  entries.push_back(url);
  return kOk;
}

void LinkLists::AddStart(const std::string& url) {
  lists_[0].push_back(url);
  seenLower_.insert(AsciiLowerCopy(url));
}

int LinkLists::Replace(int list, size_t position, std::string value, std::string* error) {
  auto& entries = lists_.at(static_cast<size_t>(list));
  if (position >= entries.size()) return kOk;
  if (int r = OverTextBound(value.size(), error); r != kOk) return r;
  // The replaced entry's size is not given back: putting 4 bytes in place of 10 raises the count
  // by 4.
  bytes_ += value.size();
  entries[position] = std::move(value);
  return kOk;
}

bool LinkLists::IsSeen(const std::string& url) const { return seenLower_.count(AsciiLowerCopy(url)) != 0; }

int LinkLists::AddSeen(const std::string& url, std::string* error) {
  // Tested before the insert, so a full set refuses even a URL it already holds; below the bound a
  // duplicate succeeds and changes nothing.
  if (seenLower_.size() >= kMaxSeenLinks) {
    *error = msg::TooManySeenLinks(kMaxSeenLinks);
    return kErrSyntax;
  }
  seenLower_.insert(AsciiLowerCopy(url));
  return kOk;
}

void LinkLists::Reset() {
  for (auto& list : lists_) list.clear();
  seenLower_.clear();
  // Only here does the count fall; Clear leaves it alone.
  bytes_ = 0;
  current.clear();
}

}  // namespace cv::engine
