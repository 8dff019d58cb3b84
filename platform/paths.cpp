// Data and config roots, the fixed Windows places, safe names, atomic writes and sorted file search.
#include "platform/paths.h"

#include "platform/ascii.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <system_error>

namespace cv::paths {

namespace {

// Finds the data and config roots from the environment, maps drive-C Windows paths beneath the
// data root, and reads, writes and searches files. A write goes through AtomicFile: the
// constructor opens a temporary file beside the target, Append gathers bytes, and Commit flushes,
// syncs if asked, closes and renames; WriteFileAtomic runs that order in one call. The temporary
// name carries the writer's process id, which RemoveStaleTempFiles parses back to tell a leftover
// from a file still being written. Both size-limited readers open through RegularFileOpen and
// check the limit again while reading, because a file can grow after its size was taken.
fs::path EnvPath(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset, so the callers move on to their next choice.
  if (value && *value) return fs::path(value);
  return {};
}

fs::path HomeDir() {
  fs::path home = EnvPath("HOME");
  return home.empty() ? fs::path("/tmp") : home;
}


std::vector<std::string> SplitWindowsPath(std::string_view path) {
  std::vector<std::string> parts;
  std::string current;
  for (char c : path) {
    if (c == '\\' || c == '/') {
      // Empty parts are dropped, so leading, doubled and trailing separators vanish:
      // "\articles\\aml/x.txt" gives "articles", "aml", "x.txt".
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// A name beside the target that no other writer picks at the same time.
fs::path TempNameFor(const fs::path& path) {
  // One generator per thread needs no lock, and separate seeds keep threads apart, which all share
  // the process id in the name.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, ".%d.%08llx.tmp", static_cast<int>(getpid()),
                static_cast<unsigned long long>(rng() & 0xffffffffULL));
  fs::path temp = path;
  // Appends to the file name itself, where /= would make a child: "a/x.txt" becomes
  // "a/x.txt.4321.00ab12cd.tmp". Staying in the same folder lets the later rename replace the
  // target in one step.
  temp += suffix;
  return temp;
}

// The writer's process id of a temporary name made by TempNameFor, or 0 for any other name.
pid_t TempNameOwner(std::string_view name) {
  constexpr std::string_view kSuffix = ".tmp";
  if (name.size() <= kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) return 0;
  name.remove_suffix(kSuffix.size());
  // Works from the right, since the target's own name may hold dots: "x.txt.4321.00ab12cd" splits
  // at the last dot into 8 hex digits, then at the one before into 4321, and "x.txt" remains.
  const size_t hexDot = name.rfind('.');
  if (hexDot == std::string_view::npos || name.size() - hexDot - 1 != 8) return 0;
  for (char c : name.substr(hexDot + 1))
    if (!std::isxdigit(static_cast<unsigned char>(c))) return 0;
  name = name.substr(0, hexDot);
  const size_t pidDot = name.rfind('.');
  if (pidDot == std::string_view::npos || pidDot == 0) return 0;
  const std::string_view digits = name.substr(pidDot + 1);
  // Nine digits at most keep the number below one thousand million, so it fits a 32-bit pid_t
  // without overflow.
  if (digits.empty() || digits.size() > 9) return 0;
  long pid = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return static_cast<pid_t>(pid);
}

bool SyncFolder(const fs::path& folder) {
  // The parent of a bare file name is an empty path, which stands for the current folder.
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  ::fsync(fd);
  ::close(fd);
  return true;
}

}  // namespace

fs::path DataRoot() {
  fs::path root = EnvPath("CORVANE_HOME");
  if (!root.empty()) return root;
  fs::path xdg = EnvPath("XDG_DATA_HOME");
  if (!xdg.empty()) return xdg / "corvane";
  return HomeDir() / ".local" / "share" / "corvane";
}

fs::path ConfigRoot() {
  fs::path root = EnvPath("CORVANE_CONFIG");
  if (!root.empty()) return root;
  fs::path xdg = EnvPath("XDG_CONFIG_HOME");
  if (!xdg.empty()) return xdg / "corvane";
  return HomeDir() / ".config" / "corvane";
}

fs::path ArticlesFolder() { return DataRoot() / "articles"; }

fs::path SystemFolder() { return DataRoot() / "system"; }

fs::path MapWindowsPath(std::string_view windowsPath) {
  // Only drive C exists here; "c:" must lead the path.
  if (windowsPath.size() < 2 || AsciiLower(windowsPath[0]) != 'c' || windowsPath[1] != ':') return {};
  std::vector<std::string> parts = SplitWindowsPath(windowsPath.substr(2));
  // "c:" or "c:\" alone names no file and is refused like a foreign drive.
  if (parts.empty()) return {};
  // The parts are joined as they are, so a ".." would climb out of the base folder, and a NUL
  // would cut the path short in the C calls that use it later.
  for (const std::string& part : parts)
    if (part == "." || part == ".." || part.find('\0') != std::string::npos) return {};

  fs::path base = DataRoot();
  size_t first = 0;
  if (AsciiEqualsNoCase(parts[0], "articles")) {
    base = ArticlesFolder();
    first = 1;
  } else if (parts.size() >= 2 && AsciiEqualsNoCase(parts[0], "windows") &&
             (AsciiEqualsNoCase(parts[1], "system32") || AsciiEqualsNoCase(parts[1], "system"))) {
    base = SystemFolder();
    first = 2;
  }
  fs::path result = base;
  // Parts already matched to a fixed folder are skipped: "c:\windows\system32\a.dll" starts at 2
  // and gives <data>/system/a.dll, while "c:\windows\a.dll" matches no fixed folder and gives
  // <data>/windows/a.dll. No part holds a '/', so /= goes deeper and cannot replace the base.
  for (size_t i = first; i < parts.size(); ++i) result /= parts[i];
  return result;
}

bool IsSafeFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The unsigned type matters: with a signed char, UTF-8 bytes from 0x80 up would be negative and
  // fail the test for control characters.
  for (unsigned char c : name) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
  }
  return true;
}

fs::path SafeJoin(const fs::path& folder, std::string_view name) {
  if (!IsSafeFileName(name)) return {};
  return folder / std::string(name);
}

bool WriteFileAtomic(const fs::path& path, std::string_view data, std::string* error, Durability durability) {
  AtomicFile file(path, durability);
  // Stops at the first step that fails, whose text stays in the object. The destructor then
  // removes whatever temporary file is left.
  bool ok = file.IsOpen() && file.Append(data) && file.Commit();
  if (!ok && error) *error = file.Error();
  return ok;
}

AtomicFile::AtomicFile(fs::path path, Durability durability) : path_(std::move(path)), durability_(durability) {
  temp_ = TempNameFor(path_);
  // O_EXCL turns a clash of names into an error, so this writer cannot end up sharing another
  // writer's temporary file.
  fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    error_ = ErrnoText(("cannot create " + temp_.string()).c_str());
    failed_ = true;
  } else {
    // Keep the permissions of the file being replaced.
    struct stat st;
    // fchmod is not cut by the umask, so the old mode carries over exactly. With no old file, the
    // 0644 above, less the umask, stands.
    if (::stat(path_.c_str(), &st) == 0) ::fchmod(fd_, st.st_mode & 07777);
  }
}

AtomicFile::~AtomicFile() {
  // Commit sets fd_ to -1 once the descriptor is closed, so an open one here means the file was
  // not put in place.
  if (fd_ >= 0) {
    ::close(fd_);
    ::unlink(temp_.c_str());
  }
}

bool AtomicFile::Append(const void* data, size_t size) {
  if (failed_ || fd_ < 0) return false;
  // Only an empty buffer may be bypassed; otherwise this piece would land in the file ahead of
  // bytes appended earlier. A 100 KiB piece that follows 10 buffered bytes is therefore buffered
  // too.
  if (buffer_.empty() && size >= (64u << 10)) {
    // A large piece goes straight to the file: copying it into the buffer first costs more than
    // the write it would save.
    return Write(static_cast<const char*>(data), size);
  }
  buffer_.append(static_cast<const char*>(data), size);
  if (buffer_.size() >= (1u << 20)) return Flush();
  return true;
}

bool AtomicFile::Append(std::string_view data) { return Append(data.data(), data.size()); }

bool AtomicFile::Write(const char* p, size_t left) {
  if (!WriteAllBytes(fd_, p, left)) {
    error_ = ErrnoText(("cannot write " + temp_.string()).c_str());
    // The failure sticks: later calls to Append and Commit return false, so a caller may append
    // many times and test only Commit.
    failed_ = true;
    return false;
  }
  written_ += static_cast<uint64_t>(left);
  // A large file that will be synced: start writing back what is there while the rest is made,
  // so that the sync at the end waits for the last part only.
  constexpr uint64_t kWriteBackStep = uint64_t(4) << 20;
  // With flushes of exactly 1 MiB, the fourth brings the difference to 4 MiB and starts the
  // write-back of bytes 0 to 4 MiB; the next range begins there. This call only starts the
  // transfer, and the fsync in Commit is what waits for it.
  if (durability_ == Durability::Synced && written_ - writeBackStart_ >= kWriteBackStep) {
    ::sync_file_range(fd_, static_cast<off_t>(writeBackStart_), static_cast<off_t>(written_ - writeBackStart_),
                      SYNC_FILE_RANGE_WRITE);
    writeBackStart_ = written_;
  }
  return true;
}

bool AtomicFile::Flush() {
  if (!Write(buffer_.data(), buffer_.size())) return false;
  // Cleared only after the whole buffer was written. A failed write keeps the bytes but marks the
  // file failed, so they are not sent a second time.
  buffer_.clear();
  return true;
}

bool AtomicFile::Commit() {
  if (failed_ || fd_ < 0) return false;
  if (!Flush()) return false;
  // Must come before the rename: if the new name reached the disk before the data, a power cut
  // could leave the target empty or partial.
  if (durability_ == Durability::Synced && ::fsync(fd_) != 0) {
    error_ = ErrnoText(("cannot flush " + temp_.string()).c_str());
    failed_ = true;
    return false;
  }
  // Some file systems report a delayed write error only at close, so the result is checked while
  // the old file is still in place.
  if (::close(fd_) != 0) {
    // Linux releases the descriptor even when close reports an error, and its number may be reused
    // at once. With -1 the destructor will not close it again, which is why the temporary file is
    // removed here.
    fd_ = -1;
    ::unlink(temp_.c_str());
    error_ = ErrnoText(("cannot close " + temp_.string()).c_str());
    failed_ = true;
    return false;
  }
  // From here the destructor does nothing, so a failed rename has to remove the temporary file
  // itself. A second Commit returns false.
  fd_ = -1;
  if (::rename(temp_.c_str(), path_.c_str()) != 0) {
    error_ = ErrnoText(("cannot replace " + path_.string()).c_str());
    ::unlink(temp_.c_str());
    failed_ = true;
    return false;
  }
  // The new name is recorded in the folder and not in the file, so it needs a sync of its own to
  // survive a power cut.
  if (durability_ == Durability::Synced) SyncFolder(path_.parent_path());
  return true;
}

bool SyncFileSystem(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // syncfs takes any descriptor on the file system, so path may name a file or a folder.
  bool ok = ::syncfs(fd) == 0;
  ::close(fd);
  return ok;
}

bool WriteAllBytes(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write that returns 0 sets no errno, and callers build their message from errno. Leaving
    // the loop also avoids spinning for ever.
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool WriteAllBytes(int fd, std::string_view data) { return WriteAllBytes(fd, data.data(), data.size()); }

bool ReadFile(const fs::path& path, std::string* data) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Happens only after a successful open, so a file that cannot be opened leaves the caller's data
  // as it was.
  data->clear();
  struct stat st {};
  // The size is only a hint to save reallocations. Files under /proc report 0 bytes and are still
  // read in full by the loop.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) data->reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    data->append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return true;
}

namespace {

std::string FileKind(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

namespace {

// Opens path for ReadRegularFile and its piecewise form: a regular file within maxBytes, or
// kMissing, or kRefused with why. The descriptor closes with the object.
struct RegularFileOpen {
  int fd = -1;
  uint64_t size = 0;
  ~RegularFileOpen() {
    if (fd >= 0) ::close(fd);
  }
  ReadOutcome Open(const fs::path& path, uint64_t maxBytes, std::string* why) {
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer.
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
      if (errno == ENOENT) return ReadOutcome::kMissing;
      *why = std::string("cannot open: ") + std::strerror(errno);
      return ReadOutcome::kRefused;
    }
    struct stat st {};
    // Looks at the open descriptor and not the path, so the type and size belong to the very file
    // that will be read, even if the path is replaced meanwhile.
    if (::fstat(fd, &st) != 0) {
      *why = std::string("cannot read its type: ") + std::strerror(errno);
      return ReadOutcome::kRefused;
    }
    if (!S_ISREG(st.st_mode)) {
      *why = "refused: it is " + FileKind(st.st_mode) + ", not a regular file";
      return ReadOutcome::kRefused;
    }
    size = static_cast<uint64_t>(st.st_size);
    if (size > maxBytes) {
      *why = "refused: " + std::to_string(size) + " bytes, more than the limit of " + std::to_string(maxBytes);
      return ReadOutcome::kRefused;
    }
    return ReadOutcome::kRead;
  }
};

}  // namespace

ReadOutcome ReadRegularFile(const fs::path& path, uint64_t maxBytes, std::string* data, std::string* error) {
  // Emptied first, so a missing or refused file leaves no old content behind. Error is set for a
  // refusal but not for kMissing.
  data->clear();
  auto refuse = [&](const std::string& why) {
    if (error) *error = path.string() + ": " + why;
    return ReadOutcome::kRefused;
  };
  RegularFileOpen file;
  std::string why;
  const ReadOutcome opened = file.Open(path, maxBytes, &why);
  if (opened == ReadOutcome::kRefused) return refuse(why);
  if (opened != ReadOutcome::kRead) return opened;
  const int fd = file.fd;
  data->resize(static_cast<size_t>(file.size));
  size_t have = 0;
  char extra[65536];
  for (;;) {
    // Reads into the sized buffer, then on into a small one: the file may have grown since fstat.
    const bool inBuffer = have < data->size();
    const ssize_t n = inBuffer ? ::read(fd, data->data() + have, data->size() - have) : ::read(fd, extra, sizeof extra);
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string why = std::strerror(errno);
      data->clear();
      return refuse("cannot read: " + why);
    }
    if (n == 0) break;
    // If fstat said 100 bytes and the file now has 130, the first 100 fill the sized buffer and
    // the other 30 arrive through extra.
    if (!inBuffer) data->append(extra, static_cast<size_t>(n));
    have += static_cast<size_t>(n);
    // Tested after each read, so at most one extra buffer of 64 KiB is held beyond the limit
    // before the file is refused.
    if (have > maxBytes) {
      data->clear();
      return refuse("refused: it grew past the limit of " + std::to_string(maxBytes) + " bytes while being read");
    }
  }
  // A file that shrank after fstat leaves zero bytes at the tail, which this cuts off.
  data->resize(have);
  return ReadOutcome::kRead;
}

ReadOutcome ReadRegularFileInPieces(const fs::path& path, uint64_t maxBytes,
                                    const std::function<size_t(std::string_view, bool)>& take, std::string* error,
                                    std::string* cutShort) {
  RegularFileOpen file;
  std::string why;
  const ReadOutcome opened = file.Open(path, maxBytes, &why);
  if (opened == ReadOutcome::kRefused && error) *error = path.string() + ": " + why;
  if (opened != ReadOutcome::kRead) return opened;
  ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Never zero-filled and never the whole file: the pages of one piece are reused throughout.
  size_t capacity = size_t(256) << 10;
  std::unique_ptr<char[]> buffer(new char[capacity]);
  size_t have = 0;
  uint64_t total = 0;
  bool atEnd = false;
  while (true) {
    // Fills the buffer before calling take, so short reads do not produce short pieces; only the
    // last piece can be smaller than the capacity.
    while (!atEnd && have < capacity) {
      const ssize_t n = ::read(file.fd, buffer.get() + have, capacity - have);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        if (cutShort) *cutShort = "cannot read past byte " + std::to_string(total) + ": " + std::strerror(errno);
        atEnd = true;
      } else if (n == 0) {
        atEnd = true;
      } else if (total + static_cast<uint64_t>(n) > maxBytes) {
        // Keeps just what the limit allows: with a limit of 1000, 900 read so far and 300 new
        // bytes, 100 are kept. A file of exactly the limit is not cut, because its next read
        // returns 0.
        have += static_cast<size_t>(maxBytes - total);
        total = maxBytes;
        if (cutShort) *cutShort = "it grew past the limit of " + std::to_string(maxBytes) + " bytes while being read";
        atEnd = true;
      } else {
        have += static_cast<size_t>(n);
        total += static_cast<uint64_t>(n);
      }
    }
    // atEnd is also true after a failed read or at the limit, so take can finish off what it
    // holds.
    const size_t used = take(std::string_view(buffer.get(), have), atEnd);
    if (used == kStopReading || atEnd) break;
    // The unused tail moves to the front, and the two ranges may overlap, hence memmove. take must
    // not return more than it was given, or the subtraction would wrap around.
    std::memmove(buffer.get(), buffer.get() + used, have - used);
    have -= used;
    if (have == capacity) {
      // A piece that take could not use at all: give it more room.
      std::unique_ptr<char[]> larger(new char[capacity * 2]);
      std::memcpy(larger.get(), buffer.get(), have);
      buffer = std::move(larger);
      capacity *= 2;
    }
  }
  // A reading that ended early also returns kRead, so the caller has to look at cutShort to tell
  // it from a complete one.
  return ReadOutcome::kRead;
}

bool WildcardMatch(std::string_view pattern, std::string_view name) {
  // Iterative match with one back-tracking point for the last '*'.
  size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (starP != std::string_view::npos) {
      // On a mismatch the last '*' takes one more byte and matching resumes just after it. For
      // "*.txt" and "a.b.txt" the dot first matches at 1, fails at 'b', and the retries reach the
      // dot at 3, where the rest fits.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // The name is used up, so what is left of the pattern after trailing stars must be nothing.
  return p == pattern.size();
}

int RemoveStaleTempFiles(const fs::path& folder) {
  int removed = 0;
  std::error_code ec;
  // The error_code forms do not throw for a folder that is missing or cannot be read; the walk
  // ends and the count so far is returned.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const pid_t owner = TempNameOwner(it->path().filename().native());
    // Zero means the name is not one of ours. Files with this process's own id are kept, as
    // another thread may be writing them.
    if (owner <= 0 || owner == ::getpid()) continue;
    // A process of that id that runs (or one we may not signal) may still be writing it.
    if (::kill(owner, 0) == 0 || errno != ESRCH) continue;
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    if (::unlink(it->path().c_str()) == 0) ++removed;
  }
  return removed;
}

std::vector<fs::path> FindFiles(const fs::path& folder, std::string_view pattern, bool directories) {
  std::vector<std::pair<std::string, fs::path>> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    // An entry whose type cannot be read gives false and is left out instead of ending the search.
    bool wanted = directories ? it->is_directory(typeError) : it->is_regular_file(typeError);
    if (!wanted) continue;
    std::string name = it->path().filename().string();
    if (!WildcardMatch(pattern, name)) continue;
    std::string key = AsciiLowerCopy(name);
    // The NUL sorts below every byte a file name can hold, so "a" comes before "a.txt". Names that
    // differ only in case have equal keys and are ordered by the name after it: "A.txt", then
    // "a.txt".
    found.emplace_back(key + '\0' + name, it->path());
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> result;
  result.reserve(found.size());
  for (auto& entry : found) result.push_back(std::move(entry.second));
  return result;
}

}  // namespace cv::paths
