// Keeping the latest-article lists.
#include "update/LatestFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/paths.h"

namespace cv::update {

namespace paths = cv::paths;

namespace {

// Splits at LF and drops one CR before it, so both line ends read alike. Empty lines are skipped
// and a last line without a line end counts: "a\r\n\r\nb" gives "a" and "b".
std::vector<std::string> NonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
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
  return lines;
}

bool AppendLine(const std::filesystem::path& path, const std::string& line) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool written = cv::paths::WriteAllBytes(fd, line);
  ::close(fd);
  return written;
}

}  // namespace

void CLatestLists::Load() {
  loaded_ = true;
  std::string text;
  paths::ReadFile(folder_ / kLatestFileName, &text);
  latest_ = text.substr(0, text.find_first_of("\r\n"));
  // Without this, a read that leaves text untouched would count the line of "latest" as one of
  // "latestall".
  text.clear();
  paths::ReadFile(folder_ / kLatestAllFileName, &text);
  allLines_ = NonEmptyLines(text).size();
}

// A failed write of "latest" is kept in ok and does not stop the work on "latestall"; the result
// is false when either fails.
bool CLatestLists::Add(std::string_view fileName) {
  if (!loaded_) Load();
  bool ok = true;
  // Durability: the lists are hints for the screen saver, rewritten with every article; a crash
  // may lose the newest name but never leaves a half-written list.
  if (latest_.empty() || latest_.substr(0, 12) < fileName.substr(0, 12)) {
    ok = paths::WriteFileAtomic(folder_ / kLatestFileName, fileName, nullptr, paths::Durability::Unsynced);
    // Remembered only after the write worked, so that later names are still compared with the old
    // entry after a failure.
    if (ok) latest_.assign(fileName);
  }

  const std::filesystem::path all = folder_ / kLatestAllFileName;
  const std::string line = std::string(fileName) + "\r\n";
  if (allLines_ < kLatestAllLines) {
    if (AppendLine(all, line)) {
      ++allLines_;
      return ok;
    }
    return false;
  }
  std::string text;
  paths::ReadFile(all, &text);
  std::vector<std::string> lines = NonEmptyLines(text);
  // With 50 lines, drop is 25, and 25 old names plus the new one make 26, so 24 plain appends
  // follow before the next rewrite. The comparison keeps the unsigned subtraction from wrapping on
  // a shorter file.
  const size_t drop = lines.size() > kLatestAllKept ? lines.size() - kLatestAllKept : 0;
  std::string out;
  for (size_t i = drop; i < lines.size(); ++i) out += lines[i] + "\r\n";
  out += line;
  if (!paths::WriteFileAtomic(all, out, nullptr, paths::Durability::Unsynced)) return false;
  allLines_ = lines.size() - drop + 1;
  return ok;
}

bool UpdateLatestFiles(const std::filesystem::path& folder, std::string_view fileName) {
  CLatestLists lists(folder);
  return lists.Add(fileName);
}

}  // namespace cv::update
