// MakeDesktopServices: the real services of the desktop program, each subsystem's in its own line.
#include "shell/DesktopServices.h"

#include "shell/BookCompilerWindow.h"

namespace cv::shell {

FrameServices MakeDesktopServices() {
  FrameServices services = FrameServices::Absent();
  services.bookCompiler = MakeDesktopBookCompiler();  // the book compile job and the exporter
  // services.deviceTransfer = ...;  the connection watcher, the Pocket PC sync, the Palm installer
  // services.uiControls = ...;      the folder chooser and the owner-drawn menus
  // services.systemTray             CTrayService, set by the application (it needs the window)
  return services;
}

}  // namespace cv::shell
