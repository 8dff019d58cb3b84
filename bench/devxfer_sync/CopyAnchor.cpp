// A plain copy of the handheld's files over a Unix socket: what a user's own copy tool would take for the same bytes.
#include "bench/devxfer_sync/CopyAnchor.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "platform/paths.h"

extern char** environ;

namespace bench {

namespace fs = std::filesystem;

namespace {

// Fills the whole buffer or fails. A socket may hand over fewer bytes than asked for, so the loop
// goes on from where the last read stopped; a size of 0 succeeds without reading.
bool ReadExact(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means that the other end has closed, which in the middle of a record is as
    // much a failure as an error.
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

}  // namespace

// The receiving process: header {u32 folder length, u32 name length, u32 size} then the three
// strings; a folder length of 0xFFFFFFFF ends the copy and is answered with one byte.
int ReceiveCopy(int fd, const fs::path& destination, CopyDurability durability) {
  // Maps each folder name to an open directory descriptor. A folder is created and opened once;
  // later files reuse the descriptor for openat and for the folder's fsync.
  std::map<std::string, int> folders;
  for (;;) {
    uint32_t header[3];
    if (!ReadExact(fd, header, sizeof header)) return 1;
    if (header[0] == 0xFFFFFFFF) break;
    // The strings get their final size first so that the reads fill them in place. For folder
    // "Images", name "a_1" and 5 bytes the header is 6, 3, 5, and 14 bytes follow.
    std::string folder(header[0], '\0'), name(header[1], '\0'), bytes(header[2], '\0');
    if (!ReadExact(fd, folder.data(), folder.size()) || !ReadExact(fd, name.data(), name.size()) ||
        !ReadExact(fd, bytes.data(), bytes.size()))
      return 1;
    auto it = folders.find(folder);
    if (it == folders.end()) {
      fs::path dir = destination / folder;
      if (::mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) return 1;
      it = folders.emplace(folder, ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)).first;
      if (it->second < 0) return 1;
    }
    int out = ::openat(it->second, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || !cv::paths::WriteAllBytes(out, bytes.data(), bytes.size())) return 1;
    // The file is flushed before its folder, whose own flush makes the new directory entry
    // durable. This is done for each file, not once at the end.
    if (durability == CopyDurability::FilesAndFolder && (::fsync(out) != 0 || ::fsync(it->second) != 0)) return 1;
    ::close(out);
  }
  // Sent only after the last file is written, so the sender's clock covers the writing and not
  // just the transfer.
  char done = 1;
  return cv::paths::WriteAllBytes(fd, &done, 1) ? 0 : 1;
}

std::vector<CopiedFile> CollectFiles(const fs::path& root, const std::vector<std::string>& folders) {
  std::vector<CopiedFile> out;
  for (const std::string& folder : folders) {
    std::error_code ec;
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(root / folder, ec))
      if (entry.is_regular_file()) names.push_back(entry.path());
    // Directory order is unspecified; sorting gives the same sending order in each run.
    std::sort(names.begin(), names.end());
    for (const fs::path& file : names) {
      CopiedFile f{folder, file.filename().string(), {}};
      int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) continue;
      struct stat st {};
      ::fstat(fd, &st);
      f.bytes.resize(size_t(st.st_size));
      bool ok = ReadExact(fd, f.bytes.data(), f.bytes.size());
      ::close(fd);
      if (ok) out.push_back(std::move(f));
    }
  }
  return out;
}

double CopyOverSocket(const std::vector<CopiedFile>& files, const fs::path& destination, CopyDurability durability,
                      const fs::path& self) {
  // A destination that already exists fails here, so a copy can't run over the files of an earlier
  // one.
  if (::mkdir(destination.c_str(), 0755) != 0) return -1;
  int pair[2];
  // The sender's end is made close-on-exec while the receiver's stays inheritable, as its number
  // is passed on the command line. If the child also held the sender's end, it would never see the
  // end of input.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) return -1;
  ::fcntl(pair[0], F_SETFD, FD_CLOEXEC);
  // The receiver is a process of its own, as the handheld host is: a fresh start of this
  // program that only receives.
  std::vector<std::string> args{self.string(), "--receive-copy", std::to_string(pair[1]), destination.string(),
                                durability == CopyDurability::FilesAndFolder ? "fsync" : "plain"};
  std::vector<char*> argv;
  // The pointers refer to the strings in args, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = -1;
  int spawned = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv.data(), environ);
  ::close(pair[1]);
  if (spawned != 0) {
    ::close(pair[0]);
    return -1;
  }
  // The clock starts once the spawn has returned, but the receiver may still be starting up, and
  // that wait is then part of the result.
  auto start = std::chrono::steady_clock::now();
  bool ok = true;
  for (const CopiedFile& f : files) {
    uint32_t header[3] = {uint32_t(f.folder.size()), uint32_t(f.name.size()), uint32_t(f.bytes.size())};
    // One gathered write sends the header and the three strings without first joining them in a
    // buffer.
    iovec parts[4] = {{header, sizeof header},
                      {const_cast<char*>(f.folder.data()), f.folder.size()},
                      {const_cast<char*>(f.name.data()), f.name.size()},
                      {const_cast<char*>(f.bytes.data()), f.bytes.size()}};
    size_t total = sizeof header + f.folder.size() + f.name.size() + f.bytes.size();
    ssize_t n = ::writev(pair[0], parts, 4);
    if (n < 0) {
      ok = false;
      break;
    }
    // A short write (a large file) sends the rest plainly.
    if (size_t(n) < total) {
      // The four parts are joined only in this case, so that the count already sent can serve as
      // an offset: with 1,022 bytes in all and 400 sent, the remaining 622 start at position 400.
      std::string rest;
      for (const iovec& v : parts) rest.append(static_cast<const char*>(v.iov_base), v.iov_len);
      if (!cv::paths::WriteAllBytes(pair[0], rest.data() + n, total - size_t(n))) {
        ok = false;
        break;
      }
    }
  }
  uint32_t end[3] = {0xFFFFFFFF, 0, 0};
  char done = 0;
  ok = ok && cv::paths::WriteAllBytes(pair[0], end, sizeof end) && ReadExact(pair[0], &done, 1);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ::close(pair[0]);
  // The socket is closed before the wait. After a failed transfer the receiver then reads the end
  // of input and exits; with the socket still open both processes could wait for each other.
  int status = 0;
  ::waitpid(child, &status, 0);
  return ok && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

}  // namespace bench
