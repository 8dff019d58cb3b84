// CPageDialogs: archive, purge, search, the scripts' panels, the script from the clipboard, the news posting.
#pragma once

#include <string>

#include "platform/msgloop.h"
#include "platform/pagehost/IPageHost.h"
#include "shell/panels/ArticleDialogs.h"
#include "shell/panels/BookExport.h"
#include "shell/panels/ScriptDialogs.h"
#include "shell/view/ArticleView.h"
#include "shell/view/FrameParts.h"

namespace cv::shell {

// A purge's progress on the page's purge panel; the main loop runs between its steps and the
// list follows what the purge left.
class CPagePurgeProgress final : public store::IPurgeProgress {
 public:
  CPagePurgeProgress(CHtmlCtrl& page, CArticleView& view) : page_(page), view_(view) {}
  void RefreshSubjectList() override { view_.RefreshSubjectList(); }
  void PumpWaitingMessages() override;
  void ShowPanel() override;
  void Progress(int done, int total) override;
  void HidePanel() override;

 private:
  CHtmlCtrl& page_;
  CArticleView& view_;
};

// Registers the dialogs' page commands (1, 2, 10, 11, 304), their buttons and the posting's
// messages (F9). The view shows what a search finds and what an archive or a purge leaves; the
// archive's book is the book export's; no purge or archive runs beside an update.
class CPageDialogs : private CFramePart {
 public:
  CPageDialogs(const FrameContext& context, CArticleView& view, CBookExport& bookExport, IUpdateRun& update);

  void AddScriptFromClipboard();
  // False when the text holds no script or the user said No.
  bool AddScriptFromText(const std::string& text);
  void ShowScriptManager();
  // The archive panel's button: write the source, compile the book, delete what it holds.
  void RunArchive();
  // The search panel's button.
  void RunSearch();
  // F9: the posting's title for the article last shown, then the posting.
  void OnPostArticleText();
  // The usage statistics' posting of a news item; its failure is told in the system's box.
  void PostNewsItem(const std::string& title, const std::string& text, const std::string& timeText);

  // The automatic purge's progress at start-up goes to the same panel.
  store::IPurgeProgress& PurgeProgress() { return purgeProgress_; }
  // The source menu's preferences are this panel too.
  CScriptPreferencesDialog& ScriptPreferences() { return scriptPreferences_; }

 private:
  void RegisterHandlers();

  CArticleView& view_;
  CBookExport& bookExport_;
  IUpdateRun& update_;

  CPurgeDialog purge_;
  CSearchDialog search_;
  CArchiveDialog archive_;
  CScriptPreferencesDialog scriptPreferences_;
  CManageScriptsDialog manageScripts_;
  CPagePurgeProgress purgeProgress_;
  bool searchSubjectsOnly_ = false;  // the last search's choice, for the next-hit buttons
  // The posting waiting for its message: title, text, the article's time text.
  std::string postTitle_;
  std::string postText_;
  std::string postTime_;
};

}  // namespace cv::shell
