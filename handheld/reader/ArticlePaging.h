// The article view's paging rules: page up and down at the ends, neighbours, restored scroll, taps and drags.
#pragma once

#include <cstdint>
#include <optional>

namespace cv::reader {

// The viewer's vertical scroll state: position, page height and range maximum (the content height).
struct ScrollInfo {
  int position = 0;
  int page = 0;
  int maximum = 0;
};

enum class PageStep { kScroll, kNextArticle, kPrevArticle };
struct PageMove {
  PageStep step = PageStep::kScroll;
  int position = 0;  // for kScroll
};

// Page down at the end goes to the next article, page up at the very top to the previous.
PageMove PageScroll(bool down, const ScrollInfo& scroll);

// The neighbour of list position p among count positions; nothing at the ends.
std::optional<uint32_t> NeighbourPosition(uint32_t position, uint32_t count, bool next);

// A saved position q of a saved maximum m, scaled to the current maximum; 0 restores nothing.
uint32_t RestoredPosition(uint32_t saved, uint32_t savedMaximum, uint32_t currentMaximum);

// The stylus on the page: a press that lifts within 7 pixels is a tap (the lower half pages
// down, the upper half up, when TapScroll is on); a move while pressed drags the page (when
// PageDragging is on).
class StylusTracker {
 public:
  void Configure(bool tapScroll, bool pageDragging) {
    tapScroll_ = tapScroll;
    pageDragging_ = pageDragging;
  }
  bool Active() const { return tapScroll_ || pageDragging_; }
  bool Dragging() const { return dragging_; }

  // A press inside the page area starts tracking; false when the press is not taken.
  bool Press(int x, int y);
  // The new scroll position for a move while dragging; nothing when the move is not a drag
  // step (a position at or beyond either end keeps the last point).
  std::optional<int> Move(int x, int y, const ScrollInfo& scroll);
  enum class Tap { kNone, kPageUp, kPageDown };
  // Ends tracking; areaHeight is the height of the page area above the tool strip.
  Tap Release(int x, int y, int areaHeight);
  void Cancel() { dragging_ = false; }

 private:
  bool tapScroll_ = true, pageDragging_ = true;
  bool dragging_ = false;
  int pressX_ = 0, pressY_ = 0, lastX_ = 0, lastY_ = 0;
};

}  // namespace cv::reader
