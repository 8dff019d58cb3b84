// Loading, locking and saving of the URL history file.
#include "engine/StringSetFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/EngineMessages.h"
#include "platform/paths.h"

namespace cv::engine {

namespace {

// An open history file with an exclusive flock, released on destruction. A saver replaces the
// file by rename while holding the lock, so after waiting we check that the locked file is still
// the one at path, and start again on the new one when it is not.
class LockedFile {
 public:
  explicit LockedFile(const std::filesystem::path& path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd_ < 0) return;
      int r;
      do {
        r = ::flock(fd_, LOCK_EX);
      } while (r != 0 && errno == EINTR);
      struct stat held {}, current {};
      if (r == 0 && ::fstat(fd_, &held) == 0 && ::stat(path.c_str(), &current) == 0 && held.st_dev == current.st_dev &&
          held.st_ino == current.st_ino) {
        return;
      }
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }

  enum class Read { kOk, kTooLarge, kFailed };
  // The whole file, unless it holds more than maxBytes: reading stops there.
  Read ReadAll(std::string* data, size_t maxBytes) const {
    data->clear();
    char buffer[65536];
    for (off_t offset = 0;;) {
      const ssize_t n = ::pread(fd_, buffer, sizeof buffer, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return Read::kFailed;
      if (n == 0) return Read::kOk;
      if (data->size() + static_cast<size_t>(n) > maxBytes) {
        data->clear();
        return Read::kTooLarge;
      }
      data->append(buffer, static_cast<size_t>(n));
      offset += n;
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace

bool CStringSetFile::InsertLines(const std::string& data, bool count) {
  bool any = false;
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    size_t stop = end;
    if (stop > start && data[stop - 1] == '\r') --stop;
    // A blank line is no URL; dropping it lets the next save repair a damaged file.
    if (stop > start) {
      any = true;
      const auto inserted = set_.insert(data.substr(start, stop - start));
      if (inserted.second && count) ++added_;
    }
    start = end + 1;
  }
  return any;
}

std::filesystem::path CStringSetFile::KeptAsidePath(const std::filesystem::path& path) {
  std::filesystem::path aside = path.string() + ".too-large";
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(aside, ec) && n < 10000; ++n) {
    aside = path.string() + ".too-large-" + std::to_string(n);
  }
  return aside;
}

namespace {

// Moves a history over the bound out of the way, under the lock, so that the source's next saves
// start a new one beside it; nothing of it is lost. False when it cannot be moved.
bool KeepAside(const std::filesystem::path& path, size_t maxBytes, std::string* problem) {
  const std::filesystem::path aside = CStringSetFile::KeptAsidePath(path);
  std::error_code ec;
  std::filesystem::rename(path, aside, ec);
  if (problem) {
    *problem = ec ? msg::HistoryTooLargeKept(path.string(), maxBytes, ec.message())
                  : msg::HistoryTooLargeMoved(path.string(), maxBytes, aside.string());
  }
  return !ec;
}

}  // namespace

bool CStringSetFile::Load(const std::filesystem::path& path, std::string* problem) {
  LockedFile file(path);
  if (!file.IsOpen()) return false;
  std::string data;
  switch (file.ReadAll(&data, maxBytes_)) {
    case LockedFile::Read::kFailed: return false;
    case LockedFile::Read::kTooLarge:
      if (!KeepAside(path, maxBytes_, problem)) return false;
      break;
    case LockedFile::Read::kOk: break;
  }
  open_ = true;
  return InsertLines(data, true);
}

bool CStringSetFile::IsNew(std::string_view s) const { return !open_ || set_.find(s) == set_.end(); }

void CStringSetFile::Add(std::string_view s) {
  if (!open_) return;
  if (set_.insert(std::string(s)).second) ++added_;
}

bool CStringSetFile::Save(const std::filesystem::path& path, std::string* problem) {
  if (!open_) return true;
  LockedFile file(path);
  if (!file.IsOpen()) return false;
  std::string current;
  switch (file.ReadAll(&current, maxBytes_)) {
    case LockedFile::Read::kFailed: return false;
    case LockedFile::Read::kTooLarge:
      // Grown past the bound since the load (another writer): kept aside, not merged.
      if (!KeepAside(path, maxBytes_, problem)) return false;
      break;
    case LockedFile::Read::kOk: break;
  }
  InsertLines(current, false);
  std::string data;
  for (const std::string& s : set_) data.append(s).append("\r\n");
  if (!cv::paths::WriteFileAtomic(path, data)) return false;
  set_.clear();
  return true;
}

void CStringSetFile::Close() {
  open_ = false;
  set_.clear();
}

}  // namespace cv::engine
