// The list engine against a recording surface: rows, layout, icons, clicks and selection.
#include <gtest/gtest.h>

#include <climits>

#include "listctl/RecordingSurface.h"
#include "listctl/SkinArtwork.h"
#include "listctl/VListEngine.h"
#include "tests/listctl/ListFakes.h"

namespace cv::listctl {
namespace {

using test::FakeOwner;
using test::FakeSite;
using test::Mouse;
using Kind = RecordingSurface::Kind;
using M = MouseMessage;

class ListEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.Initialise(MakeScrollBarSkin());
    engine.SetOwner(&owner);
    engine.SetIconLoader(icons);
    engine.OnResize(site.client);
  }
  RecordingSurface Draw() {
    RecordingSurface surface(20);
    owner.asked.clear();
    owner.received.clear();
    engine.Draw(surface, site.client);
    return surface;
  }
  bool Send(M message, int x, int y, unsigned keys = 0) { return engine.OnMouseMessage(site, Mouse(message, x, y, keys)); }
  void Press(int x, int y, unsigned keys = 0) {
    Send(M::LButtonDown, x, y, keys | kKeyLButton);
    Send(M::LButtonUp, x, y, keys);
  }
  std::vector<int32_t> Range(int32_t from, int32_t to) {
    std::vector<int32_t> rows;
    for (int32_t r = from; r < to; ++r) rows.push_back(r);
    return rows;
  }

  CVListEngine engine;
  FakeOwner owner;
  FakeSite site;
  std::shared_ptr<RecordingIconLoader> icons = std::make_shared<RecordingIconLoader>();
};

TEST_F(ListEngineTest, RowsComeFromTheFirstVisibleRowWithTheOwnersData) {
  engine.SetItemCount(50);
  Draw();
  EXPECT_EQ(owner.asked, Range(0, 30));
  for (int i = 0; i < 3; ++i) Press(290, 590);  // down arrow
  engine.SelectItem(4);
  auto surface = Draw();
  ASSERT_EQ(engine.FirstVisibleRow(), 3);
  EXPECT_EQ(owner.asked, Range(3, 33));

  const auto fills = surface.Of(Kind::Fill);
  const auto texts = surface.Of(Kind::Text);
  const auto lines = surface.Of(Kind::Line);
  const auto iconOps = surface.Of(Kind::Icon);
  ASSERT_EQ(fills.size(), 30u);
  ASSERT_EQ(texts.size(), 30u);
  ASSERT_EQ(lines.size(), 30u);
  ASSERT_EQ(iconOps.size(), 30u);
  for (int slot = 0; slot < 30; ++slot) {
    SCOPED_TRACE(slot);
    const int row = 3 + slot;
    const int top = slot * 20;
    const ColorRef background = row == 4 ? 0xFFDDDD : row % 2 == 0 ? 0xFFFFFF : 0xE6E6E6;
    EXPECT_EQ(fills[slot].rect, (ListRect{19, top + 1, 299, top + 19}));
    EXPECT_EQ(fills[slot].color, background);
    EXPECT_EQ(texts[slot].rect, (ListRect{18, top, 318, top + 20}));
    EXPECT_EQ(texts[slot].text, "row " + std::to_string(row));
    EXPECT_EQ(texts[slot].color, static_cast<ColorRef>(row));
    EXPECT_EQ(lines[slot].rect, (ListRect{18, top + 20, 318, top + 21}));
    EXPECT_EQ(lines[slot].color, 0xD8E9ECu);
    EXPECT_EQ(iconOps[slot].rect, (ListRect{0, top, 16, top + 16}));
    EXPECT_EQ(iconOps[slot].text, "/icons/" + std::to_string(row % 3) + ".ico");
  }
}

TEST_F(ListEngineTest, ScrollBarOnlyWhenRowsPerPageIsBetweenZeroAndTheCount) {
  struct Case {
    int32_t count;
    int height;
    bool shown;
    int range;
    size_t asked;
  };
  const Case cases[] = {
      {0, 600, false, 0, 0},   {30, 600, false, 0, 30}, {31, 600, true, 2, 30},
      {100, 600, true, 71, 30}, {5, 10, false, 0, 1},   {31, 610, true, 2, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " rows in " << c.height);
    CVListEngine list;
    list.Initialise(MakeScrollBarSkin());
    list.SetOwner(&owner);
    list.OnResize({0, 0, 300, c.height});
    list.SetItemCount(c.count);
    RecordingSurface surface(20);
    owner.asked.clear();
    list.Draw(surface, {0, 0, 300, c.height});
    EXPECT_EQ(list.IsScrollBarShown(), c.shown);
    EXPECT_EQ(surface.Of(Kind::Skin).empty(), !c.shown);
    if (c.shown) { EXPECT_EQ(list.ScrollBar().Range(), c.range); }
    EXPECT_EQ(owner.asked.size(), c.asked);
  }
}

TEST_F(ListEngineTest, ChangingTheCountKeepsThePositionWhileItFits) {
  engine.SetItemCount(100);
  Draw();
  engine.MakeItemVisible(65);
  EXPECT_EQ(engine.FirstVisibleRow(), 60);
  struct Step {
    int32_t count;
    int32_t first;
  };
  // 95 rows: range 66 keeps 60; 80: range 51 clamps to 50; 20: no bar, row 0 first;
  // back to 100: the hidden bar kept 50.
  for (const Step& s : {Step{95, 60}, Step{80, 50}, Step{20, 0}, Step{100, 50}}) {
    engine.SetItemCount(s.count);
    Draw();
    EXPECT_EQ(engine.FirstVisibleRow(), s.first) << s.count;
    if (s.count > 0) { EXPECT_EQ(owner.asked.front(), s.first); }
  }
}

TEST_F(ListEngineTest, EveryRowStartsFromEmptyOutputs) {
  owner.fill = [](int32_t row, RowData& d) {
    if (row != 0) return;  // answers nothing for the other rows
    d.text = "first";
    d.secondText = "second";
    d.iconPath = "/icons/first.ico";
    d.color = 0x0000FF;
    d.flag = 1;
  };
  engine.SetItemCount(3);
  auto surface = Draw();
  ASSERT_EQ(owner.received.size(), 3u);
  for (const RowData& in : owner.received) {
    EXPECT_TRUE(in.text.empty() && in.secondText.empty() && in.iconPath.empty());
    EXPECT_EQ(in.color, 0u);
    EXPECT_EQ(in.flag, 0);
  }
  const auto texts = surface.Of(Kind::Text);
  const auto fills = surface.Of(Kind::Fill);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0].color, 0x0000FFu);
  EXPECT_EQ(fills[0].color, 0xFFFFFFu);
  for (int row = 1; row < 3; ++row) {
    EXPECT_EQ(texts[row].text, "");
    EXPECT_EQ(texts[row].color, 0u);
    EXPECT_EQ(fills[row].color, 0xE6E6E6u);
  }
  ASSERT_EQ(surface.Of(Kind::Icon).size(), 1u);  // the first row's icon does not repeat below it
  EXPECT_EQ(icons->loads, std::vector<std::string>{"/icons/first.ico"});
}

TEST_F(ListEngineTest, EveryRowIsOneRowHeightWhateverItsText) {
  owner.fill = [](int32_t row, RowData& d) { d.text = row == 1 ? "" : row == 2 ? "two\nlines" : "plain"; };
  engine.SetItemCount(5);
  auto surface = Draw();
  const auto texts = surface.Of(Kind::Text);
  ASSERT_EQ(texts.size(), 5u);
  for (int row = 0; row < 5; ++row) EXPECT_EQ(texts[row].rect, (ListRect{18, row * 20, 318, row * 20 + 20})) << row;
  // Clicks land on the row drawn under the pointer.
  Send(M::LButtonDown, 100, 3 * 20 + 5, kKeyLButton);
  EXPECT_EQ(owner.clicks, std::vector<int32_t>{3});
}

TEST_F(ListEngineTest, IconsLoadOncePerPathAndCategoryModeDrawsNone) {
  icons->missing = {"/icons/1.ico"};
  engine.SetItemCount(9);
  Draw();
  auto surface = Draw();
  EXPECT_EQ(icons->loads, (std::vector<std::string>{"/icons/0.ico", "/icons/1.ico", "/icons/2.ico"}));
  EXPECT_EQ(surface.Of(Kind::Icon).size(), 6u);  // rows 1, 4, 7 have the icon that fails

  engine.SetCategoryMode();
  engine.SetCategoryMode();
  surface = Draw();
  EXPECT_TRUE(surface.Of(Kind::Icon).empty());
  for (const auto& text : surface.Of(Kind::Text)) EXPECT_EQ(text.color, 0xA0A0A0u);
  EXPECT_EQ(icons->loads.size(), 3u);
}

TEST_F(ListEngineTest, ClicksSelectAndReport) {
  struct Click {
    M message;
    int row;  // y = row * 20 + 5
    unsigned keys = 0;
  };
  struct Case {
    const char* name;
    std::vector<Click> clicks;
    std::vector<int32_t> selection;
    std::vector<int32_t> leftReports;
    std::vector<int32_t> rightReports;
    std::vector<int32_t> lastRightSelection;
  };
  const unsigned shift = kKeyShift;
  const Case cases[] = {
      {"left selects one", {{M::LButtonDown, 2}, {M::LButtonDown, 5}}, {5}, {2, 5}, {}, {}},
      {"shift adds, twice too", {{M::LButtonDown, 2}, {M::LButtonDown, 5, shift}, {M::LButtonDown, 5, shift}},
       {2, 5, 5}, {2, 5, 5}, {}, {}},
      {"right on the newest keeps several", {{M::LButtonDown, 2}, {M::LButtonDown, 5, shift}, {M::RButtonDown, 5}},
       {2, 5, 5}, {2, 5}, {5}, {2, 5, 5}},
      {"right elsewhere selects one", {{M::LButtonDown, 2}, {M::LButtonDown, 5, shift}, {M::RButtonDown, 2}},
       {2}, {2, 5}, {2}, {2}},
      {"right on a single selection", {{M::LButtonDown, 7}, {M::RButtonDown, 7}}, {7}, {7}, {7}, {7}},
      {"shift right adds", {{M::RButtonDown, 1}, {M::RButtonDown, 3, shift}}, {1, 3}, {}, {1, 3}, {1, 3}},
      {"below the last row nothing", {{M::LButtonDown, 2}, {M::LButtonDown, 10}, {M::RButtonDown, 12}}, {2}, {2}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVListEngine list;
    FakeOwner sink;
    list.Initialise(MakeScrollBarSkin());
    list.SetOwner(&sink);
    list.OnResize(site.client);
    list.SetItemCount(10);
    RecordingSurface surface(20);
    list.Draw(surface, site.client);
    for (const Click& click : c.clicks) {
      const unsigned button = click.message == M::LButtonDown ? kKeyLButton : kKeyRButton;
      list.OnMouseMessage(site, Mouse(click.message, 100, click.row * 20 + 5, click.keys | button));
    }
    EXPECT_EQ(list.Selection(), c.selection);
    EXPECT_EQ(sink.clicks, c.leftReports);
    std::vector<int32_t> rights;
    for (const auto& [row, selection] : sink.rightClicks) rights.push_back(row);
    EXPECT_EQ(rights, c.rightReports);
    if (!sink.rightClicks.empty()) { EXPECT_EQ(sink.rightClicks.back().second, c.lastRightSelection); }
  }
}

TEST_F(ListEngineTest, ClicksCountFromTheFirstVisibleRowAndMissTheScrollBar) {
  engine.SetItemCount(50);
  Draw();
  Press(290, 590);
  Press(290, 590);
  Draw();
  ASSERT_EQ(engine.FirstVisibleRow(), 2);
  Send(M::LButtonDown, 100, 45, kKeyLButton);
  EXPECT_EQ(owner.clicks, std::vector<int32_t>{4});
  EXPECT_EQ(engine.CurrentRow(), 4);

  // The track below the thumb: no row, no scrolling.
  EXPECT_FALSE(Send(M::LButtonDown, 290, 500, kKeyLButton));
  Send(M::LButtonUp, 290, 500);
  EXPECT_EQ(engine.FirstVisibleRow(), 2);
  EXPECT_EQ(owner.clicks.size(), 1u);
  // Outside the control.
  Send(M::LButtonDown, 100, 600, kKeyLButton);
  Send(M::LButtonDown, -1, 10, kKeyLButton);
  EXPECT_EQ(owner.clicks.size(), 1u);
}

TEST_F(ListEngineTest, WithoutAnOwnerNothingIsAskedOrReported) {
  CVListEngine list;
  list.Initialise(MakeScrollBarSkin());
  list.OnResize(site.client);
  list.SetItemCount(20);
  RecordingSurface surface(20);
  list.Draw(surface, site.client);
  EXPECT_TRUE(surface.ops.empty());
  list.OnMouseMessage(site, Mouse(M::LButtonDown, 100, 25, kKeyLButton));
  EXPECT_TRUE(list.Selection().empty());
}

TEST_F(ListEngineTest, SelectItemKeepsTheSelectionOfTheClickBeingHandled) {
  engine.SetItemCount(100);
  Draw();
  engine.SelectItem(3);
  EXPECT_EQ(engine.Selection(), std::vector<int32_t>{3});
  engine.SelectItem(100);  // not below the count
  engine.SelectItem(-1);
  EXPECT_EQ(engine.Selection(), std::vector<int32_t>{3});

  owner.onClick = [&](int32_t row) { engine.SelectItem(row); };
  Send(M::LButtonDown, 100, 105, kKeyLButton | kKeyShift);
  EXPECT_EQ(engine.Selection(), (std::vector<int32_t>{3, 5}));
  // Outside a click it selects that row alone and scrolls it into view.
  engine.SelectItem(75);
  EXPECT_EQ(engine.Selection(), std::vector<int32_t>{75});
  EXPECT_EQ(engine.FirstVisibleRow(), 60);
  EXPECT_EQ(engine.CurrentRow(), 75);
}

TEST_F(ListEngineTest, MakeItemVisibleScrollsToThePageStart) {
  engine.SetItemCount(100);  // 30 rows per page, range 71
  Draw();
  struct Case {
    int32_t from;
    int32_t row;
    int32_t first;
  };
  const Case cases[] = {
      {0, 30, 0},  // the row just below the last whole row counts as visible
      {0, 31, 30}, {30, 29, 0}, {10, 40, 10}, {10, 41, 30},
      {0, 95, 70},  // a page start past the last position stops at it
      {0, 100, 0}, {0, -5, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    while (engine.FirstVisibleRow() > c.from) Press(290, 3);
    while (engine.FirstVisibleRow() < c.from) Press(290, 590);
    engine.MakeItemVisible(c.row);
    EXPECT_EQ(engine.FirstVisibleRow(), c.first);
  }
}

TEST_F(ListEngineTest, WheelScrollsByRowsWithinTheRange) {
  engine.SetItemCount(100);  // 30 rows per page, range 71
  Draw();
  struct Case {
    int rows;
    int32_t first;
  };
  const Case cases[] = {{3, 3},   {3, 6},        {-4, 2},       {-10, 0},     {69, 69},
                        {5, 70},  {0, 70},       {INT_MAX, 70}, {INT_MIN, 0}, {INT_MAX, 70}};
  for (const Case& c : cases) {
    engine.ScrollRows(c.rows);
    EXPECT_EQ(engine.FirstVisibleRow(), c.first) << c.rows;
  }
  Draw();
  EXPECT_EQ(owner.asked, Range(70, 100));
  // A list that fits has nothing to scroll.
  engine.SetItemCount(10);
  Draw();
  engine.ScrollRows(5);
  EXPECT_EQ(engine.FirstVisibleRow(), 0);
}

TEST_F(ListEngineTest, SelectingRightAfterACountChangeShowsTheRowAtTheNextDrawing) {
  engine.SetItemCount(50);  // 30 rows per page, range 21
  Draw();
  // A host loads a longer list and selects a row before the list is painted again: the page
  // start may not be held back by the last position of the shorter list.
  engine.SetItemCount(1000);
  engine.SelectItem(500);
  Draw();
  EXPECT_EQ(engine.FirstVisibleRow(), 480);
  EXPECT_EQ(owner.asked, Range(480, 510));
  // The page start still stops at the last position of the new count.
  engine.SetItemCount(100);
  engine.SelectItem(95);
  Draw();
  EXPECT_EQ(engine.FirstVisibleRow(), 70);
}

TEST_F(ListEngineTest, ArrowsStepOneRowAndStopAtTheEnds) {
  engine.SetItemCount(32);  // range 3
  Draw();
  std::vector<int32_t> positions;
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(Send(M::LButtonDown, 290, 590, kKeyLButton));
    positions.push_back(engine.FirstVisibleRow());
    Send(M::LButtonUp, 290, 590);
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(Send(M::LButtonDown, 290, 3, kKeyLButton));
    positions.push_back(engine.FirstVisibleRow());
    Send(M::LButtonUp, 290, 3);
  }
  EXPECT_EQ(positions, (std::vector<int32_t>{1, 2, 2, 2, 1, 0, 0, 0}));
  EXPECT_EQ(site.captures, 8);
  EXPECT_EQ(site.releases, 8);
  EXPECT_TRUE(owner.clicks.empty());
}

TEST_F(ListEngineTest, SliceStatesFollowThePointerOneSliceAtATime) {
  engine.SetItemCount(50);
  Draw();
  using S = CSkinScrollBar::States;
  struct Step {
    M message;
    int y;
    unsigned keys;
    S states;
  };
  const Step steps[] = {
      {M::Move, 5, 0, {1, 3, 6}},                     // hot up arrow
      {M::LButtonDown, 5, kKeyLButton, {2, 3, 6}},    // pressed
      {M::LButtonUp, 5, 0, {0, 3, 6}},
      {M::Move, 590, 0, {0, 4, 6}},                   // hot down arrow
      {M::Move, 200, 0, {0, 3, 6}},                   // down arrow back to normal first...
      {M::Move, 200, 0, {0, 3, 7}},                   // ...then the thumb turns hot
      {M::Move, 590, 0, {0, 4, 7}},                   // only the first differing slice changes
      {M::Move, 590, 0, {0, 4, 6}},
  };
  for (const Step& s : steps) {
    Send(s.message, 290, s.y, s.keys);
    EXPECT_EQ(engine.ScrollBar().SliceStates(), s.states) << "y " << s.y;
  }
}

TEST_F(ListEngineTest, DraggingTheThumbScrollsWithinTheTrack) {
  engine.SetItemCount(50);  // 30 per page: thumb 337 long, free track 225, range 21
  Draw();
  const auto& bar = engine.ScrollBar();
  ASSERT_EQ(bar.ThumbLength(), 337);
  ASSERT_EQ(bar.ThumbCentre(), 187);

  EXPECT_TRUE(Send(M::LButtonDown, 290, 187, kKeyLButton));
  EXPECT_TRUE(bar.IsDragging());
  Send(M::Move, 290, 287, kKeyLButton);
  EXPECT_EQ(bar.ThumbCentre(), 287);
  EXPECT_EQ(engine.FirstVisibleRow(), 9);  // trunc(100 / 225 * 21)

  Send(M::Move, 290, 2000, kKeyLButton);
  EXPECT_EQ(bar.ThumbCentre(), 412);  // max = L - a - half - 1
  EXPECT_EQ(engine.FirstVisibleRow(), 20);  // the last position, not past it
  auto surface = Draw();
  EXPECT_EQ(owner.asked, Range(20, 50));  // the last page is full

  Send(M::Move, 290, -3000, kKeyLButton);
  EXPECT_EQ(bar.ThumbCentre(), 187);  // min = a + half
  EXPECT_EQ(engine.FirstVisibleRow(), 0);
  // A captured pointer may report any position: the far ends of the int range end at the ends.
  Send(M::Move, 290, INT_MAX, kKeyLButton);
  EXPECT_EQ(bar.ThumbCentre(), 412);
  Send(M::Move, 290, INT_MIN, kKeyLButton);
  EXPECT_EQ(bar.ThumbCentre(), 187);
  EXPECT_EQ(engine.FirstVisibleRow(), 0);
  Send(M::LButtonUp, 290, -3000);
  EXPECT_FALSE(bar.IsDragging());
  EXPECT_EQ(site.captures, 1);
  EXPECT_EQ(site.releases, 1);

  // Losing the capture ends a drag as well.
  Send(M::LButtonDown, 290, 187, kKeyLButton);
  EXPECT_FALSE(Send(M::CaptureChanged, 0, 0));
  EXPECT_FALSE(bar.IsDragging());
  Send(M::Move, 290, 300, kKeyLButton);
  EXPECT_EQ(engine.FirstVisibleRow(), 0);
}

TEST_F(ListEngineTest, ScrollBarIsDrawnFromTheSkinSlices) {
  engine.SetItemCount(50);
  auto surface = Draw();
  // Thumb from y 19 to 356: top end, 150 filler rows, grip, 150 filler rows, bottom end.
  struct Pixel {
    int y;
    int skinRow;
  };
  const Pixel pixels[] = {
      {0, 68},   {18, 86},   // up arrow, normal
      {19, 126}, {27, 134},  // thumb top end
      {28, 125}, {177, 125}, // filler
      {178, 135}, {196, 153}, // grip
      {197, 125}, {346, 125}, {347, 154}, {355, 162},  // filler, bottom end
      {356, 0},  {575, 0},   // track filler
      {576, 6},  {580, 10},  // track bottom end
      {581, 11}, {599, 29},  // down arrow, normal
  };
  for (const Pixel& p : pixels) EXPECT_EQ(surface.SkinRowAt(290, p.y), p.skinRow) << "y " << p.y;
  EXPECT_EQ(surface.SkinRowAt(280, 100), -1);

  Send(M::Move, 290, 100, 0);  // hot thumb: second image
  surface = Draw();
  EXPECT_EQ(surface.SkinRowAt(290, 19), 164);
  EXPECT_EQ(surface.SkinRowAt(290, 28), 163);
}

TEST_F(ListEngineTest, ShortSkinLeavesRowsAndPositionsWithoutABar) {
  SkinBitmap shortSkin = MakeScrollBarSkin();
  shortSkin.height = 238;
  shortSkin.pixels.resize(19 * 238);
  CVListEngine list;
  list.Initialise(std::move(shortSkin));
  list.SetOwner(&owner);
  list.OnResize(site.client);
  list.SetItemCount(50);
  RecordingSurface surface(20);
  list.Draw(surface, site.client);
  EXPECT_TRUE(surface.Of(Kind::Skin).empty());
  EXPECT_EQ(surface.Of(Kind::Text).size(), 30u);
  EXPECT_FALSE(list.OnMouseMessage(site, Mouse(M::LButtonDown, 290, 590, kKeyLButton)));
  EXPECT_EQ(owner.clicks, std::vector<int32_t>{29});  // a row, not an arrow

  list.MakeItemVisible(40);
  owner.asked.clear();
  RecordingSurface again(20);
  list.Draw(again, site.client);
  EXPECT_EQ(owner.asked.front(), 20);
}

TEST_F(ListEngineTest, ACountChangeKeepsTheSelectionButReportsOnlyRowsBelowTheCount) {
  engine.SetItemCount(10);
  Draw();
  Send(M::LButtonDown, 100, 165, kKeyLButton);               // row 8
  Send(M::LButtonDown, 100, 45, kKeyLButton | kKeyShift);    // row 2, the newest
  ASSERT_EQ(engine.Selection(), (std::vector<int32_t>{8, 2}));
  engine.SetItemCount(5);
  EXPECT_EQ(engine.Selection(), (std::vector<int32_t>{8, 2}));
  EXPECT_EQ(engine.CurrentRow(), 2);

  // A right click on the newest selected row keeps the whole selection; the host hears only
  // of the rows it still has.
  Draw();
  Send(M::RButtonDown, 100, 45, kKeyRButton);
  ASSERT_EQ(owner.rightClicks.size(), 1u);
  EXPECT_EQ(owner.rightClicks[0].first, 2);
  EXPECT_EQ(owner.rightClicks[0].second, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(engine.Selection(), (std::vector<int32_t>{8, 2, 2}));

  // Once the row exists again it is drawn selected.
  engine.SetItemCount(10);
  RecordingSurface surface = Draw();
  int selectedRows = 0;
  for (const auto& op : surface.Of(Kind::Fill)) {
    if (op.color == CVListEngine::kSelectedBackground) ++selectedRows;
  }
  EXPECT_EQ(selectedRows, 2);

  // A negative count is no count at all.
  engine.SetItemCount(-3);
  Draw();
  EXPECT_TRUE(owner.asked.empty());
  engine.DeSelectItems();
  EXPECT_TRUE(engine.Selection().empty());
}

}  // namespace
}  // namespace cv::listctl
