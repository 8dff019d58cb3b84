// CColorLogWnd: the colour log as a GTK widget, painted bottom-up from its current line.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "tabpages/ColorLog.h"

namespace cv::uictl {

// A read-only scrolling log. The wheel scrolls it line by line; with word wrap (on by default)
// long lines break at spaces when painted.
class CColorLogWnd {
 public:
  CColorLogWnd();
  ~CColorLogWnd();
  CColorLogWnd(const CColorLogWnd&) = delete;
  CColorLogWnd& operator=(const CColorLogWnd&) = delete;

  GtkWidget* Widget() const { return area_; }
  void AddLine(const std::string& text);
  void SetCurrentLine(int index);
  void SetWordWrap(bool on);
  CColorLog& Log() { return log_; }
  // Client height divided by the line height.
  int GetLinesPerPage();

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnScroll(GtkWidget* widget, GdkEventScroll* event, gpointer self);
  void Paint(cairo_t* cr, int width, int height);
  int LineHeight();

  GtkWidget* area_ = nullptr;
  CColorLog log_;
  bool wordWrap_ = true;
  int widestRow_ = 0;
};

}  // namespace cv::uictl
