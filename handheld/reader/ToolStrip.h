// CToolStrip: the bitmap tool strip's buttons, their layout across the screen width, and stylus presses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cv::reader {

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  Rect Deflated(int b) const { return {left + b, top + b, right - b, bottom - b}; }
  bool operator==(const Rect&) const = default;
};

struct ToolStripButton {
  int command = 0;
  bool shown = true;
  bool toggle = false;
  bool rightAligned = false;
  bool checkedOrMenu = false;  // a toggle's checked state; otherwise: the button opens a menu
  int segment = 0;
};

struct LaidOutButton {
  int x = 0, segmentX = 0, segmentWidth = 0, command = 0;
  bool toggle = false, checkedOrMenu = false;
};

// The segment edges of the strip bitmaps (16 values, 15 segments), for the scale of the screen.
const std::vector<int>& StripSegmentEdges(int scale);

// What the strip asks of the window it lives in.
class IToolStripOwner {
 public:
  virtual ~IToolStripOwner() = default;
  virtual void PostCommand(int command) = 0;
  // A menu button was pressed: x and top of the button in client coordinates.
  virtual void RequestMenu(int x, int top, int command) = 0;
  virtual void RepaintStrip() = 0;
  virtual void ReleaseStylus() = 0;
};

class CToolStrip {
 public:
  void SetOwner(IToolStripOwner* owner) { owner_ = owner; }
  void SetSegments(const int* edges, size_t count);
  void SetHeight(int height) { height_ = height; }
  int Height() const { return height_; }
  void AddButton(int segment, int command, bool shown, bool checkedOrMenu, bool toggle, bool rightAligned);
  void EnableButton(int command, bool shown);
  bool IsShown(int command) const;
  bool IsChecked(int command) const;
  void SetChecked(int command, bool checked);

  Rect GetRect(const Rect& client) const { return {client.left, client.bottom - height_, client.right, client.bottom}; }
  // Lays out again when the screen width changed since the last layout (a turned screen).
  void EnsureLayout(int screenWidth) {
    if (screenWidth != layoutWidth_) Layout(screenWidth);
  }
  void Layout(int screenWidth);
  const std::vector<LaidOutButton>& Buttons() const { return laidOut_; }
  int Pressed() const { return pressed_; }
  int HitTest(const Rect& client, int x, int y) const;

  bool OnPress(const Rect& client, int x, int y);
  void OnRelease(const Rect& client, int x, int y);
  void Cancel();

 private:
  struct Segment {
    int x = 0, width = 0;
  };
  IToolStripOwner* owner_ = nullptr;
  std::vector<Segment> segments_;
  std::vector<ToolStripButton> buttons_;
  std::vector<LaidOutButton> laidOut_;
  int pressed_ = -1;
  int layoutWidth_ = -1;
  int height_ = 0;
};

}  // namespace cv::reader
