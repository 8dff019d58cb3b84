// The link lists and the seen-link list, with the bounds that keep a run's memory finite.
#include "engine/ScriptEngine.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

int CScriptEngine::AppendToList(int list, const std::string& url) {
  auto& entries = lists_[static_cast<size_t>(list)];
  if (entries.size() >= kMaxListEntries) {
    return Fail(kErrSyntax, "Script Error: LIST_" + std::to_string(list) + " is full (limit " +
                                std::to_string(kMaxListEntries) + " entries); the script keeps adding links.");
  }
  if (url.size() > kMaxListBytes - listBytes_) {
    return Fail(kErrSyntax, "Script Error: The link lists hold more than " + std::to_string(kMaxListBytes) +
                                " bytes; the script keeps adding long entries.");
  }
  if (int r = AddSeen(url); r != 0) return r;
  listBytes_ += url.size();
  entries.push_back(url);
  return 0;
}

bool CScriptEngine::IsSeen(const std::string& url) const { return seenLower_.count(AsciiLowerCopy(url)) != 0; }

int CScriptEngine::AddSeen(const std::string& url) {
  if (seenLower_.size() >= kMaxSeenLinks) {
    return Fail(kErrSyntax, "Script Error: Too many links collected in one run (limit " +
                                std::to_string(kMaxSeenLinks) + ").");
  }
  seenLower_.insert(AsciiLowerCopy(url));
  return 0;
}

}  // namespace cv::engine
