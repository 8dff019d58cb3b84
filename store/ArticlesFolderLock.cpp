// CArticlesFolderLock: flock on the articles folder's own directory.
#include "store/ArticlesFolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace cv::store {

// Holds an exclusive flock through an open descriptor of the folder itself, so the lock lasts as
// long as that descriptor. TryAcquire and Acquire share Take and differ only in whether it waits
// for the present holder. fd_ and folder_ are set together once the lock is taken and reset
// together by Release. LockFolderForTool maps the result to an exit status.
CArticlesFolderLock::Result CArticlesFolderLock::TryAcquire(const std::filesystem::path& folder, std::string* error) {
  return Take(folder, false, error);
}

CArticlesFolderLock::Result CArticlesFolderLock::Acquire(const std::filesystem::path& folder, std::string* error) {
  return Take(folder, true, error);
}

CArticlesFolderLock::Result CArticlesFolderLock::Take(const std::filesystem::path& folder, bool wait,
                                                      std::string* error) {
  // Let go first, even for the same folder: flock treats a second open of a directory as another
  // holder, so a waiting call would block on its own lock. After kBusy or kFailed nothing is held.
  Release();
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = "cannot open " + folder.string() + ": " + std::strerror(errno);
    return Result::kFailed;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Kept before close, which may change errno.
    const int why = errno;
    ::close(fd);
    // Comes only with LOCK_NB, so Acquire does not return kBusy; error stays untouched here.
    if (why == EWOULDBLOCK) return Result::kBusy;
    if (error) *error = "cannot lock " + folder.string() + ": " + std::strerror(why);
    return Result::kFailed;
  }
  fd_ = fd;
  folder_ = folder;
  return Result::kAcquired;
}

void CArticlesFolderLock::Release() {
  if (fd_ < 0) return;
  ::close(fd_);  // closing the one descriptor drops the lock
  fd_ = -1;
  folder_.clear();
}

std::string FolderInUseMessage(const std::filesystem::path& folder) {
  return "the articles folder " + folder.string() +
         " is in use by another Corvane program (the window, or another tool); close the window or wait for the "
         "tool to finish, then try again";
}

int LockFolderForTool(CArticlesFolderLock& lock, const std::filesystem::path& folder, const char* program) {
  std::string error;
  switch (lock.TryAcquire(folder, &error)) {
    case CArticlesFolderLock::Result::kAcquired: return 0;
    case CArticlesFolderLock::Result::kBusy:
      std::fprintf(stderr, "%s: %s\n", program, FolderInUseMessage(folder).c_str());
      return kExitFolderInUse;
    case CArticlesFolderLock::Result::kFailed: break;
  }
  std::fprintf(stderr, "%s: %s\n", program, error.c_str());
  return 1;
}

}  // namespace cv::store
