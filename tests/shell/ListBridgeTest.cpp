// The list bridge: the real list control created by class id, shown on the recording page, its events as messages.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "listctl/Bv3VList.h"
#include "platform/comreg/comreg.h"
#include "platform/pagehost/FakePageHost.h"
#include "shell/view/FrameMessages.h"
#include "shell/view/ListBridge.h"
#include "tests/support/TestEnv.h"

namespace cv::shell {
namespace {

using pagehost::SurfaceInput;

// Answers rows like a frame and records the list messages.
class ListOwner : public MessageTarget {
 public:
  // The meaning of lParam depends on the message: row data to fill in place, a plain row number,
  // or a selection or event to read. What is needed is copied into strings at once, and no pointer
  // to that data is kept after the call.
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    sinks.push_back(reinterpret_cast<CListControlEventSink*>(wParam));
    switch (msg) {
      case WM_LIST_GET_ITEM_DATA: {
        auto* row = reinterpret_cast<ListRowData*>(lParam);
        asked.push_back(row->row);
        // A row past the end is left as it came, which is how the sink's empty answer reaches the
        // list.
        if (row->row < rows) {
          row->text = "Title " + std::to_string(row->row);
          row->secondText = "Source";
          row->color = 0x0000FF;
          row->flag = row->row % 2 == 0 ? TRUE : FALSE;
        }
        break;
      }
      case WM_LIST_ITEM_CLICKED:
        events.push_back("click " + std::to_string(lParam));
        break;
      case WM_LIST_ITEM_RIGHT_CLICKED: {
        const auto* selection = reinterpret_cast<const ListSelection*>(lParam);
        std::string line = "right " + std::to_string(selection->row) + ":";
        for (int32_t r : selection->rows) line += " " + std::to_string(r);
        events.push_back(line);
        break;
      }
      case WM_LIST_CUSTOM_EVENT: {
        const auto* e = reinterpret_cast<const ListCustomEvent*>(lParam);
        // Null when the event's first value is not text; the log then says "(none)" instead of
        // failing.
        const auto* text = std::get_if<std::string>(&e->first);
        events.push_back("custom " + std::to_string(e->eventId) + " " + (text ? *text : "(none)"));
        break;
      }
      default:
        break;
    }
    return 0;
  }
  int rows = 0;
  std::vector<int> asked;
  std::vector<std::string> events;
  std::vector<CListControlEventSink*> sinks;
};

class ListBridge : public ::testing::Test {
 protected:
  // The sinks create the list by its class id, so its library has to be registered before a test
  // connects one. Without the environment variable it is looked for in the current folder.
  void SetUp() override {
    const char* bin = std::getenv("CORVANE_BIN_DIR");
    std::string error;
    ASSERT_EQ(comreg::RegisterServer(std::filesystem::path(bin ? bin : ".") / "libBv3VList.so", &error), comreg::kOk)
        << error;
    page_.AddElement("SubjectList");
    page_.AddElement("IDCategoryList");
  }

  // Builds a button press at a point of the surface. In these tests button 0 selects a row and
  // button 2 is the right click.
  SurfaceInput Press(int x, int y, int button, bool shift = false) {
    SurfaceInput in;
    in.kind = SurfaceInput::Down;
    in.x = x;
    in.y = y;
    in.button = button;
    in.shift = shift;
    return in;
  }

  // The sinks are locals of the test bodies, so they are gone before the page and the owner they
  // point to.
  test::TempRoots roots_;
  pagehost::FakePageHost page_;
  ListOwner owner_;
};

TEST_F(ListBridge, ConnectsToNamedElementsOnly) {
  CListControlEventSink sink;
  EXPECT_FALSE(sink.Connect(&page_, "NoSuchList"));
  EXPECT_FALSE(sink.IsConnected());
  EXPECT_FALSE(sink.SetItemCount(3));  // method calls fail quietly without a control
  EXPECT_TRUE(sink.Connect(&page_, "SubjectList"));
  EXPECT_TRUE(sink.IsConnected());
  EXPECT_TRUE(sink.SetItemCount(3));
  sink.Disconnect();
  EXPECT_FALSE(sink.IsConnected());
  // The failed attempt is traced as a connect but has no disconnect, since nothing was connected.
  EXPECT_EQ(page_.Trace(), (std::vector<std::string>{"connect surface NoSuchList", "connect surface SubjectList",
                                                     "disconnect surface SubjectList"}));
}

TEST_F(ListBridge, RowsAreAskedOfTheOwnerAndDrawnIntoTheSurfacePicture) {
  CListControlEventSink sink;
  ASSERT_TRUE(sink.Connect(&page_, "SubjectList"));
  sink.SetOwner(&owner_);
  owner_.rows = 3;
  sink.SetItemCount(3);
  // At 20 pixels a row, a height of 100 has room for five rows. The list holds three, so the owner
  // is asked for 0, 1 and 2 and not for the empty space.
  SurfaceInput size;
  size.kind = SurfaceInput::Size;
  size.width = 200;
  size.height = 100;
  ASSERT_TRUE(page_.FireSurface("SubjectList", size));
  PumpWaitingMessages();  // the repaint is posted: one picture for all changes of a handler
  const std::string url = page_.SurfaceImage("SubjectList");
  // A search that may match at position 0 alone is a test for the prefix; the number after "g=" is
  // left open.
  ASSERT_EQ(url.rfind("res://lists/SubjectList.png?g=", 0), 0u) << url;

  const auto picture = CListControlEventSink::LoadListPicture(url);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->mimeType, "image/png");
  // A PNG file starts with one byte that is not a letter, followed by "PNG", hence the offset of
  // 1.
  EXPECT_EQ(picture->data.substr(1, 3), "PNG");
  // Every visible row was asked for (three rows, the rest of the list is empty).
  EXPECT_EQ(owner_.asked, (std::vector<int>{0, 1, 2}));
  for (CListControlEventSink* s : owner_.sinks) EXPECT_EQ(s, &sink);

  EXPECT_FALSE(CListControlEventSink::LoadListPicture("res://lists/Unknown.png?g=1"));
  // The list is connected, yet the address is refused for its ending.
  EXPECT_FALSE(CListControlEventSink::LoadListPicture("res://lists/SubjectList.gif"));
  sink.Disconnect();
  // The same address gave a picture before, so the picture lasts only as long as the sink's
  // connection.
  EXPECT_FALSE(CListControlEventSink::LoadListPicture(url));
}

TEST(ListBridgeSize, ThePagesReportedSideIsBoundedForTheListAndItsPicture) {
  // A size far past any screen once overflowed the rows' coordinates while drawing.
  const struct {
    int reported, taken;
  } cases[] = {{-5, 0}, {0, 0}, {300, 300}, {kMaxListSide, kMaxListSide}, {kMaxListSide + 1, kMaxListSide},
               {INT_MAX, kMaxListSide}, {INT_MIN, 0}};
  // Negative sizes become 0 and sizes above the limit become the limit, while the limit itself
  // passes unchanged. The two extreme integers check that the bounding itself does not overflow.
  for (const auto& c : cases) EXPECT_EQ(ListSide(c.reported), c.taken) << c.reported;
}

TEST_F(ListBridge, ClicksRightClicksAndTabsBecomeMessages) {
  CListControlEventSink subjects;
  CListControlEventSink categories;
  ASSERT_TRUE(subjects.Connect(&page_, "SubjectList"));
  ASSERT_TRUE(categories.Connect(&page_, "IDCategoryList"));
  subjects.SetOwner(&owner_);
  categories.SetOwner(&owner_);
  owner_.rows = 5;
  subjects.SetItemCount(5);
  subjects.Resize(200, 200);
  std::string png;
  ASSERT_TRUE(subjects.Render(&png));  // lays the rows out, as the first picture does
  const int rowHeight = 20;  // the list font makes rows 20 pixels tall

  // y is 43, three pixels into row 2, which covers 40 to 59. The press with shift at 63 then
  // extends the selection to row 3, and the right click there keeps it. The message lists "2 3 3",
  // so a receiver must not take the rows as distinct.
  page_.FireSurface("SubjectList", Press(40, rowHeight * 2 + 3, 0));
  page_.FireSurface("SubjectList", Press(40, rowHeight * 3 + 3, 0, true));
  page_.FireSurface("SubjectList", Press(40, rowHeight * 3 + 3, 2));
  // y is 183, still inside the height of 200 but at row 9 of a list of five.
  page_.FireSurface("SubjectList", Press(40, rowHeight * 9 + 3, 0));  // below the last row: nothing
  SurfaceInput tab;
  tab.kind = SurfaceInput::Tab;
  // The bridge passes the tab's text on unread. Refusing "3a" is left to CategoryKindOfTab.
  tab.text = "3a";
  page_.FireSurface("IDCategoryList", tab);
  EXPECT_EQ(owner_.events, (std::vector<std::string>{"click 2", "click 3", "right 3: 2 3 3", "custom 0 3a"}));
  // Both lists share one owner, so the sink in wParam is what tells their messages apart.
  EXPECT_EQ(owner_.sinks.back(), &categories);
}

TEST_F(ListBridge, RowsWithoutOwnerStayEmpty) {
  CListControlEventSink sink;
  ASSERT_TRUE(sink.Connect(&page_, "SubjectList"));
  // None of these starting values is empty or zero, so an untouched answer can be told from an
  // emptied one.
  std::string text = "x", second = "y", icon = "z";
  listctl::ColorRef color = 7;
  int32_t flag = 1;
  sink.GetItemData(0, text, second, icon, color, flag);
  EXPECT_EQ(text, "x");  // nothing is sent without an owner, nothing changes
  sink.SetOwner(&owner_);
  owner_.rows = 1;
  // The owner has one row and leaves row 5 alone, yet the old values are gone: the sink hands out
  // fresh row data rather than the caller's.
  sink.GetItemData(5, text, second, icon, color, flag);  // past the rows: empty answers
  EXPECT_EQ(text, "");
  EXPECT_EQ(second, "");
  EXPECT_EQ(color, 0u);
  EXPECT_EQ(flag, 0);
  sink.GetItemData(0, text, second, icon, color, flag);
  EXPECT_EQ(text, "Title 0");
  EXPECT_EQ(second, "Source");
  EXPECT_EQ(color, 0x0000FFu);
  // The owner flags even rows, so row 0 comes back as 1.
  EXPECT_EQ(flag, 1);
}

}  // namespace
}  // namespace cv::shell
