// The reader's command ids (tool-strip buttons and menus) and its own window messages.
#pragma once

namespace cv::reader {

// Frame commands.
constexpr int kOkCommand = 101;  // exit in the frame, OK or close in the dialogs, previous article in the view
constexpr int kDeleteModeCommand = 104;
constexpr int kDeleteCommand = 105;  // delete the selected (frame), delete the shown article (view)
constexpr int kSortMenuCommand = 112;
constexpr int kSortFirstCommand = 113;  // 113..118: sort modes 0..5
constexpr int kSortLastCommand = 118;
constexpr int kNewsStandCommand = 120;
constexpr int kDisplayAllCommand = 122;
constexpr int kOptionsCommand = 123;
constexpr int kAboutCommand = 124;
constexpr int kDeleteAllReadCommand = 128;

// Article view commands.
constexpr int kPrevArticleCommand = 101;
constexpr int kNextArticleCommand = 106;
constexpr int kCloseViewCommand = 119;
constexpr int kExcludeToggleCommand = 125;
constexpr int kFullScreenCommand = 127;
constexpr int kCopyCommand = 131;
// Leaving full screen from the floating exit button (the view's WM_EXIT_FULLSCREEN).
constexpr int kExitFullScreenCommand = 0x46A;

}  // namespace cv::reader
