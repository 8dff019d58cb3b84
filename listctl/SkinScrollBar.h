// The vertical scroll bar painted from slices of one skin bitmap.
#pragma once

#include <functional>

#include "listctl/ListControlSite.h"
#include "listctl/ListSurface.h"

namespace cv::listctl {

// It knows nothing of rows: the engine sets range and position in rows and reads the position
// back. It draws only when a valid skin is loaded, and is hit only then.
class CSkinScrollBar {
 public:
  enum class Action { Down, Move, Up };

  // Slice states: up arrow 0..2, down arrow 3..5, thumb 6..8 (normal, hot, pressed).
  struct States {
    int up = 0;
    int down = 3;
    int thumb = 6;
    bool operator==(const States&) const = default;
  };

  CSkinScrollBar() = default;
  virtual ~CSkinScrollBar() = default;

  // Minimum skin height for the given slice sizes.
  static int MinimumHeight(int a, int t, int c, int g) { return 3 * (g + 2 * a + 2 * c) + 2 * t + 4; }

  // False (and nothing is ever drawn or hit) when the skin is empty or shorter than the minimum.
  bool Load(SkinBitmap skin, int a, int t, int c, int g, int x, int y, int length,
            std::function<void(int)> callback = {});
  void SetGeometry(int x, int y, int length);
  void SetRange(int range);  // also moves the position to 0
  void SetPosition(int position);
  void SetPageProportion(double proportion);

  void Draw(ListSurface& surface, int offsetX, int offsetY) const;
  // Action is Down, Move or Up; true when the pointer was on an arrow or the thumb.
  bool OnMouse(ListControlSite& site, unsigned keys, int x, int y, Action action);
  // The capture went elsewhere: dragging ends.
  void OnCaptureChanged(ListControlSite& site);

  bool IsLoaded() const { return loaded_; }
  int Width() const { return loaded_ ? skin_.width : 0; }
  int Range() const { return range_; }
  int Position() const { return position_; }
  int ThumbCentre() const { return centre_; }
  int ThumbLength() const;
  bool IsDragging() const { return dragging_; }
  States SliceStates() const { return states_; }
  int X() const { return x_; }
  int Y() const { return y_; }
  int Length() const { return length_; }

 private:
  void ThumbFromPosition();
  void PositionFromThumb();
  void Report();
  void ReleaseCapture(ListControlSite& site);

  SkinBitmap skin_;
  bool loaded_ = false;
  int a_ = 0, t_ = 0, c_ = 0, g_ = 0;
  int x_ = 0, y_ = 0, length_ = 0;
  int range_ = 0;
  int position_ = 0;
  int reported_ = 0;
  double proportion_ = 0.0;
  int centre_ = 0;
  bool dragging_ = false;
  int lastY_ = 0;
  bool captured_ = false;
  std::function<void(int)> callback_;
  States states_;
};

}  // namespace cv::listctl
