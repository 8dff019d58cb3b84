// The main frame's article view, subject list, list bridge, page head, pseudo-URLs and message table.
#include "shell/MainFrame.h"

namespace cv::shell {

// The messages, page commands and element clicks of the article view and the message table
// register here (HandleMessage, HandlePageCommand, HandleClick, HandleKeyUp).
void CMainFrame::RegisterViewHandlers() {}

// Until the article view is in place: the header shows the article count.
void CMainFrame::RefreshSubjectList() {
  const int count = store_.GetViewCount();
  std::string result;
  page_.CallPageFunction("CV_AddHeaderText",
                         result, {count == 0 ? std::string("No Subjects")
                                             : std::to_string(count) + "/" + std::to_string(store_.GetArticleCount())});
}

void CMainFrame::OnHomePageEvent(int, const std::string*) {}
BOOL CMainFrame::ConnectSubjectList() { return TRUE; }
BOOL CMainFrame::ConnectCategoryList() { return TRUE; }
void CMainFrame::SetCategoryListCount() {}
void CMainFrame::JumpToFirstArticle() {}
void CMainFrame::UpdateRecentArticles() {}
void CMainFrame::RefreshAfterNewArticle() { RefreshSubjectList(); }
void CMainFrame::AddAcquiredArticle(const std::string&, const std::string&) {}

}  // namespace cv::shell
