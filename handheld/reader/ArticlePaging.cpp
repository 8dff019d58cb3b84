// Paging through an article and the list, and the stylus tap and drag rules of the article view.
#include "handheld/reader/ArticlePaging.h"

#include <algorithm>

namespace cv::reader {

// Works out where a page step, a tap or a drag leads, from plain numbers and without touching the
// viewer. With a page of 300 and a maximum of 1000, paging down from 700 asks for the next
// article, while paging up from 100 first stops at 0. StylusTracker keeps the press point between
// Press, Move and Release.
PageMove PageScroll(bool down, const ScrollInfo& s) {
  if (down) {
    if (s.position + s.page >= s.maximum) return {PageStep::kNextArticle, 0};
    return {PageStep::kScroll, s.position + s.page};
  }
  if (s.position == 0 && s.maximum > 0) return {PageStep::kPrevArticle, 0};
  return {PageStep::kScroll, std::max(s.position - s.page, 0)};
}

std::optional<uint32_t> NeighbourPosition(uint32_t position, uint32_t count, bool next) {
  if (next) {
    if (uint64_t(position) + 1 < count) return position + 1;
    return std::nullopt;
  }
  if (position >= 1) return position - 1;
  return std::nullopt;
}

uint32_t RestoredPosition(uint32_t saved, uint32_t savedMaximum, uint32_t currentMaximum) {
  if (savedMaximum == 0) return 0;
  // The product is taken in 64 bits; 300 of 1200 becomes 600 of 2400.
  return uint32_t(uint64_t(saved) * currentMaximum / savedMaximum);
}

bool StylusTracker::Press(int x, int y) {
  if (!Active()) return false;
  pressX_ = lastX_ = x;
  pressY_ = lastY_ = y;
  dragging_ = true;
  return true;
}

std::optional<int> StylusTracker::Move(int x, int y, const ScrollInfo& scroll) {
  if (!dragging_ || !pageDragging_) return std::nullopt;
  const int position = scroll.position + (lastY_ - y);
  // A refused step leaves lastY_ alone, so the next move is still measured from the last accepted
  // point.
  if (position <= 0 || position >= scroll.maximum) return std::nullopt;
  lastX_ = x;
  lastY_ = y;
  return position;
}

StylusTracker::Tap StylusTracker::Release(int x, int y, int areaHeight) {
  if (!dragging_) return Tap::kNone;
  dragging_ = false;
  const bool near = x >= pressX_ - 7 && x < pressX_ + 7 && y >= pressY_ - 7 && y < pressY_ + 7;
  if (!near || !tapScroll_) return Tap::kNone;
  return y > areaHeight / 2 ? Tap::kPageDown : Tap::kPageUp;
}

}  // namespace cv::reader
