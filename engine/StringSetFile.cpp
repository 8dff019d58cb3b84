// Loading, locking and saving of the URL history file.
#include "engine/StringSetFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/EngineMessages.h"
#include "platform/paths.h"

namespace cv::engine {

namespace {

// An open history file with an exclusive flock, released on destruction. A saver replaces the
// file by rename while holding the lock, so after waiting we check that the locked file is still
// the one at path, and start again on the new one when it is not. With readOnlyIfNeeded a file
// that cannot be opened for writing (another user's, a read-only folder) is opened for reading:
// the URLs it holds are still known.
class LockedFile {
 public:
  LockedFile(const std::filesystem::path& path, bool readOnlyIfNeeded) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      readOnly_ = false;
      fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd_ < 0) {
        writeError_ = errno;
        if (!readOnlyIfNeeded) return;
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) {
          // A file that is missing (and cannot be made) is said with the reason it cannot be made.
          readError_ = errno == ENOENT ? writeError_ : errno;
          return;
        }
        readOnly_ = true;
      }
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
    readError_ = writeError_ = EBUSY;
  }
  ~LockedFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  LockedFile(const LockedFile&) = delete;
  LockedFile& operator=(const LockedFile&) = delete;

  // Open for reading and writing, or (readOnlyIfNeeded) for reading only.
  bool IsOpen() const { return fd_ >= 0; }
  bool ReadOnly() const { return readOnly_; }
  // Why the file could not be opened for writing, or for reading at all.
  std::string WriteError() const { return std::strerror(writeError_); }
  std::string ReadError() const { return std::strerror(readError_); }

  enum class Read { kOk, kTooLarge, kFailed };
  // The whole file, unless it holds more than maxBytes: reading stops there.
  Read ReadAll(std::string* data, size_t maxBytes) {
    data->clear();
    char buffer[65536];
    for (off_t offset = 0;;) {
      const ssize_t n = ::pread(fd_, buffer, sizeof buffer, offset);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        readError_ = errno;
        return Read::kFailed;
      }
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
  bool readOnly_ = false;
  int writeError_ = 0;
  int readError_ = 0;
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
  LockedFile file(path, true);
  auto off = [&](const std::string& why) {
    if (problem) *problem = msg::HistoryOff(path.string(), why);
    return false;
  };
  if (!file.IsOpen()) return off(file.ReadError());
  std::string data;
  switch (file.ReadAll(&data, maxBytes_)) {
    case LockedFile::Read::kFailed: return off(file.ReadError());
    case LockedFile::Read::kTooLarge:
      if (file.ReadOnly()) {
        // Not this user's to move aside.
        if (problem) *problem = msg::HistoryTooLargeKept(path.string(), maxBytes_, file.WriteError());
        return false;
      }
      if (!KeepAside(path, maxBytes_, problem)) return false;
      break;
    case LockedFile::Read::kOk: break;
  }
  open_ = true;
  writable_ = !file.ReadOnly();
  if (!writable_ && problem) *problem = msg::HistoryReadOnly(path.string(), file.WriteError());
  return InsertLines(data, true);
}

bool CStringSetFile::IsNew(std::string_view s) const { return !open_ || set_.find(s) == set_.end(); }

void CStringSetFile::Add(std::string_view s) {
  if (!open_) return;
  if (set_.insert(std::string(s)).second) ++added_;
}

bool CStringSetFile::Save(const std::filesystem::path& path, std::string* problem) {
  if (!open_) return true;
  if (!writable_) return false;  // said by Load
  auto unsaved = [&](const std::string& why) {
    if (problem) *problem = msg::HistoryNotSaved(path.string(), why);
    return false;
  };
  LockedFile file(path, false);
  if (!file.IsOpen()) return unsaved(file.WriteError());
  std::string current;
  switch (file.ReadAll(&current, maxBytes_)) {
    case LockedFile::Read::kFailed: return unsaved(file.ReadError());
    case LockedFile::Read::kTooLarge:
      // Grown past the bound since the load (another writer): kept aside, not merged.
      if (!KeepAside(path, maxBytes_, problem)) return false;
      break;
    case LockedFile::Read::kOk: break;
  }
  InsertLines(current, false);
  std::string data;
  for (const std::string& s : set_) data.append(s).append("\r\n");
  std::string why;
  if (!cv::paths::WriteFileAtomic(path, data, &why)) return unsaved(why);
  set_.clear();
  return true;
}

void CStringSetFile::Close() {
  open_ = false;
  writable_ = false;
  set_.clear();
}

}  // namespace cv::engine
