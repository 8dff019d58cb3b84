// CFODropColorPaletteControl: the 48-colour palette's layout, hit tests, keys and mouse, without a window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace cv::uictl {

// Colours are 0xRRGGBB.
using Rgb = uint32_t;

struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int Width() const { return right - left; }
  int Height() const { return bottom - top; }
  bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
  bool operator==(const Rect&) const = default;
};

inline constexpr int kPaletteRows = 6;
inline constexpr int kPaletteColumns = 8;
inline constexpr int kPaletteCells = kPaletteRows * kPaletteColumns;
// Cell k lies in row k / 8, column k % 8: one column per hue, rows from light to dark.
extern const std::array<Rgb, kPaletteCells> kPaletteColors;

// What the palette tells its host window, which relays it to the button.
enum class PaletteNotice {
  Selected,   // WM_COLOR_SELECTED: lParam 0 for a final choice
  Moved,      // WM_COLOR_SELECTED with lParam 100: a keyboard move inside the open palette
  Cancelled,  // WM_COLOR_CANCELLED
  Custom,     // WM_COLOR_CUSTOM: "Custom..." was chosen
};

enum class PaletteKey { Left, Right, Up, Down, Enter, Escape, Tab, ShiftTab };

class CFODropColorPaletteControl {
 public:
  using Notify = std::function<void(PaletteNotice notice, Rgb colour)>;

  // popup: the palette hides after a choice, has a title strip and takes Enter and Escape.
  void Initialize(Rgb colour, const Rect& rect, bool popup, Notify notify);
  void Layout();

  Rgb Colour() const { return colour_; }
  void SetColour(Rgb colour) { colour_ = colour; }
  // The first cell with the current colour, -1 when no cell has it ("Custom..." shows selected).
  int SelectedCell() const;
  Rect CellRect(int cell) const { return cells_[static_cast<size_t>(cell)]; }
  const Rect& ControlRect() const { return rect_; }
  const Rect& GridRect() const { return grid_; }
  const Rect& CustomRect() const { return custom_; }
  const Rect& SeparatorRect() const { return separator_; }
  bool Popup() const { return popup_; }
  bool CustomHot() const { return customHot_; }
  bool Captured() const { return captured_; }

  // The cell under a point, -1 for none; CustomHit for the "Custom..." entry.
  static constexpr int kCustomHit = -2;
  int HitTest(int x, int y) const;

  void OnMouseDown(int x, int y);
  void OnMouseMove(int x, int y);
  void OnMouseUp(int x, int y);
  // True when the key was the palette's.
  bool OnKey(PaletteKey key);

 private:
  Rect rect_, grid_, custom_, separator_;
  std::array<Rect, kPaletteCells> cells_{};
  Rgb colour_ = 0xFFFFFF;
  bool popup_ = false;
  bool customHot_ = false;
  bool captured_ = false;
  Notify notify_;
};

// Where a pop-up of the given size opens for a button: below it and left-aligned, above it when
// it would reach the work area's bottom, right-aligned when it would reach the right edge. Without
// below, to the right of the button at its bottom edge, flipping left or up the same way.
Rect PlacePopup(const Rect& button, int width, int height, const Rect& workArea, bool below = true);

// lighten moves each channel towards 255 by f, darken towards 0; f outside 0..1 changes nothing.
Rgb Lighten(Rgb colour, double f);
Rgb Darken(Rgb colour, double f);

}  // namespace cv::uictl
