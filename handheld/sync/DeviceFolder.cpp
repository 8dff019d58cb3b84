// DeviceFolder: a handheld data folder held open, its listing read once, files made and put in place relative to it.
#include "handheld/sync/DeviceFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include "platform/ascii.h"
#include "platform/paths.h"

namespace cv::handheld {

namespace {

// Holds one directory open by descriptor and answers questions about names from a listing kept in
// memory, keyed by lower-case name, so that a request in another case finds the entry already on
// disk. The listing is read on the first match or prefix query; before that, changes need not be
// recorded in it, because the later read finds them. A new file starts with CreateTemporary, is
// written and closed by the caller, and appears under its final name through Replace. Closing the
// folder drops the listing, so a folder opened next starts afresh.
constexpr std::string_view kPartSuffix = ".part";

bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The name is taken apart from the right, so the part in front may hold dots itself:
// "4A.html.812.7.part" gives number 7, process id 812 and the name "4A.html".
bool IsTemporaryName(std::string_view name, long* pid) {
  if (name.size() <= kPartSuffix.size() || name.substr(name.size() - kPartSuffix.size()) != kPartSuffix) return false;
  std::string_view rest = name.substr(0, name.size() - kPartSuffix.size());
  size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || !AllDigits(rest.substr(dot + 1))) return false;
  rest = rest.substr(0, dot);
  // The dot and the process id may take 12 characters together, so at most 11 digits reach strtol,
  // and a dot at position 0 is refused because no name would stand before it.
  dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || !AllDigits(rest.substr(dot + 1)) || rest.size() - dot > 12)
    return false;
  if (pid) *pid = std::strtol(std::string(rest.substr(dot + 1)).c_str(), nullptr, 10);
  return true;
}

DeviceFolder::~DeviceFolder() { Close(); }

bool DeviceFolder::Open(const std::filesystem::path& path) {
  Close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The store's Open turns errno into its result after a false return, so nothing that may change
  // errno belongs between the failed open and this return.
  if (fd_ < 0) return false;
  path_ = path;
  return true;
}

void DeviceFolder::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  path_.clear();
  listed_ = false;
  names_.clear();
}

void DeviceFolder::List() {
  if (listed_ || fd_ < 0) return;
  // Set before reading, so a folder that can't be read is not tried again on each query; names
  // then match only themselves.
  listed_ = true;
  // A fresh open of "." has a read position of its own, and closedir closes it without touching
  // fd_.
  int copy = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
  if (!dir) {
    if (copy >= 0) ::close(copy);
    return;
  }
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Signal 0 only asks whether the process exists. Any error but ESRCH, such as EPERM for
    // another user's process, means the file may still be in use and stays.
    long pid = 0;
    // A temporary file of a writer that is gone (killed before it put its files in place).
    if (IsTemporaryName(name, &pid) && pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH) {
      stale.push_back(name);
      continue;
    }
    Added(name);
  }
  ::closedir(dir);
  for (const std::string& name : stale) ::unlinkat(fd_, name.c_str(), 0);
}

void DeviceFolder::Added(const std::string& name) {
  auto& entries = names_[AsciiLowerCopy(name)];
  auto at = std::lower_bound(entries.begin(), entries.end(), name);
  if (at == entries.end() || *at != name) entries.insert(at, name);
}

// A key whose last entry goes is erased too, because Match takes the front of the vector without
// checking for an empty one.
void DeviceFolder::Removed(const std::string& name) {
  auto it = names_.find(AsciiLowerCopy(name));
  if (it == names_.end()) return;
  std::erase(it->second, name);
  if (it->second.empty()) names_.erase(it);
}

std::string DeviceFolder::Match(std::string_view name) {
  if (!paths::IsSafeFileName(name)) return {};
  List();
  auto it = names_.find(AsciiLowerCopy(name));
  if (it == names_.end()) return std::string(name);
  const auto& entries = it->second;
  // An exact entry wins over its variants. With "LOGO.bmp" and "Logo.bmp" on disk, "logo.bmp"
  // gives "LOGO.bmp", as capitals sort first.
  if (std::binary_search(entries.begin(), entries.end(), name)) return std::string(name);
  return entries.front();
}

bool DeviceFolder::HasFile(std::string_view name) {
  std::string actual = Match(name);
  if (actual.empty() || fd_ < 0) return false;
  struct stat st {};
  return ::fstatat(fd_, actual.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

std::vector<std::string> DeviceFolder::StartingWith(std::string_view prefix) {
  List();
  std::vector<std::string> out;
  const std::string lower = AsciiLowerCopy(prefix);
  for (auto it = names_.lower_bound(lower); it != names_.end() && it->first.compare(0, lower.size(), lower) == 0; ++it)
    out.insert(out.end(), it->second.begin(), it->second.end());
  return out;
}

int DeviceFolder::CreateTemporary(std::string_view name, std::string& temporary) {
  static std::atomic<unsigned long> counter{0};
  if (fd_ < 0 || !paths::IsSafeFileName(name)) return -1;
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[48];
    // With a 64-bit long the longest suffix is two dots, two numbers of 20 characters and the NUL,
    // 43 bytes of the 48.
    std::snprintf(suffix, sizeof suffix, ".%ld.%lu", long(::getpid()), counter.fetch_add(1));
    temporary = std::string(name) + suffix + std::string(kPartSuffix);
    int fd = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    // Only a name already taken is worth another attempt, with the next counter value; any other
    // error would come back.
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool DeviceFolder::Replace(const std::string& temporary, const std::string& name) {
  if (fd_ < 0 || ::renameat(fd_, temporary.c_str(), fd_, name.c_str()) != 0) return false;
  if (listed_) Added(name);
  return true;
}

bool DeviceFolder::Remove(const std::string& name) {
  if (fd_ < 0 || ::unlinkat(fd_, name.c_str(), 0) != 0) return false;
  if (listed_) Removed(name);
  return true;
}

bool DeviceFolder::Sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

}  // namespace cv::handheld
