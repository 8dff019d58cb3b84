// The services the desktop program gives its main frame: where each subsystem plugs in its real implementation.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/services/FrameServices.h"

namespace cv::shell {

class CMainFrame;

// Every service of the desktop program; what no subsystem provides yet acts as absent. window and
// frame give the main window and the frame once they exist.
FrameServices MakeDesktopServices(std::function<GtkWindow*()> window, std::function<CMainFrame*()> frame);

// What is plugged into the frame itself once it exists: the desktop half of its page services
// (clipboard, file chooser, title dialog, links) and the device transfer's messages.
void ConnectDesktopServices(CMainFrame& frame, std::function<GtkWindow*()> window);

}  // namespace cv::shell
