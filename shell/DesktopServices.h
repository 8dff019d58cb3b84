// The services the desktop program gives its main frame: where each subsystem plugs in its real implementation.
#pragma once

#include <gtk/gtk.h>

#include "shell/FrameServices.h"

namespace cv::shell {

// Every service of the desktop program; what no subsystem provides yet acts as absent.
FrameServices MakeDesktopServices();

}  // namespace cv::shell
