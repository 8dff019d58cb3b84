// The program-wide objects of the desktop program.
#include "shell/ProgramState.h"

namespace cv::shell {

void ProgramWide::SetArticlesFolder(std::string folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  articlesFolder_ = std::move(folder);
}

// Returns a copy made under the lock, so the caller's string stays intact when another thread sets
// a new folder.
std::string ProgramWide::ArticlesFolder() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return articlesFolder_;
}

void ProgramWide::SetLastArticlePage(std::string text) {
  std::lock_guard<std::mutex> lock(mutex_);
  lastArticlePage_ = std::move(text);
}

std::string ProgramWide::LastArticlePage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastArticlePage_;
}

void ProgramWide::Reset() {
  scriptRegistry = nullptr;
  exiting = false;
  bookCompileRunning = false;
  // The mutex guards just the two strings; the fields reset above are atomics and need no lock.
  std::lock_guard<std::mutex> lock(mutex_);
  articlesFolder_.clear();
  lastArticlePage_.clear();
}

ProgramWide& Program() {
  // Built on the first call, with thread-safe initialisation; later calls return the same object.
  static ProgramWide program;
  return program;
}

}  // namespace cv::shell
