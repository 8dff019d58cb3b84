// CArticleMenus: the article's context menu, the subject list's menu, the news stand's source menus.
#pragma once

#include <string>
#include <vector>

#include "shell/view/ArticleListMenu.h"
#include "shell/view/ArticleView.h"
#include "shell/view/FrameParts.h"

namespace cv::shell {

// Registers the context-menu messages of the page and of the subject list, and answers the list
// menu's needs with the view. The menus are shown by the UI controls; a source's preferences open
// in the scripts' preferences panel.
class CArticleMenus final : public IArticleMenuFrame, private CFramePart {
 public:
  CArticleMenus(const FrameContext& context, CArticleView& view, ShowSourcePreferencesFn showSourcePreferences);

  // The subject list's right click with the selected rows.
  void ShowArticleListMenu(const std::vector<int>& selection);

  // IArticleMenuFrame
  void ShowArticle(int viewIndex) override;
  void SetCurrentViewIndex(int viewIndex) override;
  void ClearListSelection() override;
  void RefreshSubjectList() override;
  void ResetFilter(BOOL keepViewEmpty, BOOL showNormalEdge) override;
  void EmailArticle(int viewIndex) override;
  void SendSelectedToPalm() override;
  int AskYesNo(const std::string& text, UINT flags) override;
  uintptr_t TrackPopupMenu(const uictl::COwnerDrawMenu& menu) override;

 private:
  void RegisterHandlers();
  void SetListMenuContext();
  void OnArticleContextMenu(const CvPoint& click);
  void OnArticleMenuCommand(UINT command);
  void OnSourceMenu(const SourceMenuRecord& record);
  void OnSourceCategoryMenu(const SourceMenuRecord& record);
  void ShowFilteredView();

  CArticleView& view_;
  ShowSourcePreferencesFn showSourcePreferences_;

  CArticleListMenu listMenu_;
  // A command of the article menu was chosen, or none was offered: the menu's dismissal then
  // does not step to the next article.
  bool menuCommandChosen_ = false;
};

}  // namespace cv::shell
