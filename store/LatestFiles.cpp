// Keeping the latest-article lists.
#include "store/LatestFiles.h"

#include <deque>

#include "platform/paths.h"

bool UpdateLatestFiles(const std::filesystem::path& folder, std::string_view fileName) {
  namespace paths = cv::paths;
  bool ok = true;

  const std::filesystem::path latest = folder / kLatestFileName;
  std::string current;
  paths::ReadFile(latest, &current);
  const std::string firstLine = current.substr(0, current.find_first_of("\r\n"));
  // Durability: these lists are hints for the screen saver, rewritten with every article; a
  // crash may lose the newest line but never leaves a half-written list.
  if (firstLine.empty() || firstLine.substr(0, 12) < fileName.substr(0, 12)) {
    ok = paths::WriteFileAtomic(latest, fileName, nullptr, paths::Durability::Unsynced);
  }

  const std::filesystem::path all = folder / kLatestAllFileName;
  std::string text;
  paths::ReadFile(all, &text);
  std::deque<std::string> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    const size_t next = end == std::string::npos ? text.size() : end + 1;
    if (end == std::string::npos) end = text.size();
    size_t length = end - pos;
    if (length > 0 && text[pos + length - 1] == '\r') --length;
    if (length > 0) lines.emplace_back(text, pos, length);
    pos = next;
  }
  // Emptying the list at the limit would leave the reader with one name; the newest stay.
  while (lines.size() >= kLatestAllLines) lines.pop_front();
  lines.emplace_back(fileName);
  std::string out;
  for (const std::string& line : lines) out += line + "\r\n";
  return paths::WriteFileAtomic(all, out, nullptr, paths::Durability::Unsynced) && ok;
}
