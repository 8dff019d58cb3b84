// CProgressWnd: the thin progress bar shown over the list or the article view during a long store operation.
#pragma once

#include <gtk/gtk.h>

#include "handheld/reader/PocketLayout.h"
#include "handheld/reader/ReaderInterfaces.h"

namespace cv::reader {

class CProgressWnd final : public IProgress {
 public:
  CProgressWnd();
  ~CProgressWnd() override;
  CProgressWnd(const CProgressWnd&) = delete;
  CProgressWnd& operator=(const CProgressWnd&) = delete;

  // Adds the hidden bar to an overlay over its owner.
  void Create(GtkOverlay* owner);
  // Centred in r: 10 pixels high, inset by 2 + a scroll bar's width on each side.
  void Place(const Rect& r);
  void Start(uint32_t total) override;
  void Step() override;
  void Hide() override;
  int Percent() const { return state_.Percent(); }
  bool Visible() const { return widget_ && gtk_widget_get_visible(widget_); }

 private:
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  GtkWidget* widget_ = nullptr;
  ProgressState state_;
};

}  // namespace cv::reader
