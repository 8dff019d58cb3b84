// The frame's UI controls on the owner-drawn menu and the folder chooser of uictl.
#pragma once

#include <memory>

#include "shell/services/FrameServices.h"

namespace cv::shell {

// The folder chooser is CXFolderDialog (with its folder history); each popup menu is a
// COwnerDrawMenu built from the frame's items (pictures from the article menu's toolbar) and
// tracked until the user chooses or dismisses it.
std::shared_ptr<IUiControls> MakeUiControls();

}  // namespace cv::shell
