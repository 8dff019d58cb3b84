// The main frame's objects built on their own, without a frame: the book export, the update host, the article view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/msgloop.h"
#include "platform/pagehost/FakePageHost.h"
#include "shell/view/ArticleView.h"
#include "shell/panels/BookExport.h"
#include "shell/view/FrameParts.h"
#include "shell/frame/FrameUpdateHost.h"
#include "tests/shell/RecordingFrame.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/MainLoopWait.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleStore;
using cv::update::WM_UPDATE_CLEAR_ROWS;
using cv::update::WM_UPDATE_SHOW_WINDOW;
using cv::update::kUpdateWatchMs;
using cv::update::kUpdateWatchTimer;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using pagehost::FakePageHost;
using Calls = std::vector<std::string>;

// A tray that keeps the balloons' texts; service says whether a notification service showed them.
struct BalloonTray final : ISystemTray {
  bool service = false;
  Calls balloons;
  BOOL Create(MessageTarget*, UINT, const std::string&, UINT) override { return TRUE; }
  void SetIcon(int) override {}
  void SetTooltipText(const std::string&) override {}
  BOOL MinimiseToTray(BOOL) override { return FALSE; }
  void MaximiseFromTray(BOOL) override {}
  bool ShowBalloon(const std::string& text, const std::string&, DWORD, unsigned, DWORD) override {
    balloons.push_back(text);
    return service;
  }
  void RearmBalloons() override {}
};

// A book compiler that says what it was asked; a step can be given something to do meanwhile.
class RecordingCompiler final : public IBookCompiler {
 public:
  Calls calls;
  bool exportOk = true;
  bool compileOk = true;
  std::function<void()> duringExport;
  BOOL ExportAllArticles(const fs::path& folder, int period) override {
    calls.push_back("export " + folder.string() + " " + std::to_string(period));
    if (duringExport) duringExport();
    return exportOk ? TRUE : FALSE;
  }
  BOOL CompileExport(const std::string& book) override {
    calls.push_back("compile " + book);
    return compileOk ? TRUE : FALSE;
  }
  BOOL CompileArchive(const std::string& source, const std::string& book) override {
    calls.push_back("archive " + source + " " + book);
    return TRUE;
  }
  void StopCompile() override { calls.push_back("stop"); }
};

// The handheld side: only the transfer panels, recorded with the frame they were shown for.
class RecordingPanels final : public CAbsentDeviceTransfer {
 public:
  Calls shown;
  void ShowPalmTransfer(MessageTarget* frame, const std::string& book) override { Shown("palm", frame, book); }
  void ShowPocketPCTransfer(MessageTarget* frame, const std::string& book) override { Shown("ppc", frame, book); }
  MessageTarget* expectedFrame = nullptr;

 private:
  void Shown(const std::string& what, MessageTarget* frame, const std::string& book) {
    shown.push_back(what + (frame == expectedFrame ? " " : " (other frame) ") + book);
  }
};

// A frame stand-in that hands its messages to the dispatch tables, as the main frame does.
class DispatchingFrame final : public MessageTarget {
 public:
  explicit DispatchingFrame(FrameDispatch& dispatch) : dispatch_(dispatch) {}
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override { return dispatch_.Message(msg, wParam, lParam); }

 private:
  FrameDispatch& dispatch_;
};

class FrameObjects : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::SetMainThread();
    articles_ = roots_.Home() / "articles";
    fs::create_directories(articles_ / "aml");
    store_.SetArticlesFolder(articles_);
    services_.bookCompiler = compiler_;
    services_.deviceTransfer = panels_;
    panels_->expectedFrame = &frame_;
    ASSERT_TRUE(page_.Create(&host_, &frame_));
  }

  test::TempRoots roots_;
  fs::path articles_;
  FakePageHost host_;
  CMyHtmlCtrl page_;
  CArticleStore store_;
  DesktopSettings settings_;
  FrameServices services_ = FrameServices::Absent();
  std::shared_ptr<RecordingCompiler> compiler_ = std::make_shared<RecordingCompiler>();
  std::shared_ptr<RecordingPanels> panels_ = std::make_shared<RecordingPanels>();
  FrameScripts scripts_;
  FrameDesktop desktop_;
  FrameDispatch dispatch_;
  FrameTrace trace_;
  DispatchingFrame frame_{dispatch_};
  FrameContext context_{&host_, page_, store_, settings_, services_, scripts_, desktop_, dispatch_, frame_};
};

// ---- the book export ----

// Both handheld books are one compile with the target as its argument: "Bv3News.BV3" of the store's
// articles folder, then that target's transfer panel only; while it runs the program cannot close.
TEST_F(FrameObjects, AHandheldBookGoesToItsTargetsPanelOnlyWhenItWasMade) {
  CBookExport exports(context_);
  host_.DefineFunction("CV_GetDropDownSelection", "2");
  const std::string book = (articles_ / "Bv3News.BV3").string();
  struct Case {
    BookTarget target;
    bool exportOk, compileOk;
    Calls compiled, shown;
  } cases[] = {
      {kBookTargetPalm, true, true, {"export " + articles_.string() + " 2", "compile " + book}, {"palm " + book}},
      {kBookTargetPocketPC, true, true, {"export " + articles_.string() + " 2", "compile " + book}, {"ppc " + book}},
      {kBookTargetPocketPC, true, false, {"export " + articles_.string() + " 2", "compile " + book}, {}},
      {kBookTargetPalm, false, true, {"export " + articles_.string() + " 2"}, {}},
  };
  for (const Case& c : cases) {
    compiler_->calls.clear();
    compiler_->exportOk = c.exportOk;
    compiler_->compileOk = c.compileOk;
    panels_->shown.clear();
    bool busyMeanwhile = false;
    compiler_->duringExport = [&] { busyMeanwhile = exports.IsBusy() && exports.IsCompileRunning(); };
    exports.ExportForHandheld(c.target);
    dispatch_.Click("IDButtonExportTime");
    EXPECT_EQ(compiler_->calls, c.compiled) << c.target;
    EXPECT_EQ(panels_->shown, c.shown) << c.target;
    EXPECT_TRUE(busyMeanwhile);
    EXPECT_FALSE(exports.IsBusy());
    EXPECT_FALSE(exports.IsCompileRunning());
  }
}

// The main loop runs while a book is exported: a second press of the button then starts nothing,
// and a stop asked meanwhile reaches the compiler and keeps the compile from starting.
TEST_F(FrameObjects, AFileBookRunsOnceAndAStopKeepsItsCompileFromStarting) {
  CBookExport exports(context_);
  compiler_->duringExport = [&] { exports.CompileBv3Book(); };
  exports.CompileBv3Book();
  EXPECT_EQ(compiler_->calls, (Calls{"export " + articles_.string() + " 0", "compile "}));

  compiler_->calls.clear();
  compiler_->duringExport = [&] { exports.StopCompile(); };
  exports.CompileBv3Book();
  EXPECT_EQ(compiler_->calls, (Calls{"export " + articles_.string() + " 0", "stop"}));
  EXPECT_FALSE(exports.IsCompileRunning());

  // The archive's source lies in the archive folder of the folder the store has now.
  compiler_->calls.clear();
  const fs::path moved = roots_.Home() / "moved";
  store_.SetArticlesFolder(moved);
  EXPECT_TRUE(exports.CompileArchive("a_TO_b.txt", moved / "archive" / "a_TO_b.bv3"));
  EXPECT_EQ(compiler_->calls, (Calls{"archive " + (moved / "archive" / "a_TO_b.txt").string() + " " +
                                     (moved / "archive" / "a_TO_b.bv3").string()}));
}

// ---- the update host ----

// Rows, panel messages and work from the update's threads reach the main thread in the order they
// were handed over, whatever their kind.
TEST_F(FrameObjects, WorkFromTheUpdatesThreadsKeepsItsOrderOnTheMainThread) {
  struct NoTimers final : IFrameTimers {
    Calls set;
    void SetFrameTimer(UINT id, UINT ms) override { set.push_back(std::to_string(id) + " " + std::to_string(ms)); }
    void KillFrameTimer(UINT id) override { set.push_back("kill " + std::to_string(id)); }
  } timers;
  CArticleView view(context_, nullptr);
  DeviceSyncRunner deviceSync;
  CFrameUpdateHost host(context_, timers, trace_, view, deviceSync);
  Calls ran;
  std::thread worker([&] {
    host.PostFrameMessage(WM_UPDATE_SHOW_WINDOW);
    host.PostAddRow("first <row>");
    host.PostToMainThread([&] { ran.push_back("task at " + std::to_string(host_.Trace().size())); });
    host.PostFrameMessage(WM_UPDATE_CLEAR_ROWS);
    host.PostAddRow("second");
  });
  worker.join();
  EXPECT_TRUE(host_.Trace().empty()) << "nothing runs on the update's thread";
  cv::PumpWaitingMessages();
  EXPECT_EQ(host_.Trace(), (Calls{R"(call CV_ShowNewsUpdatingWindow("true"))",
                                  R"(call CV_AddNewsUpdatingRow("first &lt;row&gt;"))",
                                  R"(call CV_NewsUpdatingRemoveData())", R"(call CV_AddNewsUpdatingRow("second"))"}));
  EXPECT_EQ(ran, Calls{"task at 2"});

  // The update's own timers are the frame's; blocked, no update starts.
  host.SetUpdateTimer(kUpdateWatchTimer, kUpdateWatchMs);
  host.KillUpdateTimer(kUpdateWatchTimer);
  EXPECT_EQ(timers.set, (Calls{"113 500", "kill 113"}));
  host.BlockUpdates(true);
  EXPECT_TRUE(host.IsUpdatesBlocked());
  host.OnUpdateNow();
  EXPECT_EQ(host.GetNewsUpdate(), nullptr);
  EXPECT_EQ(host.ConfirmQuit(true), 99) << "no update: nothing to ask";
}

// A large update hands over a row and an article per story; the page gets them in batches: the
// rows of a batch in one call, in their order, the list refreshed and a balloon (the newest
// story's) once per batch, so N stories cost a bounded number of page calls whatever N is. The
// panel's show and clear keep their place between the rows.
TEST_F(FrameObjects, ALargeUpdatesStoriesReachThePageInBatches) {
  struct NoTimers final : IFrameTimers {
    void SetFrameTimer(UINT, UINT) override {}
    void KillFrameTimer(UINT) override {}
  } timers;
  auto tray = std::make_shared<BalloonTray>();
  tray->service = true;
  services_.systemTray = tray;
  std::vector<Calls> rowCalls;
  int headers = 0;
  host_.DefineFunction("CV_AddNewsUpdatingRow", [&](const Calls& args) {
    rowCalls.push_back(args);
    return pagehost::PageCallResult{true, std::nullopt};
  });
  host_.DefineFunction("CV_AddHeaderText", [&](const Calls&) {
    ++headers;
    return pagehost::PageCallResult{true, std::nullopt};
  });
  CArticleView view(context_, nullptr);
  DeviceSyncRunner deviceSync;
  CFrameUpdateHost host(context_, timers, trace_, view, deviceSync);
  const auto story = [&](int i) {
    const std::string title = "Story " + std::to_string(i) + " <b>";
    host.PostAddRow(title);
    host.PostArticleRegistered("/articles/aml/" + std::to_string(i) + ".aml", title, true, 0);
  };
  const auto allRows = [&] {
    Calls rows;
    for (const Calls& call : rowCalls) rows.insert(rows.end(), call.begin(), call.end());
    return rows;
  };

  // All of them handed over while the main thread is busy: one batch.
  constexpr int kStories = 400;
  std::thread worker([&] {
    host.PostFrameMessage(WM_UPDATE_SHOW_WINDOW);
    for (int i = 0; i < kStories; ++i) story(i);
    host.PostFrameMessage(WM_UPDATE_CLEAR_ROWS);
    host.PostAddRow("<I>Processing scripts done</I>");
  });
  worker.join();
  EXPECT_TRUE(host_.Trace().empty()) << "nothing runs on the update's thread";
  PumpWaitingMessages();
  Calls expected;
  for (int i = 0; i < kStories; ++i) expected.push_back("Story " + std::to_string(i) + " &lt;b&gt;");
  ASSERT_EQ(rowCalls.size(), 2u) << "the stories' rows, then the row after the clearing";
  EXPECT_EQ(rowCalls[0], expected);
  EXPECT_EQ(rowCalls[1], Calls{"<I>Processing scripts done</I>"});
  EXPECT_EQ(headers, 1) << "one list refresh";
  EXPECT_EQ(tray->balloons, Calls{"Story 399 <b>"}) << "the newest story's balloon";
  Calls order;
  for (const std::string& line : host_.Trace())
    if (line.find("ShowNewsUpdatingWindow") != std::string::npos || line.find("RemoveData") != std::string::npos ||
        line.find("CV_AddNewsUpdatingRow") != std::string::npos)
      order.push_back(line.substr(5, line.find('(') - 5));
  EXPECT_EQ(order, (Calls{"CV_ShowNewsUpdatingWindow", "CV_AddNewsUpdatingRow", "CV_NewsUpdatingRemoveData",
                          "CV_AddNewsUpdatingRow"}));

  // One at a time while the main thread is idle (the worst case for batching): the first shows
  // at once, the rest wait for the batch interval and go together. Each pump runs whatever is due.
  rowCalls.clear();
  headers = 0;
  tray->balloons.clear();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kStories; ++i) {
    std::thread one([&] { story(i); });
    one.join();
    PumpWaitingMessages();
  }
  ASSERT_TRUE(test::WaitFor([&] { return allRows().size() == static_cast<size_t>(kStories); }));
  const auto elapsedMs =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  // However slowly this machine ran, no more batches than intervals passed, plus the first one.
  const size_t bound = 2 + static_cast<size_t>(elapsedMs / kBatchIntervalMs);
  EXPECT_EQ(allRows(), expected) << "every row, in order";
  EXPECT_LE(rowCalls.size(), bound);
  EXPECT_LE(static_cast<size_t>(headers), bound);
  EXPECT_LE(tray->balloons.size(), bound);
  EXPECT_EQ(tray->balloons.back(), "Story 399 <b>");
}

// Many script threads register their stories at once while the main thread hands the rows over:
// the panel shows every title in the order the update registered it, whatever batch took it.
TEST_F(FrameObjects, ThePanelShowsTitlesInTheOrderTheUpdateRegisteredThem) {
  struct NoTimers final : IFrameTimers {
    void SetFrameTimer(UINT, UINT) override {}
    void KillFrameTimer(UINT) override {}
  } timers;
  fs::create_directories(articles_ / "scripts");
  scripts_.registry = std::make_unique<update::CScriptRegistry>(&scripts_.list, &scripts_.categories, articles_);
  Calls shown;
  host_.DefineFunction("CV_AddNewsUpdatingRow", [&](const Calls& args) {
    shown.insert(shown.end(), args.begin(), args.end());
    return pagehost::PageCallResult{true, std::nullopt};
  });
  CArticleView view(context_, nullptr);
  DeviceSyncRunner deviceSync;
  CFrameUpdateHost host(context_, timers, trace_, view, deviceSync);
  host.OnUpdateNow();
  update::CNewsUpdateDialog* update = host.GetNewsUpdate();
  ASSERT_NE(update, nullptr);

  constexpr int kThreads = 8;
  constexpr int kStories = 40;
  // Named for today: the update drops what the automatic purge would take at once.
  const std::time_t when = std::time(nullptr) - 600;
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M", std::localtime(&when));
  std::vector<update::UpdateJob> jobs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    jobs[t].scriptFile = std::string(1, 's');
    jobs[t].scriptFile += std::to_string(t);
    jobs[t].scriptFile += "[01]harvo.txt";
    jobs[t].controller = update;
    threads.emplace_back([&, t] {
      for (int i = 0; i < kStories; ++i) {
        update::UpdateArticle a;
        std::string source(1, 'S');
        source += std::to_string(t);
        a.title = source + " story " + std::to_string(i);
        a.source = source;
        a.fileName = std::string(stamp) + "_" + source + "_" + std::to_string(i) + ".aml";
        a.date = when;
        update->OnJobArticleWritten(&jobs[t], a);
      }
    });
  }
  // The main thread keeps handing over while the threads write, as it does in a real update.
  const auto total = static_cast<size_t>(kThreads * kStories);
  const bool allShown = test::WaitFor([&] {
    PumpWaitingMessages();
    return shown.size() >= total;
  });
  for (auto& thread : threads) thread.join();
  ASSERT_TRUE(allShown) << shown.size() << " rows shown";
  Calls registered;
  {
    auto lock = store_.Lock();
    for (const std::string& file : update->RegisteredArticles())
      registered.push_back(store_.FindArticleByFileName(file)->title.str());
  }
  ASSERT_EQ(registered.size(), total);
  EXPECT_EQ(shown, registered);
}

// The update ends once its worker has returned and what it handed over is shown: the frame does
// not wait for the next tick of the watch timer (here the timers never fire at all).
TEST_F(FrameObjects, AnUpdateEndsWhenItsWorkerReturnsWithoutAWatchTick) {
  struct Timers final : IFrameTimers {
    Calls set;
    void SetFrameTimer(UINT id, UINT ms) override { set.push_back(std::to_string(id) + " " + std::to_string(ms)); }
    void KillFrameTimer(UINT id) override { set.push_back("kill " + std::to_string(id)); }
  } timers;
  fs::create_directories(articles_ / "scripts");
  scripts_.registry = std::make_unique<update::CScriptRegistry>(&scripts_.list, &scripts_.categories, articles_);
  CArticleView view(context_, nullptr);
  DeviceSyncRunner deviceSync;
  CFrameUpdateHost host(context_, timers, trace_, view, deviceSync);
  host.OnUpdateNow();
  ASSERT_NE(host.GetNewsUpdate(), nullptr);
  host.OnTimer(update::kUpdateStartTimer);
  ASSERT_TRUE(test::WaitFor([&] { return host.GetNewsUpdate() == nullptr; }));
  EXPECT_EQ(trace_.Lines().back(), "update ended");
  EXPECT_NE(std::find(timers.set.begin(), timers.set.end(), "113 500"), timers.set.end()) << "the watch was set";
  EXPECT_NE(std::find(timers.set.begin(), timers.set.end(), "kill 113"), timers.set.end()) << "and ended unfired";
}

// What an update could not keep is said in the page's message box, with every such failure of the
// update so far (the texts escaped); a balloon the desktop cannot show becomes the page's notice,
// and one it shows stays out of the page.
TEST_F(FrameObjects, TheUpdateHostSaysWhatWasNotSavedAndWhatTheDesktopCouldNotShow) {
  struct NoTimers final : IFrameTimers {
    void SetFrameTimer(UINT, UINT) override {}
    void KillFrameTimer(UINT) override {}
  } timers;
  auto tray = std::make_shared<BalloonTray>();
  services_.systemTray = tray;
  CArticleView view(context_, nullptr);
  DeviceSyncRunner deviceSync;
  CFrameUpdateHost host(context_, timers, trace_, view, deviceSync);

  host.ReportArticlesNotWritten("2 articles could not be written to the articles folder /a<b>.");
  host.ReportIndexNotSaved("The article index could not be saved: no room");
  host.ShowBalloon("Storm & <rain>", "Corvane", 1, 5, 0);
  tray->service = true;
  host.ShowBalloon("3 new news added", "Corvane", 1, 5, 0);
  EXPECT_EQ(tray->balloons, (Calls{"Storm & <rain>", "3 new news added"}));
  EXPECT_EQ(host_.Trace(),
            (Calls{R"(call CV_ShowMessageBox("Articles Not Saved", )"
                   R"("2 articles could not be written to the articles folder /a&lt;b&gt;.", "stop", ""))",
                   R"(call CV_ShowMessageBox("Articles Not Saved", )"
                   R"("2 articles could not be written to the articles folder /a&lt;b&gt;.<BR><BR>)"
                   R"(The article index could not be saved: no room", "stop", ""))",
                   R"(call CV_ShowNotice("Storm & <rain>", "5"))"}));
  EXPECT_EQ(trace_.Lines().back(), "update not saved: The article index could not be saved: no room")
      << "the terminal hears it too";
}

// ---- the article view ----

// The articles folder has one owner, the store: after it moves, the view composes and finds its
// pages in the new folder without being told.
TEST_F(FrameObjects, TheViewWorksInTheStoresArticlesFolderWhereverItIs) {
  CArticleView view(context_, nullptr);
  const std::string name = "200501310000_Daily_a.aml";
  store_.AddArticle(storetest::MakeRecord(name, "Alpha", 100));
  store_.ClearFilters(FALSE);
  const std::string text =
      "<new>Alpha\r\n<catset>Source=Daily</catset>\r\n\r\n<base href=\"http://a.example/\">\r\nbody";
  test::WriteAll(articles_ / "aml" / name, text);
  view.ShowArticle(0, true);
  EXPECT_TRUE(fs::exists(articles_ / "temp.html"));

  const fs::path moved = roots_.Home() / "moved";
  fs::create_directories(moved / "aml");
  test::WriteAll(moved / "aml" / name, text + " moved");
  store_.SetArticlesFolder(moved);
  fs::remove(articles_ / "temp.html");
  view.ShowArticle(0, true);
  EXPECT_FALSE(fs::exists(articles_ / "temp.html"));
  EXPECT_NE(test::ReadAll(moved / "temp.html").find("body moved"), std::string::npos);
  EXPECT_EQ(view.GetArticleUrl(name), "http://a.example/");
}

}  // namespace
}  // namespace cv::shell
