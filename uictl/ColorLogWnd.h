// CColorLogWnd: the colour log as a GTK widget with its scroll bars, painted bottom-up from its current line.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "tabpages/ColorLog.h"

namespace cv::uictl {

// A read-only scrolling log. The vertical scroll bar and the wheel move its bottom line; the
// horizontal ones (a tilted wheel, the horizontal bar) move its rows sideways by a character when
// word wrap is off. With word wrap (on by default) long lines break at spaces when painted and
// there is no horizontal bar. The text area shows the I-beam pointer.
class CColorLogWnd {
 public:
  CColorLogWnd();
  ~CColorLogWnd();
  CColorLogWnd(const CColorLogWnd&) = delete;
  CColorLogWnd& operator=(const CColorLogWnd&) = delete;

  // The log with its scroll bars, to be packed by the caller.
  GtkWidget* Widget() const { return grid_; }
  // The text area alone.
  GtkWidget* TextArea() const { return area_; }
  GtkAdjustment* VerticalRange() const { return vertical_; }
  GtkAdjustment* HorizontalRange() const { return horizontal_; }

  void AddLine(const std::string& text);
  void SetCurrentLine(int index);
  void SetWordWrap(bool on);
  // The font as a Pango description ("Monospace 10"); replaces the previous one, takes the
  // character width and the line height from it, and sets the horizontal range anew. An empty
  // description is the desktop's interface font, the one the log starts with.
  void SetFont(const std::string& description);
  std::string GetFont() const;
  int GetCharWidth() const { return charWidth_; }
  int GetLineHeight() const { return lineHeight_; }
  // The widest row in pixels, colour codes left out (for the horizontal range).
  int GetWidestRow() const { return widestRow_; }
  CColorLog& Log() { return log_; }
  // Client height divided by the line height.
  int GetLinesPerPage();

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnScroll(GtkWidget* widget, GdkEventScroll* event, gpointer self);
  static void OnRealize(GtkWidget* widget, gpointer self);
  static void OnSizeAllocate(GtkWidget* widget, GdkRectangle* allocation, gpointer self);
  static void OnVerticalMoved(GtkAdjustment* adjustment, gpointer self);
  static void OnHorizontalMoved(GtkAdjustment* adjustment, gpointer self);
  void Paint(cairo_t* cr, int width, int height);
  PangoLayout* NewLayout(const char* text) const;
  int RowWidth(const std::string& line) const;
  // The scroll bars after a change of the lines, the current line, the offset or the size.
  void SyncVertical();
  void SyncHorizontal();

  GtkWidget* grid_ = nullptr;
  GtkWidget* area_ = nullptr;
  GtkWidget* verticalBar_ = nullptr;
  GtkWidget* horizontalBar_ = nullptr;
  GtkAdjustment* vertical_ = nullptr;
  GtkAdjustment* horizontal_ = nullptr;
  PangoFontDescription* font_ = nullptr;
  CColorLog log_;
  bool wordWrap_ = true;
  bool syncing_ = false;  // the bars are being set from the log, not moved by the user
  int widestRow_ = 0;
  int charWidth_ = 8;
  int lineHeight_ = 16;
};

}  // namespace cv::uictl
