// CStatusProgressPane: a status-bar strip in GTK with a label and the progress control's bar.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "uictl/ProgressBar.h"

namespace cv::uictl {

// One pane the width of the strip. The label is drawn at the left; the bar is placed where
// CProgressBar's layout puts it. The strip is a widget for the caller to pack into a window.
class CStatusProgressPane : public IStatusBarPane {
 public:
  explicit CStatusProgressPane(int height = 24);
  ~CStatusProgressPane() override;
  CStatusProgressPane(const CStatusProgressPane&) = delete;
  CStatusProgressPane& operator=(const CStatusProgressPane&) = delete;

  GtkWidget* Widget() const { return fixed_; }
  GtkWidget* Bar() const { return bar_; }

  BarRect GetPaneRect(int pane) override;
  int MeasureText(const std::string& text) override;
  std::string GetPaneText(int pane) override;
  void SetPaneText(int pane, const std::string& text) override;
  void MoveBar(const BarRect& rect) override;
  void ShowBar(bool show) override;
  bool IsBarVisible() override;
  void ShowProgress(int lower, int upper, int position) override;
  void Repaint() override;

 private:
  GtkWidget* fixed_ = nullptr;
  GtkWidget* label_ = nullptr;
  GtkWidget* bar_ = nullptr;
  int height_;
};

}  // namespace cv::uictl
