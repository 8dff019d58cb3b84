// The desktop's book compiler with its progress shown in a status strip along the main window.
#pragma once

#include <memory>

#include "shell/services/FrameServices.h"

namespace cv::shell {

// The book compiler service of MakeBookCompiler, whose progress control lives in a strip that
// appears along the bottom of the program's window while an export or a compile runs.
std::shared_ptr<IBookCompiler> MakeDesktopBookCompiler();

}  // namespace cv::shell
