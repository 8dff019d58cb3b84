// The main frame's page state, frame services, tray and page dialogs.
#include "shell/MainFrame.h"

namespace cv::shell {

// The messages, page commands and element clicks of the page state, the tray and the page
// dialogs register here (HandleMessage, HandlePageCommand, HandleClick, HandleKeyUp).
void CMainFrame::RegisterServiceHandlers() {}

void CMainFrame::EnablePageControls() {}
void CMainFrame::ShowNextArticle() {}
void CMainFrame::ApplyHotKey(int) {}

}  // namespace cv::shell
