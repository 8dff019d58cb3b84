// CCVNewUIApp: the application object of CVNewUI (single instance, command line, main window).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "shell/BasicFrame.h"
#include "shell/SingleInstance.h"

namespace cv::shell {

class CCVNewUIApp {
 public:
  CCVNewUIApp() = default;
  ~CCVNewUIApp();

  // FALSE ends the program with ExitCode(): 0 after handing over to a running instance.
  BOOL InitInstance(const std::vector<std::string>& args);
  int ExitInstance();
  int ExitCode() const { return exitCode_; }

  // A later start handed over its command line; the window comes to the front.
  BOOL OnAnotherInstance(const std::string& commandLine);

 private:
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<BasicFrame> frame_;
  int exitCode_ = 0;
};

}  // namespace cv::shell
