// The skinned scroll bar: slice drawing, thumb arithmetic and pointer handling.
#include "listctl/SkinScrollBar.h"

#include <algorithm>
#include <cstdint>

namespace cv::listctl {

// Keeps a row position and the thumb's pixel centre in step, paints the bar from skin slices and
// turns pointer events into scrolling. Setters and arrow clicks change the position and derive the
// centre from it; a drag moves the centre and derives the position. Both ways end in Report, which
// tells the callback about changes. Load must succeed before Draw or OnMouse do anything, and it
// resets range and position, so these are set afterwards.
bool CSkinScrollBar::Load(SkinBitmap skin, int a, int t, int c, int g, int x, int y, int length,
                          std::function<void(int)> callback) {
  // Cleared first, so a refused skin also switches off a bar that was loaded before.
  loaded_ = false;
  // Draw addresses slices by row without further checks, so the height must hold them all: sizes
  // 19, 5, 9 and 19 need 3 * (19 + 38 + 18) + 10 + 4 = 239 rows.
  if (skin.width <= 0 || skin.height < MinimumHeight(a, t, c, g) ||
      skin.pixels.size() != static_cast<size_t>(skin.width) * skin.height) {
    return false;
  }
  skin_ = std::move(skin);
  a_ = a;
  t_ = t;
  c_ = c;
  g_ = g;
  x_ = x;
  y_ = y;
  length_ = length;
  callback_ = std::move(callback);
  range_ = 0;
  position_ = 0;
  reported_ = 0;
  // ThumbLength reads the slice sizes and the length, so they must be stored by now.
  centre_ = a_ + ThumbLength() / 2;
  loaded_ = true;
  return true;
}

int CSkinScrollBar::ThumbLength() const {
  // The page's share of the track, but never less than both thumb ends plus the grip. Length 600,
  // arrows of 19 and proportion 0.1 give 562 * 0.1 = 56; a proportion of 0.01 gives 5 and is
  // raised to 37.
  const int byPage = static_cast<int>((length_ - 2 * a_) * proportion_);
  return std::max(byPage, g_ + 2 * c_);
}

void CSkinScrollBar::SetGeometry(int x, int y, int length) {
  x_ = x;
  y_ = y;
  length_ = length;
  // During a drag the pointer owns the centre; recomputing it here would pull the thumb away from
  // the pointer.
  if (!dragging_) ThumbFromPosition();
}

void CSkinScrollBar::SetRange(int range) {
  range_ = range;
  position_ = 0;
  ThumbFromPosition();
}

void CSkinScrollBar::SetPosition(int position) {
  position_ = position;
  ThumbFromPosition();
}

void CSkinScrollBar::SetPageProportion(double proportion) {
  proportion_ = proportion;
  if (!dragging_) ThumbFromPosition();
}

void CSkinScrollBar::ThumbFromPosition() {
  const int thumb = ThumbLength();
  const int free = length_ - 2 * a_ - thumb;
  if (free <= 0 || range_ <= 0) return;
  // The free track is what the thumb's centre can travel. Length 600 and thumb 56 leave 506;
  // position 90 of range 181 gives 251.6 + 19 + 28, cut to 298.
  centre_ = static_cast<int>(free * (static_cast<double>(position_) / range_) + a_ + thumb / 2);
  Report();
}

void CSkinScrollBar::PositionFromThumb() {
  const int thumb = ThumbLength();
  const int free = length_ - 2 * a_ - thumb;
  if (free <= 0 || range_ <= 0) return;
  // The inverse of ThumbFromPosition. With length 600 and a thumb of 57, the lowest centre is 552
  // and the free track 505, so the quotient is 1 and pos equals the range.
  const int pos = static_cast<int>(static_cast<double>(centre_ - thumb / 2 - a_) / free * range_);
  // At the bottom end of an odd-length thumb the quotient reaches the range itself, one past
  // the last position; that would leave the last page a row short.
  position_ = std::clamp(pos, 0, range_ - 1);
  Report();
}

void CSkinScrollBar::Report() {
  if (position_ == reported_) return;
  // Stored before the call, so a callback that sets the same position again does not re-enter
  // itself.
  reported_ = position_;
  if (callback_) callback_(position_);
}

void CSkinScrollBar::Draw(ListSurface& surface, int offsetX, int offsetY) const {
  if (!loaded_) return;
  const int track = length_ - 2 * a_;
  if (track <= 0) return;
  const int x = offsetX + x_;
  const int y = offsetY + y_;
  const int downArrows = 2 * t_ + 1;
  const int upArrows = downArrows + 3 * a_;

  surface.CopySkinRows(skin_, upArrows + states_.up * a_, a_, x, y);

  // Track: both ends, then the filler row repeated between them.
  const int trackTop = y + a_;
  surface.CopySkinRows(skin_, 1, t_, x, trackTop);
  for (int i = 0; i < track - 2 * t_; ++i) surface.CopySkinRows(skin_, 0, 1, x, trackTop + t_ + i);
  surface.CopySkinRows(skin_, t_ + 1, t_, x, trackTop + track - t_);

  const int thumb = ThumbLength();
  const int k = states_.thumb - 6;
  // Each thumb image is preceded by its filler row, hence the + 1 in the stride. With the 239-row
  // skin the images start at rows 126, 164 and 202.
  const int image = 2 * t_ + 6 * a_ + 2 + k * (g_ + 2 * c_ + 1);
  const int filler = image - 1;
  const int fill = thumb - 2 * c_ - g_;
  const int fill1 = fill / 2;
  // The second half takes the odd row, so the pieces add up to the thumb length: 56 leaves 19
  // filler rows, 9 above the grip and 10 below.
  const int fill2 = fill - fill1;
  int ty = y + centre_ - thumb / 2;
  surface.CopySkinRows(skin_, image, c_, x, ty);
  ty += c_;
  for (int i = 0; i < fill1; ++i) surface.CopySkinRows(skin_, filler, 1, x, ty++);
  surface.CopySkinRows(skin_, image + c_, g_, x, ty);
  ty += g_;
  for (int i = 0; i < fill2; ++i) surface.CopySkinRows(skin_, filler, 1, x, ty++);
  surface.CopySkinRows(skin_, image + c_ + g_, c_, x, ty);

  surface.CopySkinRows(skin_, downArrows + (states_.down - 3) * a_, a_, x, y + length_ - a_);
}

void CSkinScrollBar::ReleaseCapture(ListControlSite& site) {
  if (captured_) site.ReleaseCapture();
  captured_ = false;
}

bool CSkinScrollBar::OnMouse(ListControlSite& site, unsigned keys, int x, int y, Action action) {
  if (!loaded_) return false;
  States next;
  bool handled = false;
  const bool left = (keys & kKeyLButton) != 0;
  const bool hot = action == Action::Move && !left;

  if (action == Action::Down || action == Action::Move) {
    const bool inColumn = x >= x_ && x < x_ + skin_.width;
    const int thumb = ThumbLength();
    const int thumbTop = y_ + centre_ - thumb / 2;
    auto capture = [&] {
      if (!captured_) {
        site.SetCapture();
        captured_ = true;
      }
    };
    if (inColumn && y >= y_ && y < y_ + a_) {
      if (action == Action::Down && position_ > 0) {
        --position_;
        ThumbFromPosition();
        site.Invalidate(false);
      }
      // Mere hovering captures too, so that the move which leaves the bar still arrives here and
      // can reset the slice to normal.
      capture();
      next.up = hot ? 1 : 2;
      handled = true;
    } else if (inColumn && y >= y_ + length_ - a_ && y < y_ + length_) {
      if (action == Action::Down && position_ + 1 < range_) {
        ++position_;
        ThumbFromPosition();
        site.Invalidate(false);
      }
      capture();
      next.down = hot ? 4 : 5;
      handled = true;
    } else if (inColumn && y >= thumbTop && y < thumbTop + thumb) {
      if (action == Action::Down && left) {
        dragging_ = true;
        lastY_ = y;
      }
      capture();
      next.thumb = hot ? 7 : 8;
      handled = true;
    } else if (!dragging_ && captured_) {
      // Off every part: a hover or arrow capture ends here, while a drag keeps its capture until
      // the button goes up or the capture is lost.
      ReleaseCapture(site);
    }
  }
  if (action == Action::Up) {
    ReleaseCapture(site);
    dragging_ = false;
  }
  // A dragged thumb stays pressed even when the pointer has left it.
  if (dragging_) next.thumb = 8;

  // One slice changes per event; the others catch up at the next ones.
  if (next.up != states_.up) {
    states_.up = next.up;
    site.Invalidate(false);
  } else if (next.down != states_.down) {
    states_.down = next.down;
    site.Invalidate(false);
  } else if (next.thumb != states_.thumb) {
    states_.thumb = next.thumb;
    site.Invalidate(false);
  }

  if (dragging_) {
    const int half = ThumbLength() / 2;
    const int lo = a_ + half;
    const int hi = length_ - a_ - half - 1;
    // Without room between the limits the thumb stays put and the position is left alone.
    if (lo >= 0 && hi >= 0 && lo < hi) {
      // Wide: the pointer of a captured drag may report any position, however far outside.
      const int64_t wanted = static_cast<int64_t>(centre_) + y - lastY_;
      int moved = lo;
      if (wanted > hi) {
        moved = hi;
      } else if (wanted >= lo) {
        moved = static_cast<int>(wanted);
        lastY_ = y;
      }
      centre_ = moved;
      site.Invalidate(true);
      PositionFromThumb();
    }
  }
  site.Invalidate(true);
  return handled;
}

void CSkinScrollBar::OnCaptureChanged(ListControlSite& site) {
  dragging_ = false;
  captured_ = false;
  site.Invalidate(true);
}

}  // namespace cv::listctl
