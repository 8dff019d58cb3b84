// The reader's CMainFrame: the article list above the tool strip, and every list-level command.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "handheld/reader/ArticleListCtrl.h"
#include "handheld/reader/PocketDialog.h"
#include "handheld/reader/ProgressWnd.h"
#include "handheld/reader/ReadHistory.h"
#include "handheld/reader/ReaderArticleStore.h"

namespace cv::reader {

class CArticleViewDialog;
class CPocketDialog;

// The reader's classes live in cv::reader, so this frame never meets the desktop's CMainFrame.
class CMainFrame {
 public:
  explicit CMainFrame(const handheld::DeviceRoot& device);
  ~CMainFrame();
  CMainFrame(const CMainFrame&) = delete;
  CMainFrame& operator=(const CMainFrame&) = delete;

  // Creates the list and the strip, opens the store; false when creation fails.
  bool OnCreate();
  void OnDestroy();
  GtkWidget* Page() const { return page_; }

  void OnCommand(int command);
  void OnOpenArticle(int position);
  void OnShowNewsStand();
  void RefreshList();
  bool DeleteOneArticle(CEOID record);
  // A database change, as the engine's notification would bring it (1000 articles, 1001 Config).
  void OnDbNotification(int parameter);
  // Handles the notifications collected since the last look (the frame's timer calls it).
  void PollDatabase();
  void OnFirstActivation();
  void ShowSortMenu(int x, int top);

  CReaderArticleStore& Store() { return store_; }
  CArticleListCtrl& List() { return list_; }
  CToolStrip& Strip() { return skin_.Strip(); }
  CDialogSkin& Skin() { return skin_; }
  CProgressWnd& Progress() { return progress_; }
  CReadHistory& History() { return history_; }
  // The dialog on top of the frame, if any (tests look at it).
  CPocketDialog* ActiveDialog() const { return dialog_.get(); }
  GtkWidget* SortMenu() const { return sortMenu_; }

 private:
  void Layout();
  void UpdateDeleteButton();
  void UpdateDisplayAllButton();
  void ShowDialog(std::unique_ptr<CPocketDialog> dialog, std::function<void(int)> onEnd);
  bool OnKey(guint keyval);

  CReaderArticleStore store_;
  CReadHistory history_{12};
  CProgressWnd progress_;
  CDialogSkin skin_;
  CArticleListCtrl list_;
  bool deleteMode_ = false;
  bool firstActivation_ = false;
  GtkWidget* page_ = nullptr;
  GtkWidget* sortMenu_ = nullptr;
  guint timer_ = 0;
  std::unique_ptr<CPocketDialog> dialog_;
};

}  // namespace cv::reader
