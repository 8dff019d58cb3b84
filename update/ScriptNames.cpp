// Script file naming: the key and tag rules shared by the registry and the update.
#include "update/ScriptNames.h"

#include "platform/ascii.h"

namespace cv::update {

std::string ScriptKeyOf(std::string_view fileName) {
  const std::string lower = cv::AsciiLowerCopy(fileName);
  size_t end = lower.find('[');
  if (end == std::string::npos) end = lower.find(kScriptSuffix);
  if (end == std::string::npos) return {};
  return lower.substr(0, end);
}

std::string ScriptTagOf(std::string_view fileName) {
  const size_t open = fileName.find('[');
  const size_t close = fileName.find(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return {};
  return std::string(fileName.substr(open + 1, close - open - 1));
}

bool IsDisabledTag(std::string_view tag) { return tag.size() >= 3 && tag.substr(0, 3) == kDisabledTagMark; }

std::string UpdateTagOf(std::string_view fileName, bool* found) {
  size_t open = fileName.find('[');
  size_t close = fileName.find(']');
  *found = true;
  if (open == std::string_view::npos || close == std::string_view::npos) {
    // The listing matched "*harvo.txt" without regard to case, so the suffix is found the same way.
    open = cv::AsciiLowerCopy(fileName).find(kScriptSuffix);
    if (open == std::string::npos) {
      *found = false;
      return {};
    }
    if (close == std::string_view::npos) return {};
  }
  if (close <= open) return {};
  return std::string(fileName.substr(open + 1, close - open - 1));
}

std::string DisabledScriptName(std::string_view fileName) {
  const std::string tag = ScriptTagOf(fileName);
  if (IsDisabledTag(tag)) return {};
  std::string name(fileName);
  if (!tag.empty()) return name.insert(name.find('[') + 1, kDisabledTagMark);
  name = cv::AsciiLowerCopy(name);
  const size_t suffix = name.find(kScriptSuffix);
  if (suffix == std::string::npos) return {};
  // Put together piece by piece: GCC 12 at -O3 takes the insert of a temporary "[999]" for an
  // overlapping copy (-Werror=restrict) though it is none.
  std::string out;
  out.reserve(name.size() + kDisabledTagMark.size() + 2);
  out.append(name, 0, suffix).append(1, '[').append(kDisabledTagMark).append(1, ']').append(name, suffix);
  return out;
}

std::string EnabledScriptName(std::string_view fileName, bool* refused) {
  *refused = false;
  const std::string tag = ScriptTagOf(fileName);
  if (tag.size() < 3) return {};
  std::string name(fileName);
  const size_t open = name.find('[');
  if (tag.size() > 3 && IsDisabledTag(tag)) return name.erase(open + 1, 3);
  if (tag == kDisabledTagMark) return name.erase(open, 5);
  *refused = true;
  return {};
}

}  // namespace cv::update
