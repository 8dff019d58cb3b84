// MakeDesktopServices: the real services of the desktop program, each subsystem's in its own line.
#include "shell/DesktopServices.h"

namespace cv::shell {

FrameServices MakeDesktopServices() {
  FrameServices services = FrameServices::Absent();
  // services.bookCompiler = ...;    the book compile job and the exporter
  // services.deviceTransfer = ...;  the connection watcher, the Pocket PC sync, the Palm installer
  // services.uiControls = ...;      the folder chooser and the owner-drawn menus
  // services.systemTray = ...;      the notification-area icon and its balloons
  return services;
}

}  // namespace cv::shell
