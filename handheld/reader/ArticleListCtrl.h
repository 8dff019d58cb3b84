// CBufferedListCtrl and CArticleListCtrl: the frame's virtual, owner-drawn article list.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <set>
#include <vector>

#include "handheld/reader/ReaderArticleStore.h"
#include "handheld/reader/ReaderPainting.h"

namespace cv::reader {

// A single-column list whose rows are drawn on demand (GTK paints off screen, so nothing
// flickers); "Empty" when it has no rows.
class CBufferedListCtrl {
 public:
  CBufferedListCtrl();
  virtual ~CBufferedListCtrl();
  CBufferedListCtrl(const CBufferedListCtrl&) = delete;
  CBufferedListCtrl& operator=(const CBufferedListCtrl&) = delete;

  GtkWidget* Widget() const { return scroller_; }
  void SetItemCount(uint32_t count);
  uint32_t ItemCount() const { return count_; }
  void SetColumnWidth(int, int width) { columnWidth_ = width; }
  // The row at a point of the list's own area (scrolled), or -1.
  int HitTest(int x, int y) const;
  void Repaint() { gtk_widget_queue_draw(canvas_); }
  // The rows in view and the scroll offset, for the keys that move through the list.
  void ScrollToRow(int row);

 protected:
  virtual void DrawItem(cairo_t* cr, int row, const Rect& rect) = 0;
  virtual void OnPress(int row) = 0;
  virtual void OnRelease(int row) = 0;
  virtual void OnCountChanged(uint32_t) {}

 private:
  static gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer self);
  static gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer self);
  GtkWidget* scroller_ = nullptr;
  GtkWidget* canvas_ = nullptr;
  uint32_t count_ = 0;
  int columnWidth_ = 0;
};

class CArticleListCtrl final : public CBufferedListCtrl {
 public:
  explicit CArticleListCtrl(CReaderArticleStore& store);

  void SetDeleteMode(bool on);
  bool DeleteMode() const { return deleteMode_; }
  void ClearSelection();
  std::vector<uint32_t> SelectedRows() const { return {selected_.begin(), selected_.end()}; }
  bool IsSelected(uint32_t row) const { return selected_.count(row) != 0; }
  // The icon pictures are rebuilt after the store re-opens.
  void ForgetIcons() { icons_.clear(); }
  void SetOpenSink(std::function<void(int row)> sink) { openSink_ = std::move(sink); }

  // Taps by row (the stylus handlers and the tests use these).
  void Press(int row) { OnPress(row); }
  void Release(int row) { OnRelease(row); }

 protected:
  void DrawItem(cairo_t* cr, int row, const Rect& rect) override;
  void OnPress(int row) override;
  void OnRelease(int row) override;
  // Rows beyond the new count are no longer selected.
  void OnCountChanged(uint32_t count) override { selected_.erase(selected_.lower_bound(count), selected_.end()); }

 private:
  CReaderArticleStore& store_;
  bool deleteMode_ = false;
  std::set<uint32_t> selected_;
  int pressed_ = -1;
  std::map<const CDibSection*, SurfacePtr> icons_;
  std::function<void(int)> openSink_;
};

}  // namespace cv::reader
