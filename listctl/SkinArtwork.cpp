// Draws the scroll bar skin pixel by pixel: flat blue-grey buttons with triangles, a soft track
// and a rounded thumb with a three-line grip.
#include "listctl/SkinArtwork.h"

#include <algorithm>

namespace cv::listctl {

namespace {

constexpr int kWidth = 19;
constexpr int kArrow = 19;
constexpr int kTrackEnd = 5;
constexpr int kThumbEnd = 9;
constexpr int kGrip = 19;
constexpr int kHeight = 3 * (kGrip + 2 * kArrow + 2 * kThumbEnd) + 2 * kTrackEnd + 4;

constexpr uint32_t kTrackFill = 0xFFEEF1F5;
constexpr uint32_t kTrackEdge = 0xFFC3CBD6;
constexpr uint32_t kButtonEdge = 0xFF8D9BB0;
constexpr uint32_t kGlyph = 0xFF34445C;
constexpr uint32_t kButtonFill[3] = {0xFFDCE3EC, 0xFFC6D6EC, 0xFFA3B9D8};
constexpr uint32_t kThumbFill[3] = {0xFFB9C7DA, 0xFF9FB6D6, 0xFF7F9CC4};
constexpr uint32_t kThumbEdge = 0xFF5F7391;
constexpr uint32_t kGripLine = 0xFFF4F7FB;

class Canvas {
 public:
  Canvas() {
    skin_.width = kWidth;
    skin_.height = kHeight;
    skin_.pixels.assign(static_cast<size_t>(kWidth) * kHeight, kTrackFill);
  }
  void Set(int x, int y, uint32_t c) { skin_.pixels[static_cast<size_t>(y) * kWidth + x] = c; }
  // One row of a box: edge pixels at both sides, fill between; inset rounds the corners.
  void BoxRow(int y, uint32_t fill, uint32_t edge, uint32_t outside, int inset, bool edgeRow) {
    for (int x = 0; x < kWidth; ++x) {
      uint32_t c = fill;
      if (x < inset || x >= kWidth - inset) {
        c = outside;
      } else if (edgeRow || x == inset || x == kWidth - 1 - inset) {
        c = edge;
      }
      Set(x, y, c);
    }
  }
  SkinBitmap Take() { return std::move(skin_); }

 private:
  SkinBitmap skin_;
};

// Corner inset of row i (0-based) of an end of n rows, counted from the rounded edge.
int Inset(int i) { return i == 0 ? 2 : i == 1 ? 1 : 0; }

void ArrowButton(Canvas& canvas, int top, int state, bool up) {
  for (int i = 0; i < kArrow; ++i) {
    const int fromEdge = std::min(i, kArrow - 1 - i);
    canvas.BoxRow(top + i, kButtonFill[state], kButtonEdge, kTrackFill, Inset(fromEdge), fromEdge == 0);
  }
  // A triangle of five rows, nine pixels wide at its base, centred in the button.
  for (int r = 0; r < 5; ++r) {
    const int half = up ? r : 4 - r;
    const int y = top + 7 + r;
    for (int x = 9 - half; x <= 9 + half; ++x) canvas.Set(x, y, kGlyph);
  }
}

void Thumb(Canvas& canvas, int image, int state) {
  const uint32_t fill = kThumbFill[state];
  canvas.BoxRow(image - 1, fill, kThumbEdge, kTrackFill, 0, false);  // filler row
  for (int i = 0; i < kThumbEnd; ++i) {
    canvas.BoxRow(image + i, fill, kThumbEdge, kTrackFill, Inset(i), i == 0);
    canvas.BoxRow(image + kThumbEnd + kGrip + i, fill, kThumbEdge, kTrackFill, Inset(kThumbEnd - 1 - i),
                  i == kThumbEnd - 1);
  }
  const int grip = image + kThumbEnd;
  for (int i = 0; i < kGrip; ++i) {
    canvas.BoxRow(grip + i, fill, kThumbEdge, kTrackFill, 0, false);
    if (i == 5 || i == 9 || i == 13) {
      for (int x = 5; x < kWidth - 5; ++x) canvas.Set(x, grip + i, kGripLine);
    }
  }
}

}  // namespace

SkinBitmap MakeScrollBarSkin() {
  Canvas canvas;
  canvas.BoxRow(0, kTrackFill, kTrackEdge, kTrackFill, 0, false);
  for (int i = 0; i < kTrackEnd; ++i) {
    canvas.BoxRow(1 + i, kTrackFill, kTrackEdge, kTrackFill, 0, false);
    canvas.BoxRow(1 + kTrackEnd + i, kTrackFill, kTrackEdge, kTrackFill, 0, false);
  }
  // The track's ends close it off against the arrows with a darker line.
  canvas.BoxRow(1, kTrackEdge, kTrackEdge, kTrackFill, 0, true);
  canvas.BoxRow(2 * kTrackEnd, kTrackEdge, kTrackEdge, kTrackFill, 0, true);

  const int downArrows = 2 * kTrackEnd + 1;
  const int upArrows = downArrows + 3 * kArrow;
  for (int state = 0; state < 3; ++state) {
    ArrowButton(canvas, downArrows + state * kArrow, state, false);
    ArrowButton(canvas, upArrows + state * kArrow, state, true);
  }
  for (int k = 0; k < 3; ++k) {
    Thumb(canvas, 2 * kTrackEnd + 6 * kArrow + 2 + k * (kGrip + 2 * kThumbEnd + 1), k);
  }
  return canvas.Take();
}

}  // namespace cv::listctl
