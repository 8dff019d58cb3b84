// CCVNewUIApp: the application object of CVNewUI (single instance, command line, splash, main window).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/pagehost/WebKitPageHost.h"
#include "shell/desktop/GtkFrameWindow.h"
#include "shell/frame/MainFrame.h"
#include "shell/services/SingleInstance.h"
#include "shell/desktop/Splash.h"
#include "shell/desktop/StartEnvironment.h"

namespace cv::shell {

class CCVNewUIApp {
 public:
  // environment: what main settled before the first thread (PrepareStartEnvironment).
  explicit CCVNewUIApp(StartEnvironment environment = {}) : environment_(std::move(environment)) {}
  ~CCVNewUIApp();

  // FALSE ends the program with ExitCode(): 0 after handing over to a running instance.
  BOOL InitInstance(const std::vector<std::string>& args);
  int ExitInstance();
  int ExitCode() const { return exitCode_; }

  // A later start handed over its command line; the window comes to the front.
  BOOL OnAnotherInstance(const std::string& commandLine);
  // SIGTERM: the orderly exit without questions, once nothing holds the close back.
  void OnTerminate();

 private:
  static gboolean OnTerminateSignal(gpointer self);
  static gboolean OnRetryTerminate(gpointer self);
  static gboolean OnPageLoadTimeout(gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);

  StartEnvironment environment_;
  std::unique_ptr<SingleInstance> instance_;
  std::unique_ptr<CSplash> splash_;
  // Destroyed in the reverse order: the frame, then its window, then the page host.
  std::unique_ptr<pagehost::WebKitPageHost> host_;
  std::unique_ptr<GtkFrameWindow> window_;
  std::unique_ptr<CMainFrame> frame_;
  bool startInTray_ = false;
  int exitCode_ = 0;
};

}  // namespace cv::shell
