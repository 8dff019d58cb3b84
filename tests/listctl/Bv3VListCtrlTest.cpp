// The list control's methods and events: what the container sees.
#include <gtest/gtest.h>

#include <functional>

#include "listctl/Bv3VListCtrl.h"
#include "listctl/RecordingSurface.h"
#include "tests/listctl/ListFakes.h"

namespace cv::listctl {
namespace {

using test::FakeSite;
using M = MouseMessage;

// Checks the list control as its container sees it: a fake site supplies the client rectangle and
// counts erases, a recording surface keeps what is drawn, and this sink records the events.
// Drawing makes the control ask GetItemData about its rows, and the answers given here come back
// as text and icon operations on the surface. Mouse messages go in through OnWndMsg and come back
// as click events once a first drawing has taken place. Selection, scroll bar and page size are
// read from the engine behind the control.
struct Sink : IBv3VListEvents {
  struct Request {
    int32_t index;
    std::string text, second, icon;
    ColorRef color;
    int32_t flag;
  };
  std::vector<Request> requests;
  std::vector<int32_t> clicks;
  std::vector<std::pair<int32_t, std::vector<int32_t>>> rightClicks;
  std::vector<std::tuple<int32_t, EventParam, EventParam>> custom;
  std::function<void(int32_t)> onClick;

  void GetItemData(int32_t index, std::string& itemText, std::string& secondText, std::string& iconPath,
                   ColorRef& color, int32_t& flag) override {
    // Recorded before the outputs are overwritten, so a test sees what the control passed in.
    requests.push_back({index, itemText, secondText, iconPath, color, flag});
    itemText = "title " + std::to_string(index);
    secondText = "source";
    if (index == 0) iconPath = "/lozenge/a.ico";  // only the first row has an icon
    color = 0x00FF00;
    flag = index % 2;
  }
  void OnItemClicked(int32_t row) override {
    clicks.push_back(row);
    // Runs inside the event, so a handler can call the control while it is still handling the
    // click. An empty std::function would throw if called, hence the check.
    if (onClick) onClick(row);
  }
  void OnItemRightClicked(int32_t row, const std::vector<int32_t>& selection) override {
    rightClicks.emplace_back(row, selection);
  }
  void OnCustomEvent(int32_t eventId, const EventParam& param1, const EventParam& param2) override {
    custom.emplace_back(eventId, param1, param2);
  }
};

class ListCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    control.SetSite(&site);
    control.SetEventSink(&sink);
    control.SetIconLoader(icons);
  }
  // Reads the client rectangle at the time of the call: a test resizes the window by changing
  // site.client and drawing again.
  RecordingSurface Draw() {
    RecordingSurface surface(20);
    control.OnDraw(surface, site.client);
    return surface;
  }
  // Rows are 20 pixels high in these tests, so with the list at its top y = 25 hits row 1 and y =
  // 85 hits row 4, counted from 0.
  void Send(M message, int x, int y, unsigned keys) { control.OnWndMsg({message, x, y, keys}); }

  CBv3VListCtrl control;
  FakeSite site;
  Sink sink;
  std::shared_ptr<RecordingIconLoader> icons = std::make_shared<RecordingIconLoader>();
};

TEST_F(ListCtrlTest, NothingIsAskedOrReportedBeforeTheFirstDrawing) {
  control.SetItemCount(5);
  Send(M::LButtonDown, 100, 25, kKeyLButton);
  EXPECT_TRUE(sink.clicks.empty());
  EXPECT_TRUE(sink.requests.empty());
  EXPECT_TRUE(control.Engine().Selection().empty());

  // The surface is dropped; the call is needed because the same click is reported only after a
  // drawing.
  Draw();
  EXPECT_EQ(sink.requests.size(), 5u);
  Send(M::LButtonDown, 100, 25, kKeyLButton);
  EXPECT_EQ(sink.clicks, std::vector<int32_t>{1});
}

TEST_F(ListCtrlTest, RowsAskTheContainerWithFreshOutputsAndDrawItsAnswers) {
  control.SetItemCount(3);
  auto surface = Draw();
  ASSERT_EQ(sink.requests.size(), 3u);
  for (const auto& r : sink.requests) {
    // Outputs reused from the row before would show here: row 1 would arrive with "title 0" and
    // the icon path of row 0.
    EXPECT_TRUE(r.text.empty() && r.second.empty() && r.icon.empty()) << r.index;
    EXPECT_EQ(r.color, 0u);
    EXPECT_EQ(r.flag, 0);
  }
  const auto texts = surface.Of(RecordingSurface::Kind::Text);
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[2].text, "title 2");
  EXPECT_EQ(texts[2].color, 0x00FF00u);
  const auto iconOps = surface.Of(RecordingSurface::Kind::Icon);
  // The sink leaves the path empty for rows 1 and 2, and an empty path must draw no icon.
  ASSERT_EQ(iconOps.size(), 1u);
  EXPECT_EQ(iconOps[0].text, "/lozenge/a.ico");
  const auto fills = surface.Of(RecordingSurface::Kind::Fill);
  EXPECT_EQ(fills[0].color, 0xE6E6E6u);
  EXPECT_EQ(fills[1].color, 0xFFFFFFu);
}

TEST_F(ListCtrlTest, MethodsRepaintAsTheContainerExpects) {
  Draw();
  struct Case {
    const char* name;
    std::function<void()> call;
    int erases;
  };
  // The cases share one control and run in this order: SetItemCount provides the rows that the
  // next two calls refer to, and SelectItem gives DeSelectItems something to clear.
  const Case cases[] = {
      {"SetItemCount", [&] { control.SetItemCount(10); }, 1},
      {"MakeItemVisible", [&] { control.MakeItemVisible(3); }, 1},
      {"SelectItem", [&] { control.SelectItem(2); }, 1},
      {"DeSelectItems", [&] { control.DeSelectItems(); }, 1},
      {"SetArticlesFolder", [&] { control.SetArticlesFolder("/data/articles"); }, 0},
      {"SetArticles", [&] { control.SetArticles("/data/other"); }, 0},
      {"SendTabSelect", [&] { control.SendTabSelect("2"); }, 0},
      {"SetCategoryMode", [&] { control.SetCategoryMode(); }, 0},
  };
  for (const Case& c : cases) {
    // The site's count runs on through earlier calls, so it starts again for each case.
    site.erases = 0;
    c.call();
    EXPECT_EQ(site.erases, c.erases) << c.name;
  }
  // SetArticlesFolder and SetArticles set the same value, and the later call wins.
  EXPECT_EQ(control.Engine().ArticlesFolder(), "/data/other");
  EXPECT_TRUE(control.Engine().IsCategoryMode());
}

TEST_F(ListCtrlTest, SendTabSelectFiresOneCustomEvent) {
  EXPECT_EQ(control.Engine().ArticlesFolder(), "c:\\articles");
  control.SendTabSelect("3");
  control.SendTabSelect("");
  // The empty tab name is an event like any other, so two calls give two.
  ASSERT_EQ(sink.custom.size(), 2u);
  const auto& [id, param1, param2] = sink.custom[0];
  EXPECT_EQ(id, 0);
  // Fatal, because std::get on the next line throws when the variant holds another type.
  ASSERT_TRUE(std::holds_alternative<std::string>(param1));
  EXPECT_EQ(std::get<std::string>(param1), "3");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(param2));
  EXPECT_EQ(std::get<std::string>(std::get<1>(sink.custom[1])), "");
}

TEST_F(ListCtrlTest, SelectItemFromTheClickHandlerKeepsAShiftSelection) {
  control.SetItemCount(20);
  Draw();
  sink.onClick = [&](int32_t row) { control.SelectItem(row); };
  Send(M::LButtonDown, 100, 25, kKeyLButton);
  Send(M::LButtonDown, 100, 85, kKeyLButton | kKeyShift);
  // Shift adds row 4 without the rows between. SelectItem(4), called by the handler during that
  // click, must neither reduce the selection to row 4 nor add the row again.
  EXPECT_EQ(control.Engine().Selection(), (std::vector<int32_t>{1, 4}));
  Send(M::RButtonDown, 100, 85, kKeyRButton);
  ASSERT_EQ(sink.rightClicks.size(), 1u);
  EXPECT_EQ(sink.rightClicks[0].first, 4);
  // The right click reports the selection with the clicked row appended, even though row 4 is
  // already in it, so a container must expect the duplicate.
  EXPECT_EQ(sink.rightClicks[0].second, (std::vector<int32_t>{1, 4, 4}));
  EXPECT_EQ(sink.clicks, (std::vector<int32_t>{1, 4}));
}

TEST_F(ListCtrlTest, ResizingTheWindowMovesTheScrollBarAndThePage) {
  control.SetItemCount(40);
  Draw();
  EXPECT_EQ(control.Engine().ScrollBar().X(), 281);
  EXPECT_EQ(control.Engine().RowsPerPage(), 30);
  site.client = {0, 0, 400, 300};
  auto surface = Draw();
  // The bar begins 19 pixels before the right edge: 400 - 19 = 381.
  EXPECT_EQ(control.Engine().ScrollBar().X(), 381);
  EXPECT_EQ(control.Engine().ScrollBar().Length(), 300);
  // A height of 300 holds 300 / 20 = 15 rows. With 40 rows the first visible one can then be 0 to
  // 25, which gives the range of 40 - 15 + 1 = 26.
  EXPECT_EQ(control.Engine().RowsPerPage(), 15);
  EXPECT_EQ(control.Engine().ScrollBar().Range(), 26);
  EXPECT_EQ(surface.SkinRowAt(390, 299), 29);  // the down arrow's last row at the new bottom
}

// The control promises nothing to callers it does not trust: no safety option is supported or
// on, none can be switched on, and switching them off (they are off) succeeds.
TEST_F(ListCtrlTest, ObjectSafetyDeclaresNothingSafeAndRefusesToBeMadeSo) {
  struct Get {
    std::string iid;
    int32_t result;
  };
  // The third id is that of IDispatch with its letters in lower case and must be recognised all
  // the same. The events interface is refused like an unknown id.
  for (const Get& g : {Get{kDBv3VListIid, kSOk}, Get{kIDispatchIid, kSOk}, Get{"{00020400-0000-0000-c000-000000000046}", kSOk},
                       Get{kIObjectSafetyIid, kSOk}, Get{kDBv3VListEventsIid, kENoInterface},
                       Get{"{00000000-1111-2222-3333-444444444444}", kENoInterface}}) {
    // Preset to nonzero, so the control has to write the zeros itself, also when it answers
    // kENoInterface.
    uint32_t supported = 0xFF, enabled = 0xFF;
    EXPECT_EQ(control.GetInterfaceSafetyOptions(g.iid, &supported, &enabled), g.result) << g.iid;
    EXPECT_EQ(supported, 0u) << g.iid;
    EXPECT_EQ(enabled, 0u) << g.iid;
  }
  uint32_t options = 0;
  EXPECT_EQ(control.GetInterfaceSafetyOptions(kIDispatchIid, nullptr, &options), kEPointer);

  constexpr uint32_t kCaller = kSafeForUntrustedCaller, kData = kSafeForUntrustedData;
  struct Set {
    std::string iid;
    uint32_t mask, enabled;
    int32_t result;
  };
  // A request fails if the mask holds an unknown option, or if an option is set in both mask and
  // enabled. Mask 3 with enabled 2 would leave one on and fails, assuming nothing about the other;
  // mask 0 with an enabled bit selects no option and succeeds.
  const Set sets[] = {
      {kIDispatchIid, kCaller, kCaller, kEFail},                  // a scripting host asking for untrusted callers
      {kIDispatchIid, kData, kData, kEFail},
      {kDBv3VListIid, kCaller | kData, kCaller | kData, kEFail},
      {kIDispatchIid, kCaller | kData, kData, kEFail},            // one of the two on is still on
      {kIDispatchIid, kCaller | kData, 0, kSOk},                  // off, as they are
      {kIDispatchIid, 0, kCaller, kSOk},                          // nothing in the mask changes nothing
      {kIDispatchIid, 0x4, 0, kEFail},                            // an option the interface does not know
      {kDBv3VListEventsIid, kCaller, 0, kENoInterface},
  };
  for (const Set& c : sets) {
    EXPECT_EQ(control.SetInterfaceSafetyOptions(c.iid, c.mask, c.enabled), c.result) << c.iid << " " << c.mask << " " << c.enabled;
    // Asked again after every request, so a refused one cannot have switched an option on; the
    // preset 1 shows whether the answer was really written.
    uint32_t supported = 1, enabled = 1;
    control.GetInterfaceSafetyOptions(kIDispatchIid, &supported, &enabled);
    EXPECT_EQ(enabled, 0u);
  }
}

}  // namespace
}  // namespace cv::listctl
