// Roots for the tests of the main frame, which reads and writes beyond the data and config roots.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/comreg/comreg.h"
#include "shell/services/ProgramState.h"
#include "tests/support/TestEnv.h"

namespace cv::test {

// Fresh data and config roots, an autostart folder of the test's own, a fresh program state, and
// the list control registered by its class id, as the program has it.
class FrameRoots {
 public:
  FrameRoots() {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    hadOld_ = old != nullptr;
    if (hadOld_) old_ = old;
    setenv("XDG_CONFIG_HOME", (roots_.Dir() / "xdg").c_str(), 1);
    shell::Program().Reset();
    // The page's two lists are list controls created by class id.
    const char* bin = std::getenv("CORVANE_BIN_DIR");
    comreg::RegisterServer(std::filesystem::path(bin ? bin : ".") / "libBv3VList.so");
  }
  ~FrameRoots() {
    shell::Program().Reset();
    if (hadOld_)
      setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  const TempRoots& Roots() const { return roots_; }
  std::filesystem::path Dir() const { return roots_.Dir(); }
  std::filesystem::path Home() const { return roots_.Home(); }
  std::filesystem::path Articles() const { return roots_.Home() / "articles"; }
  std::filesystem::path Autostart() const { return roots_.Dir() / "xdg" / "autostart" / "CVNewUI.desktop"; }

 private:
  TempRoots roots_;
  bool hadOld_ = false;
  std::string old_;
};

}  // namespace cv::test
