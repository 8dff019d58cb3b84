// CWin32File on POSIX descriptors.
#include "bookc/Win32File.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "bookc/Utf8Converter.h"
#include "platform/paths.h"

namespace cv::bookc {

// Wraps a POSIX descriptor in a Win32-like file interface and gives read-only views of file
// ranges. Opening or attaching first closes what was held, and the descriptor is owned until Close
// or destruction. Read, Write and Seek share the descriptor's position, while ReadAt leaves it
// alone. A view maps the range, or copies it when mapping fails, and holds its own memory until it
// is closed or opened again.
CWin32File::~CWin32File() { Close(); }

bool CWin32File::Open(const std::u16string& path, unsigned mode) {
  std::string narrow = U16ToUtf8(path);
  return OpenAnsi(narrow.c_str(), mode);
}

bool CWin32File::OpenAnsi(const char* path, unsigned mode) {
  // The old file is closed even when the new open then fails.
  Close();
  if ((mode & (kFileRead | kFileWrite | kFileCreate | kFileTemporary)) == 0 || path == nullptr) return false;
  int flags = O_CLOEXEC;
  if (mode & kFileTemporary) {
    // O_EXCL makes the open fail when the path already exists. The other mode bits are ignored for
    // a temporary file, which is open for reading and writing either way.
    flags |= O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW;
  } else {
    bool read = mode & kFileRead;
    // Creating implies writing, so create with read opens for both.
    bool write = (mode & kFileWrite) || (mode & kFileCreate);
    flags |= read && write ? O_RDWR : (write ? O_WRONLY : O_RDONLY);
    if (mode & kFileCreate) flags |= O_CREAT | O_TRUNC;
  }
  int fd = ::open(path, flags, (mode & kFileTemporary) ? 0600 : 0644);
  if (fd < 0) return false;
  // The name goes at once and the data lives until the descriptor is closed, so nothing is left
  // behind after a crash. If the name cannot be removed, the open counts as failed.
  if ((mode & kFileTemporary) && ::unlink(path) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

bool CWin32File::OpenTemporary() {
  Close();
  const char* dir = std::getenv("TMPDIR");
  std::string templ = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/bv3XXXXXX";
  // mkostemp replaces the six X characters in place, so the template must be a writable string.
  int fd = ::mkostemp(templ.data(), O_CLOEXEC);
  if (fd < 0) return false;
  ::unlink(templ.c_str());
  fd_ = fd;
  return true;
}

// Takes ownership: Close will close this descriptor.
void CWin32File::Attach(int fd) {
  Close();
  fd_ = fd;
}

void CWin32File::Close() {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

uint32_t CWin32File::Read(void* buffer, uint32_t count) {
  if (fd_ < 0) return 0;
  uint32_t done = 0;
  while (done < count) {
    ssize_t n = ::read(fd_, static_cast<char*>(buffer) + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    // An error gives 0 even after some bytes were read, whereas the end of the file gives the
    // shorter count.
    if (n < 0) return 0;
    if (n == 0) break;
    done += static_cast<uint32_t>(n);
  }
  return done;
}

uint64_t CWin32File::ReadAt(uint64_t offset, void* buffer, uint64_t count) const {
  if (fd_ < 0) return 0;
  uint64_t done = 0;
  while (done < count) {
    // pread takes its own offset, so the position seen by Read and Tell does not move.
    const ssize_t n = ::pread(fd_, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done),
                              static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<uint64_t>(n);
  }
  return done;
}

uint32_t CWin32File::Write(const void* buffer, uint32_t count) {
  if (fd_ < 0) return 0;
  // All or nothing: a partly written block is reported as 0.
  return cv::paths::WriteAllBytes(fd_, buffer, count) ? count : 0;
}

bool CWin32File::Seek(uint32_t low, uint32_t high, int origin) {
  static constexpr int kWhence[] = {SEEK_SET, SEEK_CUR, SEEK_END};
  if (origin < 0 || origin > 2 || fd_ < 0) return false;
  // The halves form one signed 64-bit offset: low 0xFFFFFFFC with high 0xFFFFFFFF is -4, a step
  // back from the current position or the end.
  off_t offset = static_cast<off_t>((static_cast<uint64_t>(high) << 32) | low);
  return ::lseek(fd_, offset, kWhence[origin]) != static_cast<off_t>(-1);
}

CInt64Value CWin32File::Tell() const {
  // Without a file, or when the position cannot be read, the value passed on has all 64 bits set.
  off_t pos = fd_ >= 0 ? ::lseek(fd_, 0, SEEK_CUR) : -1;
  return CInt64Value::FromU64(static_cast<uint64_t>(pos));
}

bool CWin32File::GetSize(CInt64Value& size) {
  if (fd_ < 0) return false;
  // The size is found by moving to the end, so the position must be put back; failing that, the
  // call returns false although size is already set.
  off_t here = ::lseek(fd_, 0, SEEK_CUR);
  off_t end = ::lseek(fd_, 0, SEEK_END);
  if (end < 0) return false;
  size = CInt64Value::FromU64(static_cast<uint64_t>(end));
  return ::lseek(fd_, here, SEEK_SET) >= 0;
}

CFileView::~CFileView() { Close(); }

void CFileView::Close() {
  if (map_ != nullptr) ::munmap(map_, mapped_);
  map_ = nullptr;
  mapped_ = 0;
  copy_.reset();
  data_ = nullptr;
  size_ = 0;
}

bool CFileView::Open(const CWin32File& file, uint64_t offset, uint64_t length) {
  Close();
  if (file.fd_ < 0) return false;
  struct stat st {};
  // The length is compared with what remains after offset, since offset + length could wrap. The
  // range must lie within the file because touching mapped pages beyond its end raises SIGBUS.
  if (::fstat(file.fd_, &st) != 0 || offset > static_cast<uint64_t>(st.st_size) ||
      length > static_cast<uint64_t>(st.st_size) - offset) {
    return false;
  }
  // mmap refuses a zero length, so an empty view succeeds with null data and size 0.
  if (length == 0) return true;
  // A mapping starts on a page boundary.
  const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
  const uint64_t start = offset / page * page;
  // With 4096-byte pages, offset 5000 and length 100 map from 4096 with a span of 1004, and the
  // data begins 904 bytes in.
  const size_t span = static_cast<size_t>(offset - start + length);
  void* map = ::mmap(nullptr, span, PROT_READ, MAP_SHARED, file.fd_, static_cast<off_t>(start));
  if (map != MAP_FAILED) {
    map_ = map;
    mapped_ = span;
    data_ = static_cast<const uint8_t*>(map) + (offset - start);
  } else {
    copy_.reset(new uint8_t[length]);
    // A short read fails the whole view, so a view never shows fewer bytes than were asked for.
    if (file.ReadAt(offset, copy_.get(), length) != length) {
      Close();
      return false;
    }
    data_ = copy_.get();
  }
  size_ = length;
  return true;
}

}  // namespace cv::bookc
