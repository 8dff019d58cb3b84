// The program-wide objects of the desktop program: flags and texts that components without a frame pointer reach.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

class CScriptRegistry;

namespace cv::shell {

// One per process; the main frame sets them up and the other components read them.
struct ProgramWide {
  // The frame's script registry, null before the frame created it and after it deleted it.
  std::atomic<CScriptRegistry*> scriptRegistry{nullptr};
  // Set once the program has decided to end; the device-sync thread's stop flag too.
  std::atomic<bool> exiting{false};
  // Set by the book compiler while a compilation runs; clearing it asks the compilation to stop.
  std::atomic<bool> bookCompileRunning{false};

  void SetArticlesFolder(std::string folder);
  std::string ArticlesFolder() const;
  void SetLastArticlePage(std::string text);
  std::string LastArticlePage() const;
  // Back to the state of a fresh process (tests).
  void Reset();

 private:
  mutable std::mutex mutex_;
  std::string articlesFolder_;
  std::string lastArticlePage_;
};

ProgramWide& Program();

}  // namespace cv::shell
