// The compile job's option pages as a tab control drives them: loading on the first showing, the
// rules that enable the controls, the save button, taking the values when hidden, and the source
// page's file chooser and output log.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/registry.h"
#include "tests/support/TestEnv.h"
#include "bookc/CompilePages.h"

namespace cv::bookc {
namespace {

using P = CImportOptionsPage;

// Two tabs: the page under test and an empty one to switch to, so that it is hidden.
class OptionsPageTest : public ::testing::Test {
 protected:
  // The order of the AddPage calls fixes the indexes the helpers select: 0 is the page under test,
  // 1 the blank one. Nothing is shown yet, so a test can still write registry values for the first
  // showing to load.
  OptionsPageTest() : tabs_(nullptr) {
    tabs_.AddPage(&page_, false, nullptr);
    tabs_.AddPage(&other_, false, nullptr);
  }
  CRegistryKey Key() { return CRegistryKey(HKEY_LOCAL_MACHINE, P::kRegistryKey); }
  void ShowOptions() { tabs_.Select(0); }
  void ShowOther() { tabs_.Select(1); }
  bool Enabled(int id) const { return page_.Controls().IsEnabled(id); }
  bool Checked(int id) const { return page_.Controls().IsChecked(id); }
  // What the registry holds, read without storing a default.
  std::optional<uint32_t> Stored(const char* name) {
    // A key that cannot be opened gives an empty optional, which equals no number, so a comparison
    // with an expected value then fails.
    auto key = cv::reg::Key::Open(cv::reg::Root::LocalMachine, P::kRegistryKey, false);
    return key ? key->GetDWord(name) : std::nullopt;
  }

  struct Blank : uictl::ITabPage {
    void ShowPage(bool) override {}
    void PlacePage(const uictl::PageRect&) override {}
    void DestroyPage() override {}
  };
  cv::test::TempRoots roots_;
  P page_;
  Blank other_;
  // Declared after the pages whose addresses it is given, so it is destroyed before them.
  uictl::CPageTabCtrl tabs_;
};

TEST_F(OptionsPageTest, TheFirstShowingLoadsTheRegistryOnceAndDisablesSave) {
  {
    CRegistryKey key = Key();
    key.WriteDWord("ProduceLog", 1);
    key.WriteDWord("FixedLogPath", 0);
    key.WriteDWord("SkipPictures", 1);
    key.WriteDWord("FixedSegmentation", 1);
    // 9000 is above the upper limit of 8000. Loading lowers it to the limit, whereas the same
    // number typed into the edit would be refused.
    key.WriteDWord("SegmentationSize", 9000);
    key.WriteDWord("SortType", 1);
    key.WriteString("LogPath", "/var/log/books");
  }
  // Without a window the page keeps its constructor's values and takes no clicks.
  EXPECT_EQ(0u, page_.produceLog);
  EXPECT_EQ(3u, page_.sortType);
  page_.Click(P::kSortAlways);
  EXPECT_FALSE(page_.TakeControls());
  EXPECT_EQ(3u, page_.sortType);

  ShowOptions();
  EXPECT_EQ(1u, page_.produceLog);
  EXPECT_EQ(1u, page_.skipPictures);
  EXPECT_EQ(8000u, page_.segmentationSize) << "clamped after loading";
  EXPECT_EQ(1u, page_.sortType);
  EXPECT_FALSE(Checked(P::kFixedSegmentationOff));
  EXPECT_TRUE(Checked(P::kFixedSegmentationOn));
  EXPECT_EQ("8000", page_.Controls().GetText(P::kSegmentationSize));
  EXPECT_TRUE(Checked(P::kProduceLog));
  EXPECT_FALSE(Checked(P::kFixedLogPath));
  EXPECT_TRUE(Checked(P::kSkipPictures));
  EXPECT_EQ("/var/log/books", page_.Controls().GetText(P::kLogPath));
  EXPECT_FALSE(Checked(P::kSortAlways));
  EXPECT_TRUE(Checked(P::kSortNever));
  EXPECT_FALSE(Checked(P::kSortAsk));
  EXPECT_FALSE(Enabled(P::kSave));
  EXPECT_TRUE(Enabled(P::kSegmentationSize));
  EXPECT_TRUE(Enabled(P::kFixedLogPath));
  EXPECT_FALSE(Enabled(P::kLogPath));
  EXPECT_FALSE(Enabled(P::kChooseLogFolder));

  // Later showings keep what the page holds.
  Key().WriteDWord("SortType", 2);
  // Had the second showing read the registry again, the 2 just written would check kSortAlways;
  // the page keeps its 1, which is kSortNever.
  ShowOther();
  ShowOptions();
  EXPECT_TRUE(Checked(P::kSortNever));
  EXPECT_EQ(1u, page_.sortType);
}

TEST_F(OptionsPageTest, LogAndSegmentationControlsFollowTheirSwitches) {
  ShowOptions();  // defaults: a log beside the source, no fixed segmentation
  // The rows run in order on one page, so each starts from the state the row before it left; 0
  // clicks nothing. The size edit follows the segmentation radio, the fixed path box follows the
  // log switch, and the path edit needs both log switches. The click on the disabled box must not
  // count: had it cleared the check, logging again would leave the path edit disabled.
  struct Step {
    const char* what;
    int click;
    bool segSize, fixedPath, logPath;  // enabled: 1017, 1019, 1020 (and 1025)
  } steps[] = {
      {"defaults", 0, false, true, false},
      {"fixed log path on", P::kFixedLogPath, false, true, true},
      {"no log", P::kProduceLog, false, false, false},
      {"1019 cannot be clicked while disabled", P::kFixedLogPath, false, false, false},
      {"log again: 1019 kept its check", P::kProduceLog, false, true, true},
      {"fixed segmentation", P::kFixedSegmentationOn, true, true, true},
      {"choosing the same radio again", P::kFixedSegmentationOn, true, true, true},
      {"no fixed segmentation", P::kFixedSegmentationOff, false, true, true},
      {"fixed log path off", P::kFixedLogPath, false, true, false},
  };
  for (const Step& s : steps) {
    if (s.click != 0) page_.Click(s.click);
    EXPECT_EQ(s.segSize, Enabled(P::kSegmentationSize)) << s.what;
    EXPECT_EQ(s.fixedPath, Enabled(P::kFixedLogPath)) << s.what;
    EXPECT_EQ(s.logPath, Enabled(P::kLogPath)) << s.what;
    EXPECT_EQ(s.logPath, Enabled(P::kChooseLogFolder)) << s.what;
  }
  // On two bools != holds when exactly one is set, so the test fails for both radios checked and
  // for neither.
  EXPECT_TRUE(Checked(P::kFixedSegmentationOff) != Checked(P::kFixedSegmentationOn)) << "one radio of the group";
}

TEST_F(OptionsPageTest, EveryKindOfChangeEnablesSaveWhichWritesAndDisablesItself) {
  struct Change {
    const char* what;
    std::function<void(P&)> make;
  } changes[] = {
      {"typing a size", [](P& p) { p.Type(P::kSegmentationSize, "2048"); }},
      {"typing a log path", [](P& p) { p.Type(P::kLogPath, "/tmp/logs"); }},
      {"a check box", [](P& p) { p.Click(P::kSkipPictures); }},
      {"a sort radio button", [](P& p) { p.Click(P::kSortAlways); }},
      {"a segmentation radio button", [](P& p) { p.Click(P::kFixedSegmentationOff); }},
  };
  // The size and path edits take typing only while enabled.
  Key().WriteDWord("FixedSegmentation", 1);
  Key().WriteDWord("FixedLogPath", 1);
  ShowOptions();
  // Each round relies on the save of the round before it, which leaves the button disabled;
  // without that the next change could not be seen to enable it.
  for (const Change& c : changes) {
    ASSERT_FALSE(Enabled(P::kSave)) << c.what;
    c.make(page_);
    EXPECT_TRUE(Enabled(P::kSave)) << c.what;
    page_.Click(P::kSave);
    EXPECT_FALSE(Enabled(P::kSave)) << c.what;
  }
  // Pressing other buttons is no change.
  page_.Click(P::kChooseLogFolder);
  EXPECT_FALSE(Enabled(P::kSave));

  CRegistryKey key = Key();
  // No change above touches the log switch. The 1 is the default taken at loading, not the 0 of
  // the constructor.
  EXPECT_EQ(1u, key.ReadDWord("ProduceLog", 0));
  EXPECT_EQ(1u, key.ReadDWord("FixedLogPath", 0));
  EXPECT_EQ(1u, key.ReadDWord("SkipPictures", 0));
  // The fallback 7 tells a stored 0 from a missing value; the other numbers are read with fallback
  // 0 because none of them is expected to be 0.
  EXPECT_EQ(0u, key.ReadDWord("FixedSegmentation", 7));
  EXPECT_EQ(2048u, key.ReadDWord("SegmentationSize", 0));
  EXPECT_EQ(2u, key.ReadDWord("SortType", 0));
  EXPECT_EQ("/tmp/logs", key.ReadString("LogPath", ""));
  auto raw = cv::reg::Key::Open(cv::reg::Root::LocalMachine, P::kRegistryKey, false);
  ASSERT_NE(nullptr, raw);
  EXPECT_FALSE(raw->Get("LastImportFile").has_value()) << "not the page's";
}

TEST_F(OptionsPageTest, ASizeOutside16To8000IsNotTaken) {
  ShowOptions();
  page_.Click(P::kFixedSegmentationOn);
  // Both limits belong to the range and blanks around a number are ignored. A number followed by
  // letters is refused whole, not read as 12.
  struct Case {
    const char* text;
    bool taken;
    DWORD size;
  } cases[] = {{"15", false, 1024}, {"8001", false, 1024}, {"", false, 1024},   {"12ab", false, 1024},
               {"-20", false, 1024}, {"16", true, 16},    {"8000", true, 8000}, {" 300 ", true, 300}};
  for (const Case& c : cases) {
    // An accepted case changes both the field and the registry, so both go back to 1024, the value
    // a refused case must leave in place.
    page_.segmentationSize = 1024;
    Key().WriteDWord("SegmentationSize", 1024);
    page_.Type(P::kSegmentationSize, c.text);
    page_.Click(P::kSave);
    EXPECT_EQ(c.size, page_.segmentationSize) << c.text;
    EXPECT_EQ(!c.taken, Enabled(P::kSave)) << "save stays offered for a refused value: " << c.text;
    EXPECT_EQ(c.size, Stored("SegmentationSize")) << c.text;
  }
}

TEST_F(OptionsPageTest, HidingTakesTheControlsWithoutSaving) {
  ShowOptions();
  page_.Click(P::kFixedSegmentationOn);
  page_.Type(P::kSegmentationSize, "4000");
  page_.Click(P::kSortAlways);
  page_.Click(P::kSkipPictures);
  EXPECT_EQ(0u, page_.fixedSegmentation) << "not before the page is hidden";
  ShowOther();
  uint32_t size = 0;
  ASSERT_TRUE(page_.GetFixedSegmentation(size));
  EXPECT_EQ(4000u, size);
  EXPECT_TRUE(page_.ConfirmSort(5));
  EXPECT_TRUE(page_.SkipPictures());
  // The test writes nothing to the registry itself: 3 and 0 are the defaults the first showing
  // stored, while the page already holds the new choices.
  EXPECT_EQ(3u, Stored("SortType")) << "nothing saved";
  EXPECT_EQ(0u, Stored("SkipPictures"));
  EXPECT_TRUE(Enabled(P::kSave));

  // Hidden with a refused size: the page keeps the last size it took.
  ShowOptions();
  page_.Type(P::kSegmentationSize, "9");
  page_.Click(P::kSortNever);
  ShowOther();
  EXPECT_EQ(4000u, page_.segmentationSize);
  // kSortNever would give 1. The 2 is still kSortAlways from the first hiding: a refused size
  // keeps the sort choice made along with it from being taken as well.
  EXPECT_EQ(2u, page_.sortType);
}

TEST_F(OptionsPageTest, TheFolderBrowserFillsTheLogPath) {
  Key().WriteDWord("FixedLogPath", 1);
  Key().WriteString("LogPath", "/start");
  std::vector<std::string> asked;
  std::string answer;
  // Captured by reference, so setting answer later changes what the browser does: empty means
  // cancelled, other text is the folder chosen. The folder argument arrives holding the current
  // path and is recorded before it is overwritten.
  page_.SetFolderBrowser([&](const std::string& title, std::string& folder) {
    asked.push_back(title + " @" + folder);
    if (answer.empty()) return false;
    folder = answer;
    return true;
  });
  ShowOptions();
  page_.Click(P::kChooseLogFolder);  // cancelled
  EXPECT_EQ("/start", page_.Controls().GetText(P::kLogPath));
  EXPECT_FALSE(Enabled(P::kSave));
  answer = "/chosen";
  page_.Click(P::kChooseLogFolder);
  EXPECT_EQ("/chosen", page_.Controls().GetText(P::kLogPath));
  EXPECT_TRUE(Enabled(P::kSave));
  // The second question starts at /start again because the cancelled one left the edit alone.
  EXPECT_EQ((std::vector<std::string>{"Select A Starting Directory @/start", "Select A Starting Directory @/start"}),
            asked);
}

TEST(CompileSourcePageTest, TheOutputLogComesWithTheFirstShowingAndTheChooserFillsTheSource) {
  CCompileSourcePage page;
  std::vector<std::string> filters;
  std::string chosen;
  page.SetFileChooser([&](std::string_view filter, std::string& path) {
    filters.emplace_back(filter);
    if (chosen.empty()) return false;
    path = chosen;
    return true;
  });
  // With no output window yet the line is dropped, not kept for later: the log has no lines after
  // the first showing.
  page.AddOutputLine("before any window");
  EXPECT_EQ(nullptr, page.GetOutput());
  page.Click(CCompileSourcePage::kChooseSource);
  EXPECT_TRUE(filters.empty()) << "no window, no button";

  uictl::CPageTabCtrl tabs(nullptr);
  tabs.AddPage(&page, false, nullptr);
  tabs.Select(0);
  ASSERT_NE(nullptr, page.GetOutput());
  EXPECT_EQ("Output", page.GetOutputTitle());
  EXPECT_EQ(0, page.GetOutput()->GetLineCount());
  page.AddOutputLine("Compiling news.txt");
  // The literal is split because a hex escape takes every hex digit that follows it: unsplit, the
  // 4 and the E of Error would join the 03. Only the line count is checked for this line.
  page.AddOutputLine("\x03" "4Error 07,00");
  ASSERT_EQ(2, page.GetOutput()->GetLineCount());
  EXPECT_EQ("Compiling news.txt", page.GetOutput()->GetLine(0));

  page.Click(CCompileSourcePage::kChooseSource);
  EXPECT_EQ("", page.GetSourceFile());
  chosen = "/home/u/books/news.txt";
  page.Click(CCompileSourcePage::kChooseSource);
  EXPECT_EQ(chosen, page.GetSourceFile());
  // Two, not three: the click before the window existed never reached the chooser.
  ASSERT_EQ(2u, filters.size());
  EXPECT_EQ("Text Files (*.txt)|*.txt| Bv2 Files (*.bv)|*.bv|", filters[0]);
}

}  // namespace
}  // namespace cv::bookc
