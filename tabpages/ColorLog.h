// CColorLog: the colour log window's lines, colour codes, word wrap and scrolling, without a display.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::uictl {

// The 16 colours of the colour codes, as 0xRRGGBB: white, black, navy, green, red, maroon,
// purple, olive, yellow, lime, teal, cyan, blue, magenta, grey, silver.
extern const uint32_t kLogPalette[16];

constexpr char kColorCode = '\x03';
constexpr char kRowSeparator = '\x1E';

// A piece of a row drawn in one pair of colours; bg -1 is the window's background.
struct ColorRun {
  std::string text;
  int fg = 1;
  int bg = -1;
  bool operator==(const ColorRun&) const = default;
};

// Reads the code that starts with the code character at text[0]: sets fg (and bg) when the code
// names them; returns the characters consumed, the code character included. Numbers above 15
// name no colour of the palette and leave the colour as it was.
size_t ParseColorCode(std::string_view text, int& fg, int& bg);
// A row split at its colour codes, starting in the given colours (a line starts in the default
// colour on the window background; its later rows go on in the colours the row before ended in).
std::vector<ColorRun> SplitColorRuns(std::string_view row, int fg = 1, int bg = -1);
// Breaks a line for a client width: at the last space before the point where the text (codes
// left out) reaches the width, the space replaced by kRowSeparator; a word wider than the
// window stays whole. Returns the rows.
std::vector<std::string> WrapColorLine(std::string_view line, int clientWidth,
                                       const std::function<int(std::string_view)>& measure);

// At most 500 lines; the current line is the one at the bottom of the window (-1: none). A view
// that follows the end keeps following it as lines arrive; one scrolled up stays where it is.
class CColorLog {
 public:
  static constexpr int kMaxLines = 500;

  void AddLine(std::string_view text);
  void SetCurrentLine(int index);
  int GetCurrentLine() const { return current_; }
  int GetLineCount() const { return static_cast<int>(lines_.size()); }
  const std::string& GetLine(int index) const { return lines_[static_cast<size_t>(index)]; }

  // Vertical scrolling moves the bottom line: up or down one (line or page), to a thumb
  // position, to the top or the bottom.
  enum class Scroll { LineUp, LineDown, PageUp, PageDown, Thumb, Top, Bottom };
  void ScrollVertical(Scroll how, int thumb = 0);
  // Horizontal offset in pixels, by one character width, up to widest row - client width.
  void ScrollHorizontal(Scroll how, int charWidth, int widestRow, int clientWidth, int thumb = 0);
  int GetHorizontalOffset() const { return offset_; }

 private:
  std::deque<std::string> lines_;
  int current_ = -1;
  int offset_ = 0;
};

}  // namespace cv::uictl
