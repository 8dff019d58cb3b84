// The status bar's progress control: without a window, as the compile's listener, its label and layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "uictl/ProgressBar.h"

namespace cv::uictl {
namespace {

// A status bar whose text is 7 pixels a character, recording what the control does to it.
class RecordingPane : public IStatusBarPane {
 public:
  BarRect GetPaneRect(int) override { return pane; }
  int MeasureText(const std::string& text) override { return 7 * static_cast<int>(text.size()); }
  std::string GetPaneText(int) override { return text; }
  void SetPaneText(int, const std::string& t) override {
    text = t;
    ++textChanges;
  }
  void MoveBar(const BarRect& r) override {
    rect = r;
    ++moves;
  }
  void ShowBar(bool show) override { visible = show; }
  bool IsBarVisible() override { return visible; }
  void ShowProgress(int lo, int hi, int pos) override { shown = {lo, hi, pos}; }
  void Repaint() override {}

  BarRect pane{0, 0, 500, 20};
  std::string text = "pane text";
  int textChanges = 0;
  BarRect rect;
  int moves = 0;
  bool visible = false;
  std::vector<int> shown;
};

TEST(ProgressBar, WithoutAWindowEveryCallIsANoOp) {
  CProgressBar bar;
  EXPECT_EQ(bar.SetRange(0, 10, 1), 0);
  EXPECT_EQ(bar.SetPos(5), 0);
  bar.StepIt();
  bar.Clear();
  bar.SetText("label");
  EXPECT_EQ(bar.GetPos(), 0);
  EXPECT_EQ(bar.GetLabel(), "label");
  RecordingPane pane;
  EXPECT_FALSE(bar.Create(nullptr, 0, 50));
}

TEST(ProgressBar, LaysTheBarOutRightOfTheLabel) {
  struct Case {
    BarRect pane;
    int label, space, size;
    BarRect bar;
  } cases[] = {
      {{0, 0, 500, 20}, 0, 4, 50, {0, 2, 250, 18}},     // an empty label: the size share of the whole pane
      {{0, 0, 500, 20}, 84, 4, 50, {100, 2, 300, 18}},  // label and four spaces first
      {{10, 0, 110, 30}, 200, 4, 100, {226, 3, 226, 27}},  // never left of its left edge
      {{0, 0, 333, 9}, 0, 4, 33, {0, 0, 110, 9}},
  };
  for (const Case& c : cases) {
    const BarRect r = CProgressBar::LayoutBar(c.pane, c.label, c.space, c.size);
    EXPECT_EQ(r, c.bar) << c.label << " " << c.size << ": " << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

TEST(ProgressBar, FollowsTheCompilersProgressAndMessages) {
  RecordingPane pane;
  CProgressBar bar;
  ASSERT_TRUE(bar.Create(&pane, 1, 50));
  struct Step {
    int kind;
    unsigned value;
    int pos;
  } steps[] = {{0, 100, 0}, {1, 1, 1}, {1, 2, 2}, {1, 30, 3}, {1, 31, 4}, {1, 7, 5}, {7, 99, 5}, {2, 0, 0}};
  for (const Step& s : steps) {
    bar.OnProgress(s.kind, s.value);
    EXPECT_EQ(bar.GetPos(), s.pos) << s.kind << " " << s.value;
  }
  EXPECT_EQ(bar.GetUpper(), 100);
  EXPECT_TRUE(pane.visible);

  const int before = pane.moves;
  bar.Output(3, u"Reading the source ...");
  bar.Output(3, u"Reading the source ...");
  EXPECT_EQ(bar.GetLabel(), "Reading the source ...");
  EXPECT_EQ(pane.moves, before + 1) << "the same text twice changes the label once";
  EXPECT_EQ(pane.rect.left, 7 * 22 + 4 * 7);
  bar.Output(3, std::u16string(600, u'\u0141'));
  EXPECT_EQ(bar.GetLabel(), std::string(499, '\x41'));

  const char16_t* text = bar.GetString(61260);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::u16string(text), u"Writing search index ...");
  // Only that one id has a text of the program's: a listed id without one (61209) and an
  // unlisted id (61207) give none.
  for (unsigned id : {61209u, 61207u, 61205u, 61291u, 1u}) EXPECT_EQ(bar.GetString(id), nullptr) << id;

  bar.Clear();
  EXPECT_FALSE(pane.visible);
  EXPECT_EQ(pane.text, "pane text") << "a pane other than 0 gets its own text back";
  CProgressBar first;
  ASSERT_TRUE(first.Create(&pane, 0, 50));
  first.Clear();
  EXPECT_EQ(pane.text, "Ready");
}

TEST(ProgressBar, CountsTheExportsFilesAndStartsOverPastTheEnd) {
  RecordingPane pane;
  CProgressBar bar;
  ASSERT_TRUE(bar.Create(&pane, 0, 100));
  cv::bookc::IExportProgress& progress = bar;
  progress.SetText("Creating the export file");
  EXPECT_EQ(progress.SetRange(0, 3, 1), 1);
  for (int i = 0; i < 3; ++i) progress.StepIt();
  EXPECT_EQ(pane.shown, (std::vector<int>{0, 3, 3}));
  progress.StepIt();
  EXPECT_EQ(bar.GetPos(), 1);
  EXPECT_EQ(progress.SetPos(0), 1);
}

}  // namespace
}  // namespace cv::uictl
