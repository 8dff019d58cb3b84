// The main frame without a display: page set-up order, start-up, timers, shut-down, window zones, keys.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/event.h"
#include "shell/view/FrameMessages.h"
#include "shell/frame/MainFrame.h"
#include "shell/services/ProgramState.h"
#include "shell/services/SplashDecision.h"
#include "shell/view/PageResources.h"
#include "store/BigLog.h"
#include "shell/view/TrayMenu.h"
#include "tests/shell/MainFrameTestSupport.h"
#include "tests/store/StoreFixtures.h"

using cv::store::CArticleStore;
using cv::store::kSettingsKeyPath;
using cv::update::IPalmDeletions;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
constexpr std::chrono::minutes kGuard{1};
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
  // A run that goes on until it is told to stop, then takes one more step on the store.
  std::atomic<bool> untilStopped{false};
  std::atomic<bool> finished{false};
  bool StartConnectionWatcher(MessageTarget*) override { return false; }
  void RunDeviceSync(CArticleStore& store, const std::atomic<bool>& stop) override {
    ++runs;
    if (!untilStopped) return;
    while (!stop.load()) std::this_thread::yield();
    for (int i = 0; i < 1000; ++i) {
      auto lock = store.Lock();
      (void)store.GetArticleCount();
    }
    finished = true;
  }
  bool IsConnectionOpen() override { return false; }
  bool PalmInit() override { return false; }
  void InstallPalmClient(MessageTarget*, BOOL) override { ++palmInstalls; }
  void ConfigurePalm() override {}
  IPalmDeletions* PalmDeletions() override {
    return heldPalmStep ? &heldPalm : AbsentDeviceTransfer()->PalmDeletions();
  }
  int palmInstalls = 0;

  // The update's first step (the Palm deletions), held until the test lets it go: the update
  // runs meanwhile. It records the articles folder it was given.
  struct HeldPalmStep final : IPalmDeletions {
    cv::Event entered{true, false};
    cv::Event release{true, false};
    fs::path folder;
    std::vector<uint32_t> OpenAndTakeDeleted(const fs::path& articlesFolder) override {
      folder = articlesFolder;
      entered.Set();
      release.Wait();
      return {};
    }
    void Close() override {}
  } heldPalm;
  bool heldPalmStep = false;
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
  EXPECT_TRUE(Has(frame_->StartupTrace(), "sinks 25/25 click 2/2 keyup"));
  EXPECT_TRUE(Has(frame_->StartupTrace(), "page set up"));
}

// A left click on the tray icon, or Restore in its menu, brings a window that is shown but lies
// behind others to the front: the window is presented, not left where it is.
TEST_F(MainFrameTest, TheTraysRestoreBringsAShownWindowToTheFront) {
  CreateAndLoad();
  ASSERT_TRUE(window_.visible);
  ASSERT_FALSE(frame_->IsInTray());
  window_.calls.clear();
  frame_->OnTrayCommand(kTrayRestore);
  EXPECT_EQ(window_.calls, std::vector<std::string>{"present"});
}

TEST_F(MainFrameTest, AMissingElementLeavesItsSinkUnconnectedAndStartUpGoesOn) {
  page_ = FakePageHost();
  for (const char* id : kClickSinkIds)
    if (std::string(id) != "IDSearch") page_.AddElement(id);
  page_.AddElement("QuickFindEdit");  // no "CatQuickFindEdit"
  page_.AddElement("SubjectList");
  page_.AddElement("IDCategoryList");
  CreateAndLoad();
  EXPECT_TRUE(Has(frame_->StartupTrace(), "sinks 24/25 click 1/2 keyup"));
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

// Help > Manual shows "faq.htm" of the articles folder: every start puts this version's manual
// there unless the copy is already this version's, which is left as it is.
TEST_F(MainFrameTest, EachStartLeavesThisVersionsManualInTheArticlesFolder) {
  const auto manual = LoadPageResource("res://CVNewUI.exe/Manual.htm", {});
  ASSERT_TRUE(manual.has_value());
  ASSERT_NE(manual->data.find("<h1>Corvane Manual</h1>"), std::string::npos);
  const fs::path faq = roots_.Articles() / "faq.htm";
  const auto start = [&] {
    TestFrame frame(&page_, &window_);
    ASSERT_EQ(frame.OnCreate(), 0);
    frame.ContinueStartup();
  };
  struct stat before {};
  std::error_code ec;
  fs::remove_all(roots_.Articles(), ec);  // a first start: not even the folder is there yet
  for (const char* present : {"", "<html><p>An older version's manual</p></html>"}) {
    SCOPED_TRACE(present);
    fs::remove(faq, ec);
    if (*present != '\0') test::WriteAll(faq, present);
    start();
    EXPECT_EQ(test::ReadAll(faq), manual->data);
  }
  ASSERT_EQ(::stat(faq.c_str(), &before), 0);
  start();
  struct stat after {};
  ASSERT_EQ(::stat(faq.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "a current copy is not written again";
  EXPECT_EQ(test::ReadAll(faq), manual->data);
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
  int moves = 0;
  int Move(const fs::path&, const fs::path& to) override { return ++moves, fs::create_directories(to) ? 1 : 0; }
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
  // The window's hold on the folder went with it.
  store::CArticlesFolderLock tool;
  EXPECT_EQ(tool.TryAcquire(moved), store::CArticlesFolderLock::Result::kBusy);
  EXPECT_EQ(tool.TryAcquire(roots_.Articles()), store::CArticlesFolderLock::Result::kAcquired);
  tool.Release();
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
// saved. The user's close tells it in the page and leaves the window open with what it holds (the
// read mark made before), so that the next close saves it once the cause is gone; a close that
// cannot wait (a session's or a service manager's end) goes on and says it in the big log.
TEST_F(MainFrameTest, AnIndexThatCannotBeSavedAtExitIsToldAndKeptForTheNextClose) {
  for (const BOOL ask : {TRUE, FALSE}) {
    SCOPED_TRACE(ask ? "the user's close" : "a close that cannot wait");
    window_ = RecordingWindow();
    CreateAndLoad();
    frame_->ContinueStartup();
    CArticleStore& store = *frame_->GetArticleStore();
    const std::string name = "200412300900_Wire_0000000000000000000000000000abcd.aml";
    store.AddArticle(storetest::MakeRecord(name, "Harbour reopens", 100));
    store.ClearFilters(FALSE);
    store.MarkRead(0);
    const fs::path index = roots_.Articles() / "urlData.dat";
    for (const fs::path& file : {index, roots_.Articles() / "aml" / "SCRIPTDATA.dat"}) {
      fs::remove_all(file);
      fs::create_directories(file / "in the way");
    }
    frame_->OnQueryEndSession();
    EXPECT_TRUE(Has(frame_->StartupTrace(), "session end not saved"));
    EXPECT_FALSE(Has(frame_->StartupTrace(), "session end saved"));
    const std::string log = test::ReadAll(roots_.Articles() / "logs" / "CorvaneBigLog.txt");
    EXPECT_NE(log.find("The article index could not be saved at the session's end: "), std::string::npos) << log;

    page_.ClearTrace();
    frame_->SaveAndClose(ask);
    for (const char* line : {"scripts not saved", "index not saved"})
      EXPECT_TRUE(Has(frame_->StartupTrace(), line)) << line;
    for (const char* line : {"scripts saved", "index saved"}) EXPECT_FALSE(Has(frame_->StartupTrace(), line)) << line;
    bool told = false;
    for (const std::string& call : page_.Trace())
      told = told || call.rfind("call CV_ShowMessageBox(\"Articles Not Saved\", \"The article index could not be saved: ", 0) == 0;
    if (ask == FALSE) {
      EXPECT_TRUE(window_.destroyed);
      EXPECT_FALSE(told) << "no one is there to read it";
      EXPECT_NE(test::ReadAll(roots_.Articles() / "logs" / "CorvaneBigLog.txt")
                    .find("The article index could not be saved at exit: "),
                std::string::npos);
    } else {
      EXPECT_FALSE(window_.destroyed);
      EXPECT_TRUE(told) << ::testing::PrintToString(page_.Trace());
      EXPECT_TRUE(Has(frame_->StartupTrace(), "close stopped: index not saved"));
      EXPECT_FALSE(Program().exiting.load());
      EXPECT_FALSE(frame_->IsClosingDown());
      EXPECT_TRUE(frame_->DeviceSync().IsStarted()) << "the window goes on as before";

      // The cause mended, the next close saves what the window kept.
      fs::remove_all(index);
      frame_->SaveAndClose(ask);
      EXPECT_TRUE(window_.destroyed);
      EXPECT_TRUE(Has(frame_->StartupTrace(), "index saved"));
      CArticleStore saved;
      saved.SetArticlesFolder(roots_.Articles());
      saved.LoadIndex(index);
      ASSERT_EQ(saved.GetArticleCount(), 1);
      EXPECT_EQ(saved.GetAllArticles().GetAt(0)->flags & store::kArticleUnread, 0u) << "the read mark was kept";
    }
    frame_.reset();
    Program().Reset();
    fs::remove_all(roots_.Articles());
  }
}

// A window started while a command-line tool changes the articles folder reads nothing until the
// tool has let the folder go: it says so in the page, starts no update, then reads the index the
// tool left (and saves that at its close). A window that never gets the folder (the tool outlives
// it, or another window holds it) never writes an index over the holder's.
TEST_F(MainFrameTest, AWindowReadsAndSavesTheIndexOnlyWhileItHoldsTheFolder) {
  for (const bool toolEnds : {true, false}) {
    SCOPED_TRACE(toolEnds ? "the tool ends while the window runs" : "the tool outlives the window");
    window_ = RecordingWindow();
    const fs::path articles = roots_.Articles();
    fs::create_directories(articles / "aml");
    store::CArticlesFolderLock tool;
    ASSERT_EQ(tool.TryAcquire(articles), store::CArticlesFolderLock::Result::kAcquired);
    Make();
    ASSERT_EQ(frame_->OnCreate(), 0);
    frame_->OnPageLoaded(frame_->Page(), kMainPageUrl);
    EXPECT_TRUE(Has(frame_->StartupTrace(), "articles folder in use"));
    EXPECT_FALSE(frame_->HoldsArticlesFolder());
    bool noticed = false;
    for (const std::string& call : page_.Trace())
      noticed = noticed || call.rfind("call CV_ShowNotice(\"Another Corvane program is changing the articles folder.", 0) == 0;
    EXPECT_TRUE(noticed) << ::testing::PrintToString(page_.Trace());
    frame_->OnUpdateNow();
    EXPECT_EQ(frame_->GetNewsUpdate(), nullptr) << "no update while the folder is not read";

    // The tool adds 12 articles, files and records, and saves its index.
    CArticleStore toolStore;
    toolStore.SetArticlesFolder(articles);
    for (int i = 0; i < 12; ++i) {
      char name[80];
      std::snprintf(name, sizeof name, "2004123009%02d_Wire_%032x.aml", i, i + 1);
      test::WriteAll(articles / "aml" / name, "<new>Story\r\n<catset>Source=Wire</catset>\r\n\r\nText\r\n");
      toolStore.AddArticle(storetest::MakeRecord(name, "Story " + std::to_string(i), 100 + i));
    }
    ASSERT_TRUE(toolStore.SaveIndex(articles / "urlData.dat"));
    frame_->OnTimer(kTimerIndicator);
    EXPECT_EQ(frame_->GetArticleStore()->GetArticleCount(), 0) << "read while the tool holds the folder";
    if (toolEnds) {
      tool.Release();
      frame_->OnTimer(kTimerIndicator);
      EXPECT_TRUE(Has(frame_->StartupTrace(), "articles folder locked"));
      EXPECT_TRUE(frame_->HoldsArticlesFolder());
      EXPECT_EQ(frame_->GetArticleStore()->GetArticleCount(), 12);
    }
    frame_->SaveAndClose();
    EXPECT_TRUE(window_.destroyed);
    EXPECT_TRUE(Has(frame_->StartupTrace(), toolEnds ? "index saved" : "index never read: not saved"));
    CArticleStore saved;
    saved.SetArticlesFolder(articles);
    saved.LoadIndex(articles / "urlData.dat");
    EXPECT_EQ(saved.GetArticleCount(), 12) << "the tool's index after the window's exit";
    frame_.reset();
    tool.Release();
    Program().Reset();
    fs::remove_all(articles);
  }
}

// A sync step in progress at the close is told to stop through the flag the frame hands it, and
// the close waits for it: the step still works on the store after it saw the stop, and the index
// is saved only once it is done.
TEST_F(MainFrameTest, ShutDownStopsARunningSyncStepAndWaitsForItBeforeTheIndexIsSaved) {
  CreateAndLoad();
  frame_->ContinueStartup();
  device_->untilStopped = true;
  frame_->DeviceSync().Wake();
  for (int i = 0; i < 12000 && device_->runs == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(device_->runs, 1);
  frame_->SaveAndClose();
  EXPECT_TRUE(device_->finished) << "the close returned while the sync step still ran";
  const std::vector<std::string> order = {"device sync joined", "settings saved", "index saved", "destroyed"};
  EXPECT_EQ(From(frame_->StartupTrace(), "device sync joined"), order);
  EXPECT_FALSE(frame_->DeviceSync().IsStarted());
}

// A close (the window manager's, or a session's end) in the first seconds, while the start-up
// purge is still due, is not refused: it is queued and carried out when the purge has run, or
// when the page fails to load and the purge never will. The start-up goes no further.
TEST_F(MainFrameTest, ACloseDuringTheStartUpPurgeIsQueuedAndCarriedOutAfterIt) {
  const struct {
    const char* name;
    bool pageLoads;
    BOOL ask;
    std::vector<std::string> after;  // the trace from the queued close on
  } cases[] = {
      {"the purge runs", true, FALSE, {"close queued", "auto purge", "queued close", "scripts saved", "exiting"}},
      {"the page fails", false, TRUE, {"close queued", "page load failed", "queued close", "scripts saved", "exiting"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    window_ = RecordingWindow();
    CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("purgeVal", 2);
    Make();
    ASSERT_EQ(frame_->OnCreate(), 0);
    frame_->SaveAndClose(c.ask);
    EXPECT_FALSE(window_.destroyed);
    EXPECT_FALSE(Has(frame_->StartupTrace(), "close refused"));
    if (c.pageLoads) {
      frame_->OnPageLoaded(frame_->Page(), kMainPageUrl);
      cv::PumpWaitingMessages();
    } else {
      frame_->OnPageLoadFailed();
    }
    EXPECT_TRUE(window_.destroyed);
    // The close's own lines in their order, the page's set-up between them aside.
    std::vector<std::string> trace;
    for (const std::string& line : From(frame_->StartupTrace(), "close queued"))
      if (std::find(c.after.begin(), c.after.end(), line) != c.after.end()) trace.push_back(line);
    EXPECT_EQ(trace, c.after);
    cv::PumpWaitingMessages();
    EXPECT_FALSE(Has(frame_->StartupTrace(), "update started (timer)"));
    EXPECT_EQ(frame_->timers.count(kTimerAutoUpdate), 0u) << "the start-up went no further";
    frame_.reset();
    Program().Reset();
  }
}

// The articles-folder move of the start meets the start-up update still running: the move waits
// for the update's end (the update keeps writing into the folder it began in), then takes its
// articles along; no update starts while the files move.
TEST_F(MainFrameTest, TheFolderMoveWaitsForARunningUpdateToEnd) {
  const fs::path moved = roots_.Articles().parent_path() / "moved";
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("ArticlesFolderPending", moved.string());
  device_->heldPalmStep = true;
  auto mover = std::make_shared<MakingMover>();
  FrameServices services = FrameServices::Absent();
  services.deviceTransfer = device_;
  services.folderMover = mover;
  frame_ = std::make_unique<TestFrame>(&page_, &window_, services);
  ASSERT_EQ(frame_->OnCreate(), 0);
  const fs::path before = frame_->ArticlesFolder();

  frame_->OnUpdateNow();
  frame_->OnTimer(update::kUpdateStartTimer);
  ASSERT_TRUE(device_->heldPalm.entered.Wait(kGuard));
  frame_->ContinueStartup();
  ASSERT_EQ(frame_->timers.count(kTimerFolderMove), 1u);
  for (int tick = 0; tick < 2; ++tick) frame_->OnTimer(kTimerFolderMove);
  EXPECT_EQ(mover->moves, 0);
  EXPECT_EQ(frame_->ArticlesFolder(), before);
  EXPECT_EQ(frame_->timers.count(kTimerFolderMove), 1u) << "the move is tried again";
  EXPECT_TRUE(Has(frame_->StartupTrace(), "folder move waits for the update"));

  device_->heldPalm.release.Set();
  ASSERT_TRUE(frame_->GetNewsUpdate()->WaitForWorker(kGuard));
  frame_->OnTimer(update::kUpdateWatchTimer);
  ASSERT_TRUE(Has(frame_->StartupTrace(), "update ended"));
  EXPECT_EQ(device_->heldPalm.folder, before) << "the update worked in the folder it began in";

  frame_->OnTimer(kTimerFolderMove);
  EXPECT_EQ(mover->moves, 1);
  EXPECT_EQ(frame_->ArticlesFolder(), moved);
  EXPECT_EQ(frame_->timers.count(kTimerFolderMove), 0u);
  EXPECT_FALSE(frame_->UpdateHost().IsUpdatesBlocked());
}

// A close before the pending move has run keeps the move for the next start.
TEST_F(MainFrameTest, AMoveNotYetDoneAtTheCloseIsKeptForTheNextStart) {
  const fs::path moved = roots_.Articles().parent_path() / "moved";
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("ArticlesFolderPending", moved.string());
  CreateAndLoad();
  frame_->ContinueStartup();
  EXPECT_EQ(CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadString("ArticlesFolderPending", ""), "None");
  frame_->SaveAndClose();
  EXPECT_TRUE(window_.destroyed);
  EXPECT_EQ(CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadString("ArticlesFolderPending", ""),
            moved.string());
}

// The window holds its articles folder from its creation to its end, so that the command-line
// tools that change the store keep out; one that already runs at the start is waited for (the
// window takes the folder once it is let go).
TEST_F(MainFrameTest, TheWindowHoldsItsArticlesFolderWhileItRuns) {
  fs::create_directories(roots_.Articles());
  store::CArticlesFolderLock tool;
  ASSERT_EQ(tool.TryAcquire(roots_.Articles()), store::CArticlesFolderLock::Result::kAcquired);
  CreateAndLoad();
  EXPECT_TRUE(Has(frame_->StartupTrace(), "articles folder in use"));
  tool.Release();
  frame_->OnTimer(kTimerIndicator);
  EXPECT_TRUE(Has(frame_->StartupTrace(), "articles folder locked"));
  EXPECT_EQ(tool.TryAcquire(roots_.Articles()), store::CArticlesFolderLock::Result::kBusy);
  frame_.reset();
  EXPECT_EQ(tool.TryAcquire(roots_.Articles()), store::CArticlesFolderLock::Result::kAcquired);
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

// The save dialog's choice, whatever is asked of it.
class ChosenBook final : public IShellDesktop {
 public:
  explicit ChosenBook(std::string path) : path_(std::move(path)) {}
  bool ReadClipboardText(std::string*) override { return false; }
  bool ChooseBookFile(std::string* path) override { return *path = path_, true; }
  bool EditPostingTitle(std::string*) override { return false; }
  bool OpenLink(const std::string&) override { return false; }
  void Tell(const std::string&, const std::string&) override {}

 private:
  std::string path_;
};

// The message after a book is written says where it is (the path is shown as text).
TEST_F(MainFrameTest, AWrittenBookIsSaidWithItsPath) {
  auto compiler = std::make_shared<ClosingBookCompiler>();
  FrameServices services = FrameServices::Absent();
  services.bookCompiler = compiler;
  frame_ = std::make_unique<TestFrame>(&page_, &window_, services);
  frame_->SetShellDesktop(std::make_shared<ChosenBook>("/home/reader/Books/<b>Week</b> & more.bv3"));
  ASSERT_EQ(frame_->OnCreate(), 0);
  frame_->OnPageLoaded(frame_->Page(), kMainPageUrl);
  frame_->OnPageCommand(kCmdExportBv3);
  page_.ClearTrace();
  frame_->BookExport().CompileBv3Book();
  ASSERT_EQ(compiler->compiles, 1);
  const std::string said = "The BV3 File is Created Successfully<BR>/home/reader/Books/&lt;b&gt;Week&lt;/b&gt; &amp; more.bv3";
  EXPECT_TRUE(std::any_of(page_.Trace().begin(), page_.Trace().end(), [&](const std::string& call) {
    return call.find("CV_ShowMessageBox(\"File Created\", \"" + said + "\"") != std::string::npos;
  })) << ::testing::PrintToString(page_.Trace());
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
