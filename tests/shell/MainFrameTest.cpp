// The main frame without a display: page set-up order, start-up, timers, shut-down, window zones, keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/RegistryKey.h"
#include "shell/view/FrameMessages.h"
#include "shell/frame/MainFrame.h"
#include "shell/services/ProgramState.h"
#include "shell/services/SplashDecision.h"
#include "tests/shell/MainFrameTestSupport.h"

using cv::store::CArticleStore;
using cv::store::kSettingsKeyPath;
using cv::update::IPalmDeletions;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using pagehost::FakePageHost;
using test::FrameRoots;
using test::RecordingWindow;
using test::TestFrame;

std::vector<std::string> From(const std::vector<std::string>& trace, const std::string& first) {
  auto it = std::find(trace.begin(), trace.end(), first);
  return std::vector<std::string>(it, trace.end());
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Records the device-sync thread's runs and what the flag said when each run began.
class RecordingDeviceTransfer : public IDeviceTransfer {
 public:
  std::atomic<int> runs{0};
  std::atomic<int> blockMs{0};
  bool StartConnectionWatcher(MessageTarget*) override { return false; }
  void RunDeviceSync(CArticleStore&, const std::atomic<bool>&) override {
    ++runs;
    if (blockMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(blockMs.load()));
  }
  bool IsConnectionOpen() override { return false; }
  bool PalmInit() override { return false; }
  void InstallPalmClient(MessageTarget*, BOOL) override { ++palmInstalls; }
  void ConfigurePalm() override {}
  IPalmDeletions* PalmDeletions() override { return AbsentDeviceTransfer()->PalmDeletions(); }
  int palmInstalls = 0;
};

class MainFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::DefineMainPage(page_);
    // No automatic purge or update unless a test asks for one.
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    key.WriteDWord("purgeVal", 0);
    key.WriteDWord("AutoUpdate", 0);
    key.WriteDWord("SavedVersionMinor", 26);
  }
  void Make() {
    FrameServices services = FrameServices::Absent();
    services.deviceTransfer = device_;
    frame_ = std::make_unique<TestFrame>(&page_, &window_, services);
  }
  // Creates the frame and delivers the page's load, as the browser would.
  void CreateAndLoad() {
    Make();
    ASSERT_EQ(frame_->OnCreate(), 0);
    page_.ClearTrace();
    frame_->OnPageLoaded(frame_->Page(), kMainPageUrl);
  }

  FrameRoots roots_;
  FakePageHost page_;
  RecordingWindow window_;
  std::shared_ptr<RecordingDeviceTransfer> device_ = std::make_shared<RecordingDeviceTransfer>();
  std::unique_ptr<TestFrame> frame_;
};

TEST_F(MainFrameTest, PageSetUpRunsInItsOrderAndShowsTheWindow) {
  CreateAndLoad();
  std::vector<std::string> expected = {
      "call SetSubjectListWidth(\"200\")",
      "connect surface SubjectList",
      "connect keyup QuickFindEdit",
      "connect surface IDCategoryList",
  };
  const char* tabs[] = {"Author", "News Source", "Primary Category", "Secondary Category", "Region", "Date", "Year"};
  for (int i = 0; i < 7; ++i)
    expected.push_back("call BV3GUIMaster_AddCatItem(\"" + std::to_string(i) + "\", \"" + tabs[i] + "\")");
  expected.push_back("connect click IDButtonAll");
  expected.push_back("connect keyup CatQuickFindEdit");
  for (size_t i = 1; i < kClickSinkIds.size(); ++i) expected.push_back(std::string("connect click ") + kClickSinkIds[i]);
  const auto& trace = page_.Trace();
  ASSERT_GE(trace.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(trace.begin(), trace.begin() + static_cast<long>(expected.size())), expected);
  EXPECT_TRUE(window_.visible);
  EXPECT_TRUE(Has(frame_->StartupTrace(), "sinks 24/24 click 2/2 keyup"));
  EXPECT_TRUE(Has(frame_->StartupTrace(), "page set up"));
}

TEST_F(MainFrameTest, AMissingElementLeavesItsSinkUnconnectedAndStartUpGoesOn) {
  page_ = FakePageHost();
  for (const char* id : kClickSinkIds)
    if (std::string(id) != "IDSearch") page_.AddElement(id);
  page_.AddElement("QuickFindEdit");  // no "CatQuickFindEdit"
  page_.AddElement("SubjectList");
  page_.AddElement("IDCategoryList");
  CreateAndLoad();
  EXPECT_TRUE(Has(frame_->StartupTrace(), "sinks 23/24 click 1/2 keyup"));
  EXPECT_TRUE(Has(frame_->StartupTrace(), "page set up"));
  EXPECT_TRUE(window_.visible);
  // The start-up tasks still follow: the continued start-up sets the timers.
  cv::PumpWaitingMessages();
  cv::PumpWaitingMessages();
  EXPECT_EQ(frame_->timers.count(kTimerAutoUpdate), 1u);
}

TEST_F(MainFrameTest, APageThatIsNotTheMainPageNeedsNoSetUp) {
  Make();
  ASSERT_EQ(frame_->OnCreate(), 0);
  page_.ClearTrace();
  frame_->OnPageLoaded(frame_->Page(), "res://CVNewUI.exe/About.htm");
  CMyHtmlCtrl other;
  frame_->OnPageLoaded(&other, kMainPageUrl);
  EXPECT_TRUE(page_.Trace().empty());
  EXPECT_FALSE(window_.visible);
}

// ContinueStartup by the stored settings version and pending folder.
TEST_F(MainFrameTest, ContinueStartupByStoredVersion) {
  struct Case {
    const char* name;
    int minor;  // -1: not stored
    const char* pending;
    bool updateAtOnce, firstRun, folderTimer;
  } cases[] = {
      {"fresh", -1, "None", true, true, false},
      {"old 24", 24, "None", true, true, false},
      {"old 25", 25, "/somewhere", false, true, false},
      {"current", 26, "None", false, false, false},
      {"current, pending folder", 26, "/new/articles", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameRoots roots;
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    key.WriteDWord("purgeVal", 0);
    key.WriteDWord("AutoUpdate", 0);
    key.WriteDWord("Timout", 15);
    if (c.minor >= 0) key.WriteDWord("SavedVersionMinor", static_cast<DWORD>(c.minor));
    key.WriteString("ArticlesFolderPending", c.pending);
    auto device = std::make_shared<RecordingDeviceTransfer>();
    FrameServices services = FrameServices::Absent();
    services.deviceTransfer = device;
    TestFrame frame(&page_, &window_, services);
    ASSERT_EQ(frame.OnCreate(), 0);
    frame.ContinueStartup();

    EXPECT_EQ(Has(frame.StartupTrace(), "update at once"), c.updateAtOnce);
    EXPECT_EQ(Has(frame.StartupTrace(), "first run"), c.firstRun);
    EXPECT_EQ(device->palmInstalls, c.firstRun ? 1 : 0);
    EXPECT_EQ(key.ReadDWord("fstime", 0), c.firstRun ? 1u : 0u);
    EXPECT_EQ(key.ReadString("ArticlesFolderPending", "?"), "None");
    EXPECT_EQ(frame.timers.count(kTimerFolderMove), c.folderTimer ? 1u : 0u);
    EXPECT_EQ(key.ReadDWord("SavedVersionMajor", 0), 1u);
    EXPECT_EQ(key.ReadDWord("SavedVersionMinor", 0), 26u);
    // The timers: Timout 15 minutes, the indicator, the idle timer.
    EXPECT_EQ(frame.timers[kTimerAutoUpdate], 900000u);
    EXPECT_EQ(frame.timers[kTimerIndicator], 1000u);
    EXPECT_EQ(frame.timers[kTimerIdle], 1500000u);
    EXPECT_TRUE(frame.DeviceSync().IsStarted());
  }
}

// The stored interval is used as stored, also one the preferences do not offer (45); only 0 and
// intervals beyond a week (which would overflow the milliseconds first at 71583) read as 30.
TEST_F(MainFrameTest, UpdateTimerPeriodIsTheStoredIntervalWithinItsBounds) {
  struct Case {
    DWORD stored;
    UINT ms;
  } cases[] = {{15, 900000},        {30, 1800000},   {60, 3600000},   {120, 7200000},    {360, 21600000},
               {45, 2700000},       {1, 60000},      {10080, 604800000}, {0, 1800000}, {10081, 1800000},
               {71583, 1800000},    {0xFFFFFFFF, 1800000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("Timout", c.stored);
    TestFrame frame(&page_, &window_);
    ASSERT_EQ(frame.OnCreate(), 0);
    frame.ContinueStartup();
    EXPECT_EQ(frame.timers[kTimerAutoUpdate], c.ms);
  }
}

TEST_F(MainFrameTest, NoTimersOrThreadOnceTheProgramIsExiting) {
  Make();
  ASSERT_EQ(frame_->OnCreate(), 0);
  Program().exiting = true;
  frame_->ContinueStartup();
  EXPECT_EQ(frame_->timers.count(kTimerAutoUpdate), 0u);
  EXPECT_FALSE(frame_->DeviceSync().IsStarted());
}

TEST_F(MainFrameTest, TheFolderMoveTimerFiresOnceAndAFailedMoveKeepsTheOldFolder) {
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("ArticlesFolderPending", "/elsewhere");
  Make();
  ASSERT_EQ(frame_->OnCreate(), 0);
  const fs::path before = frame_->ArticlesFolder();
  frame_->ContinueStartup();
  frame_->OnTimer(kTimerFolderMove);
  EXPECT_TRUE(Has(frame_->timerLog, "kill 156"));
  EXPECT_TRUE(Has(frame_->StartupTrace(), "folder not moved"));  // no mover plugged in
  EXPECT_EQ(frame_->ArticlesFolder(), before);
  EXPECT_FALSE(frame_->UpdateHost().IsUpdatesBlocked());
}

// A mover that makes the new folder and reports the move done.
class MakingMover final : public IArticlesFolderMover {
 public:
  int Move(const fs::path&, const fs::path& to) override { return fs::create_directories(to) ? 1 : 0; }
};

TEST_F(MainFrameTest, AfterAMoveTheNewsStandIsWrittenInTheNewFolder) {
  const fs::path moved = roots_.Articles().parent_path() / "moved";
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("ArticlesFolderPending", moved.string());
  FrameServices services = FrameServices::Absent();
  services.deviceTransfer = device_;
  services.folderMover = std::make_shared<MakingMover>();
  frame_ = std::make_unique<TestFrame>(&page_, &window_, services);
  ASSERT_EQ(frame_->OnCreate(), 0);
  frame_->ContinueStartup();
  frame_->OnTimer(kTimerFolderMove);
  ASSERT_TRUE(Has(frame_->StartupTrace(), "folder moved"));
  EXPECT_EQ(frame_->ArticlesFolder(), moved);
  frame_->OnHomePageEvent(5, nullptr);
  EXPECT_TRUE(fs::is_regular_file(moved / "newHome.html"));
}

TEST_F(MainFrameTest, ShutDownStopsTheDeviceSyncThreadBeforeTheIndexIsSaved) {
  CreateAndLoad();
  frame_->ContinueStartup();
  frame_->DeviceSync().Wake();
  for (int i = 0; i < 200 && device_->runs == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(device_->runs, 1);

  frame_->SaveAndClose();
  const std::vector<std::string> order = {"scripts saved", "exiting", "device sync joined", "settings saved",
                                          "index saved", "destroyed"};
  EXPECT_EQ(From(frame_->StartupTrace(), "scripts saved"), order);
  EXPECT_EQ(device_->runs, 1) << "the wake-up at shut-down ends the thread without a run";
  EXPECT_TRUE(window_.destroyed);
  EXPECT_TRUE(fs::exists(roots_.Articles() / "urlData.dat"));
  EXPECT_EQ(CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadDWord("articleListWidth", 0), 240u)
      << "the list width is read back from the page";
}

// Files that cannot be written at exit (or at the session's end) are said to be unsaved, never
// saved; the articles stay in their folder, where the next update takes them back in.
TEST_F(MainFrameTest, FilesThatCannotBeSavedAtExitAreNotReportedSaved) {
  CreateAndLoad();
  frame_->ContinueStartup();
  for (const fs::path& file : {roots_.Articles() / "urlData.dat", roots_.Articles() / "aml" / "SCRIPTDATA.dat"}) {
    fs::remove_all(file);
    fs::create_directories(file / "in the way");
  }
  frame_->OnQueryEndSession();
  EXPECT_TRUE(Has(frame_->StartupTrace(), "session end not saved"));
  EXPECT_FALSE(Has(frame_->StartupTrace(), "session end saved"));
  frame_->SaveAndClose();
  for (const char* line : {"scripts not saved", "index not saved", "destroyed"})
    EXPECT_TRUE(Has(frame_->StartupTrace(), line)) << line;
  for (const char* line : {"scripts saved", "index saved"}) EXPECT_FALSE(Has(frame_->StartupTrace(), line)) << line;
}

TEST_F(MainFrameTest, ShutDownWaitsForTheDeviceSyncThreadOnlyABoundedTime) {
  CreateAndLoad();
  frame_->SetSyncWait(std::chrono::milliseconds(50));
  frame_->ContinueStartup();
  device_->blockMs = 1500;
  frame_->DeviceSync().Wake();
  for (int i = 0; i < 200 && device_->runs == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  const auto start = std::chrono::steady_clock::now();
  frame_->SaveAndClose();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  EXPECT_TRUE(Has(frame_->StartupTrace(), "device sync not joined"));
  EXPECT_TRUE(Has(frame_->StartupTrace(), "index saved"));
  frame_.reset();
  std::this_thread::sleep_for(std::chrono::milliseconds(1600));  // the left thread ends by itself
}

TEST_F(MainFrameTest, ThePendingStartUpPurgeHoldsTheCloseBackUntilThePageFailsToLoad) {
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("purgeVal", 2);
  Make();
  ASSERT_EQ(frame_->OnCreate(), 0);
  frame_->SaveAndClose();
  EXPECT_TRUE(Has(frame_->StartupTrace(), "close refused"));
  EXPECT_FALSE(window_.destroyed);
  frame_->OnPageLoadFailed();
  EXPECT_TRUE(window_.visible) << "the window shows so that it can be closed";
  frame_->SaveAndClose();
  EXPECT_TRUE(window_.destroyed);
}

TEST_F(MainFrameTest, SessionEndSavesTheIndexAndScriptsAndLeavesTheWindowOpen) {
  CreateAndLoad();
  EXPECT_TRUE(frame_->OnQueryEndSession());
  EXPECT_TRUE(fs::exists(roots_.Articles() / "urlData.dat"));
  EXPECT_FALSE(window_.destroyed);
  EXPECT_FALSE(Program().exiting.load());
}

// A book compiler whose export meets the window's close, as the main loop pumped between its steps
// would deliver it.
class ClosingBookCompiler final : public IBookCompiler {
 public:
  std::function<void()> duringExport;
  int compiles = 0;
  int stops = 0;
  BOOL ExportAllArticles(const fs::path&, int) override {
    if (duringExport) duringExport();
    return TRUE;
  }
  BOOL CompileExport(const std::string&) override { return ++compiles, TRUE; }
  BOOL CompileArchive(const std::string&, const std::string&) override { return FALSE; }
  void StopCompile() override { ++stops; }
};

TEST_F(MainFrameTest, ACompileInProgressIsAskedToStopBeforeTheClose) {
  auto compiler = std::make_shared<ClosingBookCompiler>();
  FrameServices services = FrameServices::Absent();
  services.deviceTransfer = device_;
  services.bookCompiler = compiler;
  frame_ = std::make_unique<TestFrame>(&page_, &window_, services);
  ASSERT_EQ(frame_->OnCreate(), 0);
  frame_->OnPageLoaded(frame_->Page(), kMainPageUrl);
  compiler->duringExport = [this] {
    EXPECT_TRUE(frame_->BookExport().IsCompileRunning());
    frame_->SaveAndClose();
  };
  frame_->BookExport().CompileBv3Book();
  EXPECT_FALSE(window_.destroyed);
  EXPECT_EQ(compiler->stops, 1);
  EXPECT_EQ(compiler->compiles, 0) << "the close during the export stops the compile before it starts";
  EXPECT_FALSE(frame_->BookExport().IsCompileRunning());
  frame_->SaveAndClose();
  EXPECT_TRUE(window_.destroyed);
}

// ---- the caption-less window ----

TEST(HitTestFrameEdge, ZonesInTheirOrder) {
  const CvRect r{100, 50, 900, 650};  // 800 x 600
  struct Case {
    int x, y, zone;
  } cases[] = {
      {899, 649, kEdgeBottomRight}, {888, 638, kEdgeBottomRight},  // the 12 x 12 corner
      {887, 649, kEdgeBottom},      {899, 637, kEdgeRight},         // just outside the corner
      {111, 300, kEdgeLeft},        {112, 300, kEdgeNone},          // the left strip is 12 wide
      {100, 55, kEdgeLeft},                                          // left beats the top strip
      {899, 300, kEdgeRight},       {888, 55, kEdgeRight},          // right beats the top strip
      {400, 50, kEdgeMove},         {400, 69, kEdgeMove},           // the top strip is 20 high
      {400, 70, kEdgeNone},         {799, 60, kEdgeMove},           // ...without its rightmost 100
      {800, 60, kEdgeNone},         {850, 60, kEdgeNone},
      {400, 649, kEdgeBottom},      {400, 638, kEdgeBottom},        {400, 637, kEdgeNone},
      {99, 300, kEdgeNone},         {400, 650, kEdgeNone},          // outside the window
  };
  for (const Case& c : cases)
    EXPECT_EQ(CMainFrame::HitTestFrameEdge(r, c.x, c.y), c.zone) << c.x << "," << c.y;
}

TEST_F(MainFrameTest, TheTopStripMovesADoubleClickMaximisesAndMaximisedNothingDrags) {
  CreateAndLoad();
  window_.rect = {100, 50, 900, 650};
  const size_t before = window_.calls.size();
  EXPECT_TRUE(frame_->OnMouseEvent({FrameMouseEvent::ButtonDown, 1, 400, 60, 0}));
  EXPECT_TRUE(frame_->OnMouseEvent({FrameMouseEvent::Move, 1, 401, 61, 0}));
  EXPECT_EQ(window_.calls.size(), before) << "the move waits for the mouse to move";
  EXPECT_TRUE(frame_->OnMouseEvent({FrameMouseEvent::Move, 1, 410, 70, 0}));
  EXPECT_EQ(window_.calls.back(), "drag 0 400,60") << "from the point of the press";
  frame_->OnMouseEvent({FrameMouseEvent::ButtonUp, 1, 420, 80, 0});  // the window manager's by now
  EXPECT_TRUE(frame_->OnMouseEvent({FrameMouseEvent::ButtonDown, 1, 899, 649, 0}));
  EXPECT_EQ(window_.calls.back(), "drag 4 899,649");
  frame_->OnMouseEvent({FrameMouseEvent::ButtonUp, 1, 899, 649, 0});
  EXPECT_FALSE(frame_->OnMouseEvent({FrameMouseEvent::ButtonDown, 1, 400, 300, 0})) << "the page keeps its clicks";
  EXPECT_FALSE(frame_->OnMouseEvent({FrameMouseEvent::ButtonDown, 3, 400, 60, 0})) << "only the left button";
  EXPECT_FALSE(frame_->OnMouseEvent({FrameMouseEvent::DoubleClick, 1, 850, 60, 0})) << "the close bar's corner";
  EXPECT_FALSE(window_.maximized);

  EXPECT_TRUE(frame_->OnMouseEvent({FrameMouseEvent::DoubleClick, 1, 400, 60, 0}));
  EXPECT_TRUE(window_.maximized);
  const size_t calls = window_.calls.size();
  EXPECT_FALSE(frame_->OnMouseEvent({FrameMouseEvent::ButtonDown, 1, 400, 60, 0}));
  EXPECT_EQ(window_.calls.size(), calls) << "no drag while maximised";
  EXPECT_TRUE(frame_->OnMouseEvent({FrameMouseEvent::DoubleClick, 1, 400, 60, 0}));
  EXPECT_FALSE(window_.maximized);
}

TEST_F(MainFrameTest, F11TogglesFullScreenAndBackToTheSavedRectangle) {
  CreateAndLoad();
  window_.rect = {10, 20, 810, 620};
  page_.ClearTrace();
  EXPECT_TRUE(frame_->OnKeyDown(VK_F11));
  EXPECT_TRUE(frame_->IsFullScreen());
  EXPECT_TRUE(window_.fullScreen);
  window_.rect = window_.DesktopRect();
  EXPECT_TRUE(frame_->OnKeyDown(VK_F11));
  EXPECT_FALSE(frame_->IsFullScreen());
  EXPECT_EQ(window_.rect, (CvRect{10, 20, 810, 620}));
  EXPECT_EQ(page_.Trace(), (std::vector<std::string>{"call CV_MakeFullScreen(\"true\")",
                                                      "call CV_MakeFullScreen(\"false\")"}));
}

// Typing goes to the quick find; a blank 7 seconds or more after the last key shows the next article.
TEST_F(MainFrameTest, KeyRoutingWithAClock) {
  CreateAndLoad();
  std::time_t now = 1000;
  frame_->SetClock([&] { return now; });
  struct Step {
    std::time_t at;
    uint32_t ch;
    const char* call;  // the page call it makes, "" for none
  } steps[] = {
      {1000, ' ', "call CV_ResetFocusOnQF()"},     // nothing typed yet: next article
      {1001, 'a', "call CV_SetFocusOnQF(\"a\")"},
      {1007, ' ', "call CV_SetFocusOnQF(\" \")"},  // 6 seconds later: part of the text
      {1014, ' ', "call CV_ResetFocusOnQF()"},     // 7 seconds later: next article
      {1015, 0x00E9, "call CV_SetFocusOnQF(\"\xC3\xA9\")"},
      {1016, 0x1B, ""},                            // control characters are not typing
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.call);
    now = s.at;
    page_.ClearTrace();
    EXPECT_FALSE(frame_->OnChar(s.ch)) << "the key still goes to the page";
    if (*s.call == '\0')
      EXPECT_TRUE(page_.Trace().empty());
    else
      EXPECT_EQ(page_.Trace(), std::vector<std::string>{s.call});
  }
}

TEST_F(MainFrameTest, FunctionKeysPostTheirMessages) {
  CreateAndLoad();
  std::vector<std::string> posted;
  for (UINT msg : {WM_POST_ARTICLE_TEXT, WM_TEXT_SIZE_STEP})
    frame_->HandleMessage(msg, [&posted, msg](WPARAM w, LPARAM) {
      posted.push_back(std::string(FrameMessageName(msg)) + " " + std::to_string(w));
      return LRESULT{0};
    });
  EXPECT_TRUE(frame_->OnKeyDown(VK_F1));
  EXPECT_TRUE(frame_->OnKeyDown(VK_F9));
  EXPECT_TRUE(frame_->OnKeyDown(VK_F10));       // the home page shows: no size step
  EXPECT_TRUE(frame_->OnKeyDown(VK_SUBTRACT));
  EXPECT_FALSE(frame_->OnKeyDown(0x41));
  cv::PumpWaitingMessages();
  EXPECT_EQ(posted, std::vector<std::string>{"WM_POST_ARTICLE_TEXT 1"});
}

// ---- splash ----

TEST(SplashDecision, WhenTheSplashShows) {
  struct Case {
    std::vector<std::string> args;
    const char* pending;
    unsigned flags;
    bool shows;
  } cases[] = {
      {{}, "None", kSplashCloseOnInput, true},
      {{"/nologo"}, "None", 1, false},
      {{"-nologo"}, "None", 1, false},
      {{"\\min", "-nologo"}, "None", 1, false},
      {{"/NOLOGO"}, "None", 1, true},  // exact case
      {{"nologo"}, "None", 1, true},   // a plain parameter is no switch
      {{}, "/new/folder", 1, false},   // a folder move is due
      {{"/nologo"}, "/new/folder", kSplashSkipChecks, true},
      // Started by another program: nobody to see it, whatever the flags.
      {{"/Embedding"}, "None", 1, false},
      {{"-automation"}, "None", 1, false},
      {{"/Embedding"}, "None", kSplashSkipChecks, false},
      {{"/p", "list.txt"}, "None", 1, true},  // a second start that prints shows it
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ShouldShowSplash(c.args, c.pending, c.flags), c.shows)
        << (c.args.empty() ? "" : c.args[0]) << " " << c.pending << " " << c.flags;
  }
  EXPECT_EQ(OnSplashTimer(false, kSplashCloseOnInput), SplashTick::WaitForMainWindow);
  EXPECT_EQ(OnSplashTimer(true, kSplashCloseOnInput), SplashTick::Close);
  EXPECT_EQ(OnSplashTimer(false, kSplashNoWaitForMain), SplashTick::Close);
}

}  // namespace
}  // namespace cv::shell
