// Tab pages: page placement for every tab side, focus memory across tab changes, the hooks, and
// the forwarding of a page's commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tabpages/PageTabCtrl.h"

namespace cv::uictl {
namespace {

// Compares the page placement with fixed rectangles, then runs tab switching against fake pages, a
// fake focus tracker and a subclass of the control. Pages and hooks write to one shared log, so a
// single list comparison proves the order of their calls. Command forwarding is tested apart from
// that, with two page dialogs of which one is the other's parent.
TEST(PageTabs, PlacesThePageClearOfTheTabs) {
  struct Case {
    TabSide side;
    int rows;
    PageRect rect;
  } cases[] = {
      {TabSide::Top, 1, {4, 24, 292, 172}},    {TabSide::Top, 2, {4, 44, 292, 152}},
      {TabSide::Bottom, 1, {4, 4, 292, 172}},  // starts 4 from the top, ends above the tab rows
      {TabSide::Left, 1, {64, 4, 232, 192}},   {TabSide::Right, 2, {4, 4, 172, 192}},
  };
  for (const Case& c : cases) {
    // With 60 by 20 tabs and a margin of 4, one row on top gives y = 20 + 4 = 24 and height 200 -
    // 20 - 8 = 172; two rows on the right give width 300 - 120 - 8 = 172.
    EXPECT_EQ(PlaceTabPage(300, 200, 60, 20, c.rows, c.side), c.rect) << static_cast<int>(c.side) << " " << c.rows;
  }
}

struct Log {
  std::vector<std::string> events;
};

class RecordingPage : public ITabPage {
 public:
  RecordingPage(Log& log, std::string name) : log_(log), name_(std::move(name)) {}
  void ShowPage(bool show) override { log_.events.push_back(name_ + (show ? " shown" : " hidden")); }
  void PlacePage(const PageRect& r) override { log_.events.push_back(name_ + " at " + std::to_string(r.y)); }
  void DestroyPage() override { log_.events.push_back(name_ + " destroyed"); }

 private:
  Log& log_;
  std::string name_;
};

// Windows are bare addresses that are stored and compared but not dereferenced here, so the test
// can pass addresses of ints.
class Focus : public IFocusTracker {
 public:
  void* GetFocus() override { return focused; }
  void SetFocus(void* window) override { focused = window; }
  void* focused = nullptr;
};

class HookedTabs : public CPageTabCtrl {
 public:
  HookedTabs(IFocusTracker* f, Log& log) : CPageTabCtrl(f), log_(log) {}
  // Destroy() has to run here: once the base destructor is reached, virtual calls no longer arrive
  // at this class's OnPageRemoved.
  ~HookedTabs() override { Destroy(); }

 protected:
  void OnPageActivated(int i, void*) override { log_.events.push_back("activated " + std::to_string(i)); }
  void OnPageDeactivating(int i, void*) override { log_.events.push_back("deactivating " + std::to_string(i)); }
  void OnPageRemoved(int i, void*) override { log_.events.push_back("removed " + std::to_string(i)); }

 private:
  Log& log_;
};

TEST(PageTabs, SwitchingBackPutsTheFocusWhereItWas) {
  Log log;
  Focus focus;
  int editA = 0, buttonA = 0, editB = 0;
  RecordingPage a(log, "a");
  {
    HookedTabs tabs(&focus, log);
    tabs.SetGeometry(300, 200, 60, 20, 1, TabSide::Bottom);
    tabs.AddPage(&a, false, nullptr);
    tabs.AddPage(new RecordingPage(log, "b"), true, nullptr);
    tabs.Select(0);
    focus.focused = &buttonA;
    // The later focus replaces buttonA, so editA is what page 0 must remember.
    focus.focused = &editA;
    tabs.Select(1);
    EXPECT_EQ(focus.focused, nullptr) << "the new page had no focus window yet";
    focus.focused = &editB;
    // The control must hear of the loss while editB still has the focus; clearing it afterwards
    // shows that OnSetFocus restores a remembered window.
    tabs.OnKillFocus();
    focus.focused = nullptr;
    tabs.OnSetFocus();
    EXPECT_EQ(focus.focused, &editB);
    tabs.Select(0);
    EXPECT_EQ(focus.focused, &editA);
    // The first Select logs no deactivation because no page was active; after that the old page is
    // hidden before the new one is placed, shown and activated.
    EXPECT_EQ(log.events, (std::vector<std::string>{"a hidden", "b hidden", "a at 4", "a shown", "activated 0",
                                                     "deactivating 0", "a hidden", "b at 4", "b shown", "activated 1",
                                                     "deactivating 1", "b hidden", "a at 4", "a shown",
                                                     "activated 0"}));
    log.events.clear();
  }
  // Teardown runs from the last page to the first, with the hook before each page's DestroyPage.
  EXPECT_EQ(log.events, (std::vector<std::string>{"removed 1", "b destroyed", "removed 0", "a destroyed"}));
}

TEST(PageTabs, PagesPassOnWhatTheirFlagsSay) {
  std::vector<std::string> seen;
  CTabPageDialog parent(160, nullptr);
  parent.SetOwnHandler([&](int id, int) {
    seen.push_back("parent " + std::to_string(id));
    return true;
  });
  CTabPageDialog page(159, &parent);
  page.SetOwnHandler([&](int id, int) {
    seen.push_back("page " + std::to_string(id));
    // Returning false leaves the command unhandled, so a true result below can only come from the
    // parent.
    return false;
  });
  EXPECT_FALSE(page.OnCommand(1015, 0));
  page.forwardCommands = true;
  EXPECT_TRUE(page.OnCommand(1016, 0));
  EXPECT_FALSE(page.OnNotify(1017, 0));
  page.forwardEvents = true;
  EXPECT_FALSE(page.OnCmdMsg(1018, 0)) << "only control events go on";
  EXPECT_TRUE(page.OnCmdMsg(1019, CTabPageDialog::kControlEvent));
  EXPECT_EQ(seen, (std::vector<std::string>{"page 1015", "page 1016", "parent 1016", "page 1017", "page 1018",
                                            "page 1019", "parent 1019"}));
}

}  // namespace
}  // namespace cv::uictl
