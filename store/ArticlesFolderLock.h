// CArticlesFolderLock: one program at a time changes an articles folder (the window, or a tool).
#pragma once

#include <filesystem>
#include <string>

namespace cv::store {

// An advisory lock on the articles folder itself (flock on the folder, no file of its own): the
// kernel drops it when its holder ends in any way, so a crashed program never leaves it behind,
// and moving the folder's contents moves nothing of it. The window holds it for its whole run;
// a command-line tool that changes the store takes it for its run and refuses when it is taken.
class CArticlesFolderLock {
 public:
  enum class Result { kAcquired, kBusy, kFailed };

  CArticlesFolderLock() = default;
  ~CArticlesFolderLock() { Release(); }
  CArticlesFolderLock(const CArticlesFolderLock&) = delete;
  CArticlesFolderLock& operator=(const CArticlesFolderLock&) = delete;

  // Takes the lock of folder without waiting (a held lock of another folder is let go first).
  // kBusy when another program holds it; kFailed (with error) when the folder cannot be opened.
  Result TryAcquire(const std::filesystem::path& folder, std::string* error = nullptr);
  // Takes the lock of folder, waiting for its holder to let it go.
  Result Acquire(const std::filesystem::path& folder, std::string* error = nullptr);
  void Release();
  bool IsHeld() const { return fd_ >= 0; }
  const std::filesystem::path& Folder() const { return folder_; }

 private:
  Result Take(const std::filesystem::path& folder, bool wait, std::string* error);

  int fd_ = -1;
  std::filesystem::path folder_;
};

// The exit status of a command-line tool refused because another program holds the folder.
inline constexpr int kExitFolderInUse = 5;

// The message of a command-line tool refused because another program holds the folder.
std::string FolderInUseMessage(const std::filesystem::path& folder);

// For a command-line tool that changes the store: takes the lock of folder, or says on standard
// error (after "program: ") why not. 0 when taken, else the tool's exit status: kExitFolderInUse
// when another program holds the folder, 1 when it cannot be opened.
int LockFolderForTool(CArticlesFolderLock& lock, const std::filesystem::path& folder, const char* program);

}  // namespace cv::store
