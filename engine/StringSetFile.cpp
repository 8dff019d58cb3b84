// Loading, locking and saving of the URL history file.
#include "engine/StringSetFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

  bool ReadAll(std::string* data) const {
    data->clear();
    char buffer[65536];
    for (off_t offset = 0;;) {
      const ssize_t n = ::pread(fd_, buffer, sizeof buffer, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) return true;
      data->append(buffer, static_cast<size_t>(n));
      offset += n;
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace

void CStringSetFile::InsertLines(const std::string& data, bool count) {
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    size_t stop = end;
    if (stop > start && data[stop - 1] == '\r') --stop;
    // A blank line is no URL; dropping it lets the next save repair a damaged file.
    if (stop > start) {
      const auto inserted = set_.insert(data.substr(start, stop - start));
      if (inserted.second && count) ++added_;
    }
    start = end + 1;
  }
}

bool CStringSetFile::Load(const std::filesystem::path& path) {
  LockedFile file(path);
  if (!file.IsOpen()) return false;
  std::string data;
  if (!file.ReadAll(&data)) return false;
  open_ = true;
  InsertLines(data, true);
  return data.find_first_not_of("\r\n") != std::string::npos;
}

bool CStringSetFile::IsNew(std::string_view s) const { return !open_ || set_.find(s) == set_.end(); }

void CStringSetFile::Add(std::string_view s) {
  if (!open_) return;
  if (set_.insert(std::string(s)).second) ++added_;
}

bool CStringSetFile::Save(const std::filesystem::path& path) {
  if (!open_) return true;
  LockedFile file(path);
  std::string current;
  if (!file.IsOpen() || !file.ReadAll(&current)) return false;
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
