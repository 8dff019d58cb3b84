// CColorLog: colour-code parsing, row runs, word wrap, the bounded line list and scrolling.
#include "tabpages/ColorLog.h"

#include <algorithm>

namespace cv::uictl {

// Turns log text with embedded colour codes into rows and coloured runs, and keeps a bounded list
// of lines with a scroll position. WrapColorLine cuts a line into rows using the caller's text
// measure, and SplitColorRuns cuts a row into pieces of one colour pair. Both step over codes with
// ParseColorCode, so wrapping and colouring agree on where a code ends. CColorLog stores the lines
// as they come and calls none of these functions; its vertical and horizontal positions move
// independently.
const uint32_t kLogPalette[16] = {0xFFFFFF, 0x000000, 0x000080, 0x008000, 0xFF0000, 0x800000, 0x800080, 0x808000,
                                  0xFFFF00, 0x00FF00, 0x008080, 0x00FFFF, 0x0000FF, 0xFF00FF, 0x808080, 0xC0C0C0};

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal value of the characters; text that is not a number reads as 0.
int Number(std::string_view s) {
  int v = 0;
  for (char c : s) {
    // Stops at the first non-digit and keeps what was read: "1a" gives 1, "a1" gives 0. Callers
    // pass at most two characters, so v cannot overflow.
    if (!IsDigit(c)) return IsDigit(s[0]) ? v : 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// One or two characters: two when at least two remain and the second is a digit.
size_t NumberLength(std::string_view s) { return s.size() >= 2 && IsDigit(s[1]) ? 2 : std::min<size_t>(1, s.size()); }

void SetColor(int& target, int value) {
  if (value >= 0 && value <= 15) target = value;
}

}  // namespace

size_t ParseColorCode(std::string_view text, int& fg, int& bg) {
  // text must hold at least the code character, since substr(1) throws on an empty view.
  const std::string_view rest = text.substr(1);
  if (rest.empty()) return 1;
  const bool commaAfterOne = rest.size() >= 2 && IsDigit(rest[0]) && rest[1] == ',';
  const bool commaAfterTwo = rest.size() >= 3 && IsDigit(rest[1]) && rest[2] == ',';
  if (commaAfterOne || commaAfterTwo) {
    const size_t fgLength = commaAfterOne ? 1 : 2;
    const std::string_view back = rest.substr(fgLength + 1);
    const size_t bgLength = NumberLength(back);
    SetColor(fg, Number(rest.substr(0, fgLength)));
    if (bgLength > 0) SetColor(bg, Number(back.substr(0, bgLength)));
    // The 2 counts the code character and the comma: for the code character followed by "4,12x", 1
    // + 2 + 2 = 5 are consumed and "x" is left.
    return fgLength + bgLength + 2;
  }
  const size_t fgLength = NumberLength(rest);
  SetColor(fg, Number(rest.substr(0, fgLength)));
  return fgLength + 1;
}

// fg and bg are local copies that each code updates, so the caller does not get the colours the
// row ended in. Adjacent codes add no empty run.
std::vector<ColorRun> SplitColorRuns(std::string_view row, int fg, int bg) {
  std::vector<ColorRun> runs;
  size_t i = 0;
  while (i < row.size()) {
    const size_t code = row.find(kColorCode, i);
    const size_t end = code == std::string_view::npos ? row.size() : code;
    if (end > i) runs.push_back({std::string(row.substr(i, end - i)), fg, bg});
    if (code == std::string_view::npos) break;
    i = code + ParseColorCode(row.substr(code), fg, bg);
  }
  return runs;
}

std::vector<std::string> WrapColorLine(std::string_view line, int clientWidth,
                                       const std::function<int(std::string_view)>& measure) {
  std::string copy(line);
  std::string collected;
  size_t rowStart = 0;  // where collecting began (after the previous break)
  for (size_t i = 0; i < copy.size();) {
    if (copy[i] == kColorCode) {
      int fg = 0, bg = 0;
      i += ParseColorCode(std::string_view(copy).substr(i), fg, bg);
      continue;
    }
    collected += copy[i];
    if (measure(collected) >= clientWidth) {
      // With 10 pixels a character and a width of 50, "ab cdefg" reaches the limit at "d"; the
      // space at 2 becomes the separator and collecting resumes at "c". Each space is replaced at
      // most once, so stepping back always ends.
      const size_t space = copy.rfind(' ', i);
      if (space != std::string::npos && space >= rowStart && space > 0) {
        copy[space] = kRowSeparator;
        rowStart = space + 1;
        collected.clear();
        i = space + 1;
        continue;
      }
      // No space since the last break: the row stays whole and collecting starts here again.
      collected.assign(1, copy[i]);
      rowStart = i;
    }
    ++i;
  }
  std::vector<std::string> rows;
  size_t start = 0;
  for (;;) {
    const size_t sep = copy.find(kRowSeparator, start);
    // An empty line still gives one empty row, and a separator already in the text breaks it too.
    rows.push_back(copy.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
    if (sep == std::string::npos) break;
    start = sep + 1;
  }
  return rows;
}

void CColorLog::AddLine(std::string_view text) {
  lines_.emplace_back(text);
  if (GetLineCount() > kMaxLines) {
    // Dropping the oldest line shifts every index down by one, so current_ follows its line. At
    // the end of a full log it goes from 499 to 498, then the test below moves it to the new line
    // at 499.
    lines_.pop_front();
    --current_;
  }
  const int last = GetLineCount() - 1;
  if (current_ == -1 || current_ == last - 1) SetCurrentLine(current_ + 1);
}

// An empty log makes both bounds -1, so any index then means no line.
void CColorLog::SetCurrentLine(int index) { current_ = std::clamp(index, -1, GetLineCount() - 1); }

void CColorLog::ScrollVertical(Scroll how, int thumb) {
  switch (how) {
    case Scroll::LineUp:
    case Scroll::PageUp: SetCurrentLine(std::max(0, current_ - 1)); break;
    case Scroll::LineDown:
    case Scroll::PageDown: SetCurrentLine(current_ + 1); break;
    case Scroll::Thumb: SetCurrentLine(thumb); break;
    case Scroll::Top: SetCurrentLine(0); break;
    case Scroll::Bottom: SetCurrentLine(GetLineCount() - 1); break;
  }
}

void CColorLog::ScrollHorizontal(Scroll how, int charWidth, int widestRow, int clientWidth, int thumb) {
  // Never negative, which keeps the clamp bounds in order. Rows 900 wide in a 640 window give 260,
  // so a step of 8 from 255 stops at 260.
  const int maximum = std::max(0, widestRow - clientWidth);
  switch (how) {
    case Scroll::LineUp:
    case Scroll::PageUp: offset_ = std::max(0, offset_ - charWidth); break;
    case Scroll::LineDown:
    case Scroll::PageDown: offset_ = std::min(maximum, offset_ + charWidth); break;
    case Scroll::Thumb: offset_ = std::clamp(thumb, 0, maximum); break;
    case Scroll::Top: offset_ = 0; break;
    case Scroll::Bottom: offset_ = maximum; break;
  }
}

}  // namespace cv::uictl
