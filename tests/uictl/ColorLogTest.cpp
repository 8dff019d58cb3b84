// The colour log's logic: colour codes, runs, word wrap, the 500-line history and scrolling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tabpages/ColorLog.h"

namespace cv::uictl {
namespace {

const std::string C(1, kColorCode);

TEST(ColorLog, ColorCodesConsumeExactlyTheirCharacters) {
  struct Case {
    std::string text;  // from the code character on
    size_t consumed;
    int fg, bg;  // starting from 1 and -1
  } cases[] = {
      {C, 1, 1, -1},                 // nothing after the code: colours unchanged
      {C + "4,8text", 4, 4, 8},      // red on yellow
      {C + "12,08x", 6, 12, 8},      // two digits each
      {C + "4,text", 4, 4, 0},       // one character taken as the background: not a number, 0
      {C + "xabc", 2, 0, -1},        // a letter is consumed and reads as 0 (white)
      {C + "3x", 2, 3, -1},
      {C + "15", 3, 15, -1},
      {C + "99,98z", 6, 1, -1},      // past the palette: ignored
      {C + "x1,5", 5, 0, 5},         // two characters whose second is a digit, then a comma
  };
  for (const Case& c : cases) {
    int fg = 1, bg = -1;
    EXPECT_EQ(ParseColorCode(c.text, fg, bg), c.consumed) << c.text.substr(1);
    EXPECT_EQ(fg, c.fg) << c.text.substr(1);
    EXPECT_EQ(bg, c.bg) << c.text.substr(1);
  }
}

TEST(ColorLog, RowsSplitIntoColouredRuns) {
  EXPECT_EQ(SplitColorRuns("plain " + C + "4,8warning" + C + "x end"),
            (std::vector<ColorRun>{{"plain ", 1, -1}, {"warning", 4, 8}, {" end", 0, 8}}));
  // Every line starts again black on the window background.
  EXPECT_EQ(SplitColorRuns("next"), (std::vector<ColorRun>{{"next", 1, -1}}));
  EXPECT_EQ(kLogPalette[4], 0xFF0000u);
  EXPECT_EQ(kLogPalette[8], 0xFFFF00u);
}

TEST(ColorLog, WrapsAtSpacesButNeverInsideAWord) {
  const auto measure = [](std::string_view s) { return static_cast<int>(s.size()) * 10; };
  EXPECT_EQ(WrapColorLine("one two three four", 80, measure),
            (std::vector<std::string>{"one two", "three", "four"}));
  EXPECT_EQ(WrapColorLine("unbreakablewordwiderthanthewindow", 80, measure),
            (std::vector<std::string>{"unbreakablewordwiderthanthewindow"}));
  // Codes take no width.
  EXPECT_EQ(WrapColorLine(C + "4,8ab cd", 60, measure), (std::vector<std::string>{C + "4,8ab cd"}));
  EXPECT_EQ(WrapColorLine(C + "4,8ab cd", 50, measure), (std::vector<std::string>{C + "4,8ab", "cd"}));
  EXPECT_EQ(WrapColorLine("short", 800, measure), (std::vector<std::string>{"short"}));
}

TEST(ColorLog, KeepsFiveHundredLinesAndFollowsTheEndOnlyWhenItWasThere) {
  CColorLog log;
  EXPECT_EQ(log.GetCurrentLine(), -1);
  for (int i = 0; i < 501; ++i) log.AddLine("line " + std::to_string(i));
  EXPECT_EQ(log.GetLineCount(), 500);
  EXPECT_EQ(log.GetLine(0), "line 1");
  EXPECT_EQ(log.GetCurrentLine(), 499) << "a view that followed the end keeps following it";

  log.ScrollVertical(CColorLog::Scroll::PageUp);
  log.ScrollVertical(CColorLog::Scroll::LineUp);
  EXPECT_EQ(log.GetCurrentLine(), 497);
  log.AddLine("new");
  EXPECT_EQ(log.GetCurrentLine(), 496) << "a view scrolled up stays on its line as the oldest goes";
  EXPECT_EQ(log.GetLine(496), "line 498");
  log.ScrollVertical(CColorLog::Scroll::Bottom);
  EXPECT_EQ(log.GetCurrentLine(), 499);
  log.ScrollVertical(CColorLog::Scroll::LineDown);
  EXPECT_EQ(log.GetCurrentLine(), 499);
  log.ScrollVertical(CColorLog::Scroll::Top);
  log.ScrollVertical(CColorLog::Scroll::LineUp);
  EXPECT_EQ(log.GetCurrentLine(), 0);
  log.ScrollVertical(CColorLog::Scroll::Thumb, 9999);
  EXPECT_EQ(log.GetCurrentLine(), 499);

  log.ScrollHorizontal(CColorLog::Scroll::LineDown, 8, 300, 100);
  log.ScrollHorizontal(CColorLog::Scroll::PageDown, 8, 300, 100);
  EXPECT_EQ(log.GetHorizontalOffset(), 16);
  log.ScrollHorizontal(CColorLog::Scroll::Bottom, 8, 300, 100);
  EXPECT_EQ(log.GetHorizontalOffset(), 200);
  log.ScrollHorizontal(CColorLog::Scroll::LineDown, 8, 300, 100);
  EXPECT_EQ(log.GetHorizontalOffset(), 200);
  log.ScrollHorizontal(CColorLog::Scroll::Top, 8, 300, 100);
  log.ScrollHorizontal(CColorLog::Scroll::LineUp, 8, 300, 100);
  EXPECT_EQ(log.GetHorizontalOffset(), 0);
}

}  // namespace
}  // namespace cv::uictl
