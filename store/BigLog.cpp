// Appending to and trimming the big log under the one program-wide log lock.
#include "store/BigLog.h"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/paths.h"

namespace cv::store {

namespace {

struct BigLogState {
  std::mutex lock;
  std::function<std::filesystem::path()> folderSource;
  const void* sourceOwner = nullptr;
  std::function<std::time_t()> clock;
};

BigLogState& State() {
  static BigLogState state;
  return state;
}

// The source may take a lock of its own (the store's): it is asked with the log's lock released,
// so that no thread ever holds the log's lock while it waits for another.
std::filesystem::path CurrentPath() {
  std::function<std::filesystem::path()> source;
  {
    std::lock_guard<std::mutex> guard(State().lock);
    source = State().folderSource;
  }
  std::filesystem::path folder = source ? source() : std::filesystem::path();
  if (folder.empty()) folder = cv::paths::ArticlesFolder();
  return folder / "logs" / kBigLogFileName;
}

std::string Stamp(std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[64];
  const size_t n = std::strftime(text, sizeof text, "%Y/%m/%d %I:%M:%S ", &tm);
  // Not "%p": the program runs in the user's locale, where the AM/PM words may be other ones
  // or none at all, and the log's lines always say AM or PM.
  return std::string(text, n) + (tm.tm_hour < 12 ? "AM" : "PM") + " - ";
}

}  // namespace

void SetBigLogFolderSource(std::function<std::filesystem::path()> source, const void* owner) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().folderSource = std::move(source);
  State().sourceOwner = owner;
}

void RemoveBigLogFolderSource(const void* owner) {
  std::lock_guard<std::mutex> guard(State().lock);
  if (State().sourceOwner != owner) return;
  State().folderSource = nullptr;
  State().sourceOwner = nullptr;
}

void SetBigLogArticlesFolder(const std::filesystem::path& articlesFolder) {
  if (articlesFolder.empty())
    SetBigLogFolderSource(nullptr);
  else
    SetBigLogFolderSource([articlesFolder] { return articlesFolder; });
}

std::filesystem::path BigLogPath() { return CurrentPath(); }

void SetBigLogClock(std::function<std::time_t()> clock) {
  std::lock_guard<std::mutex> guard(State().lock);
  State().clock = std::move(clock);
}

void AppendBigLog(std::string_view text) {
  const std::filesystem::path log = CurrentPath();
  BigLogState& s = State();
  std::lock_guard<std::mutex> guard(s.lock);
  const std::time_t now = s.clock ? s.clock() : std::time(nullptr);
  // The file is written in text mode on the reference platform: CR LF on disk.
  std::string line = Stamp(now);
  line.append(text);
  line.append("\r\n");
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  cv::paths::WriteAllBytes(fd, line);
  ::close(fd);
}

namespace {

// The line at pos: its length without the line end (LF or CR LF) and where the next line starts.
size_t LineAt(const std::string& content, size_t pos, size_t& length) {
  size_t end = content.find('\n', pos);
  const size_t next = end == std::string::npos ? content.size() : end + 1;
  if (end == std::string::npos) end = content.size();
  length = end - pos;
  if (length > 0 && content[pos + length - 1] == '\r') --length;
  return next;
}

}  // namespace

void TrimBigLog() {
  const std::filesystem::path log = CurrentPath();
  std::lock_guard<std::mutex> guard(State().lock);
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(log, ec);
  if (ec || size <= kBigLogTrimThreshold) return;
  std::string content;
  if (!cv::paths::ReadFile(log, &content)) return;

  // A line counts as its characters (without the line end) plus one. Lines are dropped until
  // the running count passes skip; the line that passes it goes too.
  const uintmax_t skip = size - kBigLogKeep;
  uintmax_t counted = 0;
  size_t pos = 0;
  while (pos < content.size()) {
    size_t length = 0;
    const size_t next = LineAt(content, pos, length);
    counted += length + 1;
    pos = next;
    if (counted > skip) break;
  }

  std::string kept;
  kept.reserve(content.size() - pos + 1024);
  while (pos < content.size()) {
    size_t length = 0;
    const size_t next = LineAt(content, pos, length);
    kept.append(content, pos, length);
    kept.append("\r\n");
    pos = next;
  }

  const std::filesystem::path temp = log.parent_path() / kBigLogTempFileName;
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  const bool written = cv::paths::WriteAllBytes(fd, kept) && ::fsync(fd) == 0;
  ::close(fd);
  if (!written) {
    std::filesystem::remove(temp, ec);
    return;
  }
  std::filesystem::rename(temp, log, ec);
}

}  // namespace cv::store
