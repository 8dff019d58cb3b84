// The state behind the main frame's page state, frame services, tray and page dialogs (MainFrameServices.cpp).
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/ArticleListMenu.h"
#include "shell/ShellDesktop.h"
#include "shell/ShellDialogs.h"
#include "shell/TrayMenu.h"
#include "store/ArticleDialogs.h"
#include "store/ArticleSearch.h"
#include "store/ScriptDialogs.h"

namespace cv::shell {

class CMainFrame;

// What these services ask of the article view and the subject list. Each hook does nothing
// until the view sets it; the services still keep the store and the frame state in step.
struct ArticleViewHooks {
  std::function<void(int viewIndex)> showArticle;
  // Shows a file; with a query its strings are highlighted.
  std::function<void(const std::string& fileName, const SearchQuery* highlight)> showArticleFile;
  std::function<std::string(const std::string& fileName)> articleUrl;
  std::function<void(int row)> selectListRow;
  std::function<void()> clearListSelection;
  std::function<void(int count)> setListItemCount;
  std::function<void()> snapshotRecentArticles;
  std::function<void(int viewIndex)> pushHistory;
  // The article last shown, for the news posting: title, text and time.
  std::function<void(std::string* title, std::string* text, std::time_t* time)> lastShownArticle;
  // CUsageStatistics::CountEmail and PostNewsItem.
  std::function<void()> countEmail;
  std::function<void(const std::string& title, const std::string& text, std::time_t time)> postNewsItem;
  // CArticleStore::WriteArchiveBookSource and WriteArchiveBv2Book; the frame sets both to its store's.
  ArchiveSourceWriter writeArchiveSource;
  std::function<bool(std::string* path)> writeArchiveBv2Book;
  // CArticleStore::SendSelectedToPalm and the handheld panels (the device transfer's).
  std::function<void()> sendSelectedToPalm;
  std::function<void(const std::string& book)> showPalmTransfer;
  std::function<void(const std::string& book)> setPocketPCBook;
};

// The subject list's menu, as the frame answers it.
class FrameArticleMenu final : public IArticleMenuFrame {
 public:
  explicit FrameArticleMenu(CMainFrame& frame) : frame_(frame) {}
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
  CMainFrame& frame_;
};

struct MainFrameShellState {
  MainFrameShellState(CMainFrame& frame, pagehost::IPageHost* page, CArticleStore* store)
      : purge(page, store), search(page), archive(page), exportPeriod(page), scriptPreferences(page),
        manageScripts(page), menuFrame(frame), desktop(AbsentShellDesktop()) {}

  CPurgeDialog purge;
  CSearchDialog search;
  CArchiveDialog archive;
  CExportPeriodDialog exportPeriod;
  CScriptPreferencesDialog scriptPreferences;
  CManageScriptsDialog manageScripts;
  CArticleListMenu listMenu;
  FrameArticleMenu menuFrame;
  std::shared_ptr<IShellDesktop> desktop;
  ArticleViewHooks view;
  int textSize = 12;
  bool searchSubjectsOnly = false;
  std::vector<TrayArticle> trayArticles;  // the articles of the last tray menu
  std::string postTitle;
  std::string postText;
  std::time_t postTime = 0;
};

}  // namespace cv::shell
