// CPageTabWidget: tab pages in GTK, a notebook's tabs with the pages placed by CPageTabCtrl.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <vector>

#include "tabpages/PageTabCtrl.h"

namespace cv::uictl {

// The notebook only draws the tabs and the frame; each page is a widget of the caller placed
// inside by the tab logic, which also remembers per page which widget had the keyboard focus.
class CPageTabWidget : public IFocusTracker {
 public:
  explicit CPageTabWidget(int width = 360, int height = 240);
  ~CPageTabWidget() override;
  CPageTabWidget(const CPageTabWidget&) = delete;
  CPageTabWidget& operator=(const CPageTabWidget&) = delete;

  GtkWidget* Widget() const { return fixed_; }
  // Appends a tab titled title whose page is the widget (kept alive by the control).
  int AddPage(const std::string& title, GtkWidget* page);
  void Select(int index);
  CPageTabCtrl& Tabs() { return *tabs_; }

  void* GetFocus() override;
  void SetFocus(void* window) override;

 private:
  class WidgetPage;
  static void OnSwitchPage(GtkNotebook*, GtkWidget*, guint index, gpointer self);

  GtkWidget* fixed_ = nullptr;
  GtkWidget* notebook_ = nullptr;
  std::unique_ptr<CPageTabCtrl> tabs_;
  int width_, height_;
};

}  // namespace cv::uictl
