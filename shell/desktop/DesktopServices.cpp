// MakeDesktopServices: the real services of the desktop program, each subsystem's in its own line.
#include "shell/desktop/DesktopServices.h"

#include <unistd.h>

#include <climits>
#include <filesystem>

#include "shell/desktop/BookCompilerService.h"
#include "shell/desktop/BookCompilerWindow.h"
#include "shell/desktop/DeviceTransferService.h"
#include "shell/frame/MainFrame.h"
#include "shell/desktop/ShellDesktopGtk.h"
#include "shell/desktop/StoreServices.h"
#include "shell/desktop/TrayService.h"
#include "shell/desktop/UiControlsService.h"

using cv::store::CArticleStore;

namespace cv::shell {

namespace {
// The folder the program lies in (its "PPCData" holds the handheld package).
std::filesystem::path ProgramFolder() {
  char buffer[PATH_MAX] = {};
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  return n > 0 ? std::filesystem::path(std::string(buffer, static_cast<size_t>(n))).parent_path()
               : std::filesystem::current_path();
}
}  // namespace

FrameServices MakeDesktopServices(std::function<GtkWindow*()> window, std::function<CMainFrame*()> frame) {
  FrameServices services = FrameServices::Absent();
  services.bookCompiler = MakeDesktopBookCompiler();  // the book compile job and the exporter
  // The frame's own progress control is never given a window, so it shows nothing; the book
  // compiler's status strip has a control of its own.
  services.progressBar = MakeProgressBar(nullptr);
  services.deviceTransfer = MakeDeviceTransfer({"", ProgramFolder(), [frame]() -> CArticleStore* {
                                                  CMainFrame* f = frame();
                                                  return f != nullptr ? f->GetArticleStore() : nullptr;
                                                }});
  services.uiControls = MakeUiControls();
  auto tray = std::make_shared<CTrayService>(window);
  tray->SetMenuSource(nullptr, [frame] {
    CMainFrame* f = frame();
    return f != nullptr ? f->GetTrayArticles() : std::vector<TrayArticle>{};
  });
  services.systemTray = tray;
  AddStoreServices(services, [] { cv::PumpWaitingMessages(); });  // folder mover, statistics, FTP publishing
  PlugStoreServerSteps(services);  // the script server and the web check page, at their settings
  return services;
}

void ConnectDesktopServices(CMainFrame& frame, std::function<GtkWindow*()> window) {
  frame.SetShellDesktop(std::make_shared<CShellDesktopGtk>(std::move(window)));
  RegisterDeviceTransferHandlers(frame);
}

}  // namespace cv::shell
