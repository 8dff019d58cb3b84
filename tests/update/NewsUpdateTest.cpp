// Tests of the news update: batch plan, message and title texts, the sink, latest lists, the controller.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <set>
#include <thread>

#include "engine/ArticleFileWriter.h"
#include "platform/RegistryKey.h"
#include "store/ArticleStore.h"
#include "store/BigLog.h"
#include "tests/support/TestEnv.h"
#include "tests/update/ManualUpdateHost.h"
#include "update/LatestFiles.h"
#include "update/MainThreadQueue.h"
#include "update/NewsUpdateDialog.h"
#include "update/ScriptRegistry.h"
#include "update/UpdateBatchPlan.h"
#include "update/UpdateText.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::SetBigLogArticlesFolder;
using cv::store::SetBigLogClock;
using cv::store::kArticleUnread;
using cv::store::kSettingsKeyPath;

namespace fs = std::filesystem;
using cv::test::ReadAll;
using cv::test::WriteAll;
using storetest::ManualUpdateHost;

namespace cv::update {
namespace {

// The clocks the tests install return this instant unless a test gives another, so an age such as
// kNow - 600 is exactly ten minutes on every run.
constexpr std::time_t kNow = 1800000000;  // 2027-01-15 08:00 UTC

// Gives the twelve digits that begin an article's file name, in local time: kNow is "202701150800"
// where local time is UTC. Twelve characters and the terminator fit the 16-byte buffer.
std::string Stamp(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%Y%m%d%H%M", &tm);
  return text;
}

// An article as an engine reports it, named the way the engine names its file.
UpdateArticle Article(const std::string& source, const std::string& title, std::time_t when = kNow - 600) {
  // The counter gives each article its own digest, so two articles with the same source, title and
  // minute still differ in file name. Tests of duplicates therefore exercise the title comparison
  // and not the name. The counter has no lock: build articles on the test's thread, before other
  // threads start.
  static int serial = 0;
  char digest[33];
  std::snprintf(digest, sizeof digest, "%032d", ++serial);
  UpdateArticle a;
  a.fileName = Stamp(when) + "_" + source + "_" + digest + ".aml";
  a.title = title;
  a.source = source;
  a.primaryCategory = "Business";
  a.secondaryCategory = "Markets";
  a.region = "Ireland";
  a.author = "A. Writer";
  a.date = when;
  a.defaultIconUrl = "";
  return a;
}

// ---- pure parts ----

TEST(BatchPlan, StartsSixThenFiveAtATimeAndWaitsForEveryThread) {
  struct Case {
    size_t jobs;
    std::vector<std::pair<size_t, size_t>> waits;
  };
  // The expected waits for 70 jobs: 0 to 5, then groups of five from 6, 11 and so on. The last
  // group starts at 66, where first + 4 would be 70, so min cuts it to 69 and it holds four jobs.
  std::vector<std::pair<size_t, size_t>> seventy{{0, 5}};
  for (size_t first = 6; first < 70; first += 5) seventy.emplace_back(first, std::min<size_t>(first + 4, 69));
  const Case cases[] = {
      {0, {}},           {1, {{0, 0}}},           {5, {{0, 4}}},         {6, {{0, 5}}},
      {7, {{0, 5}, {6, 6}}}, {8, {{0, 5}, {6, 7}}}, {11, {{0, 5}, {6, 10}}}, {70, seventy},
  };
  for (const Case& c : cases) {
    const std::vector<BatchStep> plan = PlanScriptBatches(c.jobs);
    std::vector<std::pair<size_t, size_t>> waits;
    std::set<size_t> started;
    // The number of jobs that earlier waits have covered, which is also the index where the next
    // wait has to begin. With 8 jobs it goes from 0 to 6 after the first wait and to 8 after the
    // second.
    size_t covered = 0;
    for (const BatchStep& step : plan) {
      if (step.kind == BatchStep::kStart) {
        // A set refuses a second insert, so a job started twice fails here. Its size then gives
        // the index expected for the job just started.
        EXPECT_TRUE(started.insert(step.job).second);
        EXPECT_EQ(step.job, started.size() - 1) << "jobs start in queue order";
      } else {
        waits.emplace_back(step.first, step.last);
        EXPECT_EQ(step.first, covered);
        EXPECT_LE(step.last - step.first + 1, 6u) << "no wait holds more than six threads";
        EXPECT_EQ(step.last + 1, started.size()) << "a wait covers every thread started so far";
        covered = step.last + 1;
      }
    }
    // Jobs the plan left out would show here. Together with the comparison of the waits it also
    // proves that the last started job is waited for.
    EXPECT_EQ(started.size(), c.jobs);
    EXPECT_EQ(waits, c.waits) << c.jobs << " jobs";
  }
}

// Each row gives a message, its shortened text and whether it becomes a panel row. A script's full
// path turns into a "Processing" line that is not posted, while a bare file name loses its number,
// its ending and whatever follows, and is posted. The ending is matched in either case and without
// a bracketed number too.
TEST(UpdateText, MessageShortening) {
  struct Case {
    const char* in;
    const char* out;
    bool posted;
  };
  const Case cases[] = {
      {"c:\\articles\\scripts\\abc[01]harvo.txt", "<BR><B>Processing : abc", false},
      {"abc_[02]harvo.txt started", "abc", true},
      {"News[03]HARVO.TXT", "News", true},
      {"<I>Processing News Sources...</I>", "<I>Processing News Sources...</I>", true},
      {"Processing : x", "Processing : x", false},
      {"plainharvo.txt", "plain", true},
  };
  for (const Case& c : cases) {
    const ShortenedMessage m = ShortenUpdateMessage(c.in);
    EXPECT_EQ(m.text, c.out) << c.in;
    EXPECT_EQ(m.postRow, c.posted) << c.in;
  }
}

TEST(UpdateText, TitleEntities) {
  struct Case {
    const char* in;
    const char* out;
  };
  // The rows fix the order of the steps. Tags are removed before entities are decoded, so an
  // escaped &lt;i&gt; survives as visible text. A doubly escaped &amp;amp; ends as one ampersand.
  // The table turns &#8211; into a plain hyphen, while &#150;, left to the later decoding, becomes
  // a real en dash.
  const Case cases[] = {
      {"Q&amp;amp;A with <b>the</b> minister", "Q&A with the minister"},
      {"&lt;i&gt;kept&lt;/i&gt; <em>x</em><cite>y</cite><I>z</I>", "<i>kept</i> xyz"},  // tags go first
      {"Price &pound;5 &#8211; &quot;cheap&quot; &#038; &copy;", "Price \xC2\xA3" "5 - \"cheap\" & \xC2\xA9"},
      {"half &frac12; and &nbsp;", "half \xC2\xBD and \xC2\xA0"},
      {"&unknown; stays", "&unknown; stays"},
      // After the table every other reference is decoded; what the table decoded stays as it did.
      {"&#8220;Caf&eacute;&#8221; at O&#39;Neil&rsquo;s", "“Café” at O'Neil’s"},
      {"&#233;t&#xE9; &hellip; &euro;5 &#150; &amp;#8220;x&amp;#8221;", "été … €5 – “x”"},
      {"&amp;lt;b&amp;gt; AT&amp;T", "<b> AT&T"},
  };
  for (const Case& c : cases) {
    std::string title = c.in;
    DecodeTitleEntities(&title);
    EXPECT_EQ(title, c.out) << c.in;
  }
  // Traced: "aaaa" becomes "aaa", then "aa", then "a". A single pass that went on after each
  // replacement would stop at "aa".
  std::string text = "aaaa";
  ReplaceAllText(&text, "aa", "a");
  EXPECT_EQ(text, "a") << "the search starts again from the beginning";
}

// The setting is a step and not a number of days: 0 keeps everything, 1 allows three days, 2
// seven, 3 fourteen and 4 thirty. An unlisted value such as 9 still drops an article of 31 days.
TEST(UpdateText, AgeTestByPurgeSetting) {
  struct Case {
    unsigned purge;
    int daysAgo;
    bool tooOld;
  };
  const Case cases[] = {{0, 400, false}, {1, 3, false}, {1, 4, true},  {1, 5, true},   {2, 7, false},
                        {2, 8, true},    {3, 14, false}, {3, 15, true}, {4, 30, false}, {4, 31, true},
                        {9, 31, true}};
  for (const Case& c : cases) {
    // The extra 60 seconds put each name just past a whole number of days. With setting 1, three
    // days and one minute is still kept and four days and one minute is not, so the part of a day
    // beyond the limit does not count.
    const std::string name = Stamp(kNow - c.daysAgo * 86400 - 60) + "_S_x.aml";
    EXPECT_EQ(IsArticleTooOld(name, c.purge, kNow), c.tooOld) << "purgeVal " << c.purge << ", " << c.daysAgo;
  }
  EXPECT_TRUE(IsArticleTooOld("2027xx150800_S_x.aml", 1, kNow)) << "no valid time: too old";
  EXPECT_TRUE(IsArticleTooOld("short", 2, kNow));
  // With the purge off, a name without a readable time is kept; with it on, the same name counts
  // as too old.
  EXPECT_FALSE(IsArticleTooOld("short", 0, kNow));
}

// Follows the two files: "latest" holds one name and changes only for a later minute, while
// "latestall" gets a line for each arrival in order of arrival, whatever its time.
TEST(LatestFiles, NewestNameAndTheLastFiftyArrivals) {
  cv::test::TempDir dir;
  ASSERT_TRUE(UpdateLatestFiles(dir.Path(), "202701150800_A_1.aml"));
  EXPECT_EQ(ReadAll(dir / "latest"), "202701150800_A_1.aml");
  EXPECT_EQ(ReadAll(dir / "latestall"), "202701150800_A_1.aml\r\n");
  UpdateLatestFiles(dir.Path(), "202701140800_B_2.aml");  // older: latest unchanged
  UpdateLatestFiles(dir.Path(), "202701150800_C_3.aml");  // same minute: the first stays
  EXPECT_EQ(ReadAll(dir / "latest"), "202701150800_A_1.aml");
  UpdateLatestFiles(dir.Path(), "202701150801_D_4.aml");
  EXPECT_EQ(ReadAll(dir / "latest"), "202701150801_D_4.aml");
  EXPECT_EQ(ReadAll(dir / "latestall"),
            "202701150800_A_1.aml\r\n202701140800_B_2.aml\r\n202701150800_C_3.aml\r\n202701150801_D_4.aml\r\n");

  // A full list keeps its newest names instead of being emptied.
  std::vector<std::string> names;
  std::string fifty;
  // Minutes 10 to 59 keep two digits, so the names have equal length and their text order is their
  // time order.
  for (int i = 0; i < 50; ++i) {
    names.push_back("2027011508" + std::to_string(10 + i) + "_E_" + std::to_string(100 + i));
    fifty += names.back() + "\r\n";
  }
  WriteAll(dir / "latestall", fifty);
  UpdateLatestFiles(dir.Path(), "202701151000_F_new.aml");
  std::string kept;
  // The list was full at fifty lines, so the new arrival first cuts it to its newest 25, names[25]
  // to names[49]. With the new name the file then has 26 lines.
  for (size_t i = 25; i < 50; ++i) kept += names[i] + "\r\n";
  EXPECT_EQ(ReadAll(dir / "latestall"), kept + "202701151000_F_new.aml\r\n");

  // One update's lists over many articles: never more than fifty lines, the newest last.
  CLatestLists lists(dir.Path());
  // The minute runs from 10 to 59 and starts over, so arrivals from i = 50 on carry earlier times
  // than some before them. That separates "last arrived", checked on latestall, from "newest",
  // checked on latest.
  for (int i = 0; i < 120; ++i) {
    ASSERT_TRUE(lists.Add("2027011600" + std::to_string(10 + i % 50) + "_G_" + std::to_string(1000 + i) + ".aml"));
    const std::string all = ReadAll(dir / "latestall");
    ASSERT_LE(std::count(all.begin(), all.end(), '\n'), 50);
    // The four-digit serial, ".aml" and the line end make ten characters, so the file's tail
    // identifies the article just added.
    ASSERT_EQ(all.substr(all.size() - 10), std::to_string(1000 + i) + ".aml\r\n");
  }
  // Minute 59 came at i = 49 and i = 99; the later arrivals with earlier minutes must not have
  // replaced it.
  EXPECT_EQ(ReadAll(dir / "latest").substr(0, 12), "202701160059");
  // The folder may hold nothing but the two lists, so a temporary file left by a write would fail
  // here.
  for (const auto& e : fs::directory_iterator(dir.Path())) {
    const std::string name = e.path().filename();
    EXPECT_TRUE(name == "latest" || name == "latestall") << name;
  }
}

// The frame, cvstore and the desktop settings read the update's settings through one function:
// every field from its own stored value, and the defaults where nothing is stored.
// Tasks from several threads run in each thread's posting order; a task may post another, which
// the same RunAll runs; only the first post into an empty queue asks for a wake-up.
TEST(MainThreadQueue, RunsEveryThreadsTasksInOrderAndTellsWhenToWake) {
  MainThreadQueue queue;
  // An empty queue is reported with false and does not block.
  EXPECT_FALSE(queue.RunOne());
  std::vector<std::pair<int, int>> ran;  // (thread, task), appended only on this thread
  std::atomic<int> wakes{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      // Nothing runs while the four threads push, so of the 800 pushes exactly one meets an empty
      // queue and returns true. The tasks append to ran without a lock because they run later, on
      // the test's thread.
      for (int i = 0; i < 200; ++i)
        if (queue.Push([&ran, t, i] { ran.emplace_back(t, i); })) ++wakes;
    });
  // The joins come before the count of wake-ups and before RunAll; without them tasks could still
  // be arriving and both results would depend on timing.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wakes.load(), 1);
  bool nestedRan = false;
  // The outer task pushes while it is being run, so the queue must accept a push from inside
  // RunAll and go on until nothing is left.
  queue.Push([&] { queue.Push([&] { nestedRan = true; }); });
  queue.RunAll();
  EXPECT_TRUE(nestedRan);
  ASSERT_EQ(ran.size(), 800u);
  std::vector<int> next(4, 0);
  // next holds the task number expected from each thread. How the threads mix is left open, but
  // within one thread the numbers must come as 0, 1, 2 and so on.
  for (const auto& [t, i] : ran) EXPECT_EQ(i, next[static_cast<size_t>(t)]++) << "thread " << t;
  EXPECT_TRUE(queue.Push([] {})) << "empty again after RunAll";
  // Clear drops the task just pushed without running it, which the empty RunOne after it confirms.
  queue.Clear();
  EXPECT_FALSE(queue.RunOne());
}

TEST(UpdateSettingsStore, EachFieldFromItsStoredValueAndTheDefaultsWhenNoneIs) {
  cv::test::TempRoots roots;
  // Read before anything is stored, so this shows the defaults: purge setting 2, balloons on and
  // the other five fields 0.
  const UpdateSettings fresh = ReadUpdateSettings();
  EXPECT_EQ((std::vector<DWORD>{fresh.purgeAge, fresh.scriptErrors, fresh.showBalloons, fresh.balloonBeep,
                                fresh.jumpToTop, fresh.ftpIsValid, fresh.ftpIsEnabled}),
            (std::vector<DWORD>{2, 0, 1, 0, 0, 0, 0}));
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  // The values differ from one another and from the defaults, so a field read under another
  // field's name shows up. ShowBalloons is stored as 0 because its default is 1. "BaloonBeep" with
  // one l is the name the reader looks for; correcting the spelling on one side would lose the
  // setting.
  const std::pair<const char*, DWORD> stored[] = {{"purgeVal", 4},     {"ScriptErrors", 11}, {"ShowBalloons", 0},
                                                  {"BaloonBeep", 13},  {"JumpToTop", 14},    {"ftpIsValid", 15},
                                                  {"ftpIsEnabled", 16}};
  for (const auto& [name, value] : stored) key.WriteDWord(name, value);
  const UpdateSettings s = ReadUpdateSettings();
  EXPECT_EQ((std::vector<DWORD>{s.purgeAge, s.scriptErrors, s.showBalloons, s.balloonBeep, s.jumpToTop, s.ftpIsValid,
                                s.ftpIsEnabled}),
            (std::vector<DWORD>{4, 11, 0, 13, 14, 15, 16}));
}

// ---- the controller on a manual timer host ----

// Scripts whose runs the test scripts: each job writes the articles given for its file, and a
// gated job waits until the test releases it.
class FakeScripts {
 public:
  // Script fills an entry for each file before the update starts. The job threads look entries up
  // without the lock, so the map must not change while jobs run.
  std::map<std::string, std::vector<UpdateArticle>> articles;  // by script file

  // Has to be called before the job starts: a job that has passed its waiting loop does not look
  // at the gate again.
  void Gate(const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    gated_.insert(file);
  }
  void Release(const std::string& file) {
    std::lock_guard<std::mutex> lock(mutex_);
    gated_.erase(file);
    changed_.notify_all();
  }
  void ReleaseAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    gated_.clear();
    changed_.notify_all();
  }
  // Waits until the given files are running (or have run); false after two seconds.
  bool WaitStarted(size_t count) {
    // started_ is a set of file names that keeps its entries after a job ends. The count therefore
    // covers the whole test, and a second run of the same file does not raise it.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(2), [&] { return started_.size() >= count; });
  }
  std::set<std::string> Started() {
    std::lock_guard<std::mutex> lock(mutex_);
    return started_;
  }
  // Waits until at most count jobs are inside their runs.
  bool WaitRunning(int count) {
    // Jobs held at a gate count as running. With six started and five released, waiting for at
    // most one returns when just the gated job is left.
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(2), [&] { return running_ <= count; });
  }
  int MaxRunning() {
    std::lock_guard<std::mutex> lock(mutex_);
    return maxRunning_;
  }

  ScriptJobRunner Runner() {
    return [this](const UpdateJob& job, const fs::path&, cv::engine::CEngineStatusSink* sink,
                  const std::atomic<bool>& stopRequested) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // The job is counted before it waits at its gate. That lets a test hold a full batch in
        // place and read from maxRunning_ how many ran side by side.
        started_.insert(job.scriptFile);
        maxRunning_ = std::max(maxRunning_, ++running_);
        changed_.notify_all();
        // A gated job runs when released, or, like the engine, gives up once a stop is asked for.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The wait is cut into steps of ten milliseconds because a stop request is an atomic flag
        // that does not signal changed_. The five-second limit lets a job whose gate is never
        // opened end, so the test fails instead of hanging.
        while (gated_.count(job.scriptFile) && !stopRequested && std::chrono::steady_clock::now() < deadline) {
          changed_.wait_for(lock, std::chrono::milliseconds(10));
        }
      }
      // Reached after a stop request too, so a stopped job still delivers its articles. The lock
      // has been given up by now, which lets jobs call the sink at the same time, as real scripts
      // would.
      for (const UpdateArticle& a : articles[job.scriptFile]) {
        sink->OnArticleWritten(a);
      }
      std::lock_guard<std::mutex> lock(mutex_);
      // Lowered after the last article was handed over, so a test that saw the number fall knows
      // that the articles of the ended jobs have reached the sink.
      --running_;
      changed_.notify_all();
    };
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> gated_;
  std::set<std::string> started_;
  int running_ = 0;
  int maxRunning_ = 0;
};

// Builds a temporary articles folder, a store, a script registry and the recording host around one
// update. Tests write script files with Script, create the controller with Make and drive its
// timers by hand, either through RunToEnd or step by step.
class NewsUpdate : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = roots.Home() / "articles";
    for (const char* sub : {"scripts", "aml", "logs", "Lozenge"}) fs::create_directories(folder / sub);
    // The log takes its folder and clock through free functions, so they apply beyond this
    // fixture; TearDown puts both back so that the next test does not inherit them.
    SetBigLogArticlesFolder(folder);
    SetBigLogClock([] { return kNow; });
    store.SetArticlesFolder(folder);
    store.SetClock([] { return kNow; });
    registry = std::make_unique<CScriptRegistry>(&scripts, &categories, folder);
    registry->SetClock([] { return kNow; });
    // An hour ago means the daily exchange is not due. Host.Reset sets the value back to 0, which
    // makes it due again, so a test that resets the host must set it anew if that matters.
    host.lastDaily = static_cast<DWORD>(kNow - 3600);
    // Turns the age limit off; tests about old articles set their own.
    host.settings.purgeAge = 0;
  }
  void TearDown() override {
    SetBigLogClock(nullptr);
    SetBigLogArticlesFolder({});
  }
  void Script(const std::string& name, std::vector<UpdateArticle> written = {}) {
    // The same small body serves for every script because the fake runner does not read it. What a
    // run yields comes from fake.articles under the same name.
    WriteAll(folder / "scripts" / name, "BEGIN_DEF\r\nEND\r\n");
    fake.articles[name] = std::move(written);
  }
  std::unique_ptr<CNewsUpdateDialog> Make(bool automated, UpdateServices services = UpdateServices::None()) {
    // The controller is returned unstarted. A test that needs another runner, clock or quit wait
    // replaces it before the start timer fires.
    auto update = std::make_unique<CNewsUpdateDialog>(registry.get(), ":All", 2, &host, &store, services);
    update->SetAutomated(automated ? TRUE : FALSE);
    update->SetClock([] { return kNow; });
    update->SetScriptJobRunner(fake.Runner());
    return update;
  }
  // Starts the update and lets it run to its end: the worker returns, one watch tick ends it.
  void RunToEnd(CNewsUpdateDialog& update) {
    // OnInitDialog only arms the start timer; the worker begins when the test fires it. The order
    // after that matters: the worker must have returned before the watch tick can end the update,
    // and the second Drain delivers what that end has posted.
    update.OnInitDialog();
    EXPECT_TRUE(host.HasTimer(kUpdateStartTimer));
    update.OnTimer(kUpdateStartTimer);
    ASSERT_TRUE(update.WaitForWorker(std::chrono::seconds(10)));
    host.Drain();  // the main loop handles what the threads posted long before the next watch tick
    update.OnTimer(kUpdateWatchTimer);
    host.Drain();
  }
  std::string Log() { return ReadAll(folder / "logs" / "CorvaneBigLog.txt"); }
  int LoggedCount(const std::string& text) {
    const std::string log = Log();
    int n = 0;
    // The search goes on one character after the last hit, so this counts occurrences in the text
    // and not lines.
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }

  cv::test::TempRoots roots;
  fs::path folder;
  ManualUpdateHost host;
  CArticleStore store;
  // The registry holds pointers to these two lists. They are declared before it, so they are
  // destroyed after it.
  std::vector<ScriptRecord> scripts;
  std::vector<ScriptCategory> categories;
  std::unique_ptr<CScriptRegistry> registry;
  FakeScripts fake;
};

TEST_F(NewsUpdate, ARefusedStartEndsSilently) {
  struct Case {
    const char* why;
    bool purge;
    bool blocked;
    bool pageStops;
  };
  class StopPage : public IRemoteStopPage {
   public:
    bool PageAllowsUpdates() override { return false; }
  } stopPage;
  // The three reasons to refuse share one host, store and log. Only blocked is put back after each
  // round, and the log adds up, which is why three start lines are expected at the end.
  for (const Case& c : {Case{"purge", true, false, false}, Case{"folder move", false, true, false},
                        Case{"stop page", false, false, true}}) {
    SCOPED_TRACE(c.why);
    Script("abc[01]harvo.txt", {Article("Abc", "one")});
    UpdateServices services = UpdateServices::None();
    if (c.pageStops) services.remoteStop = &stopPage;
    host.blocked = c.blocked;
    host.allow = FALSE;  // the page is read
    auto update = Make(true, services);
    // The purge has to begin before the start timer fires, since that is when the update decides
    // whether to run.
    if (c.purge) update->BeginPurge();
    update->OnInitDialog();
    update->OnTimer(kUpdateStartTimer);
    host.Drain();
    EXPECT_EQ(update->GetState(), 0);
    EXPECT_TRUE(update->Jobs().empty()) << "no worker ran";
    EXPECT_FALSE(host.HasTimer(kUpdateWatchTimer));
    EXPECT_FALSE(host.HasTimer(kUpdateAnimationTimer));
    EXPECT_TRUE(host.balloons.empty());
    EXPECT_EQ(host.Count(WM_UPDATE_HIDE_WINDOW), 0);
    // The stop state is renewed even when a purge or a folder move refuses the start: allowed
    // becomes TRUE there, and the time becomes now in all three cases. Only the stop page leaves
    // it FALSE.
    EXPECT_EQ(host.allow, c.pageStops ? FALSE : TRUE);
    EXPECT_EQ(host.allowTime, static_cast<DWORD>(kNow));
    // 99 is what ConfirmQuit returns when there was nothing to ask, as distinct from the Yes and
    // No answers.
    EXPECT_EQ(update->ConfirmQuit(), 99) << "no question after a refused start";
    EXPECT_EQ(host.syncWakes, 0) << "the end of the update does not run";
    host.blocked = false;
  }
  EXPECT_EQ(LoggedCount("Started update (Automated)"), 3);
  EXPECT_EQ(LoggedCount("start process scripts"), 0);
}

TEST_F(NewsUpdate, NoDueScriptStillEndsNormally) {
  auto update = Make(true);
  RunToEnd(*update);
  // The end must run once: a second watch tick may not wake the device sync again or add to the
  // recent-articles count checked below.
  update->OnTimer(kUpdateWatchTimer);  // a tick queued before the end changes nothing
  host.Drain();
  EXPECT_EQ(update->GetState(), 0);
  EXPECT_FALSE(fs::exists(folder / "urlData.dat")) << "nothing added, nothing saved";
  EXPECT_EQ(host.syncWakes, 1);
  EXPECT_TRUE(host.balloons.empty());
  EXPECT_EQ(host.recentUpdates, 1);
  EXPECT_EQ(host.jumps, 0);
  EXPECT_EQ(host.lastUpdate, kNow);
  ASSERT_FALSE(host.messages.empty());
  EXPECT_EQ(host.messages.back().msg, WM_UPDATE_HIDE_WINDOW);
  EXPECT_EQ(host.Count(WM_UPDATE_CLEAR_ROWS), 1);
  // With no script to run the panel still gets its opening and closing rows, so these two are the
  // complete list.
  EXPECT_EQ(host.rows, (std::vector<std::string>{"<I>Processing News Sources...</I>", "Processing scripts done"}));
  EXPECT_EQ(host.trayIcons.front(), kTrayIconBusy);
  EXPECT_EQ(host.trayIcons.back(), kTrayIconNormal);
  EXPECT_EQ(host.colours, (std::vector<std::string>{"r", "b"}));
  const std::string log = Log();
  for (const char* line : {"Started update (Automated)", "start process scripts", "end process scripts",
                           "Processing scripts done", "Sync Thread Event start fired", "Timer killed"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line;
  }
  // The device-sync log says why the next run came, in its own time-stamped line.
  const std::string syncLog = ReadAll(folder / "logs" / "CvSyncLog.txt");
  // The prefix has 25 characters, and the 29 of the message plus the line end make 31, so 56 bytes
  // prove that the file holds exactly one line. The time itself is not compared.
  EXPECT_EQ(syncLog.size(), std::string("2026/01/02 03:04:05 PM - ").size() + 31) << syncLog;
  EXPECT_EQ(syncLog.substr(syncLog.find(" - ")), " - Sync Thread Event start fired\r\n");
  EXPECT_TRUE(store.IsSearchIndexing());
}

TEST_F(NewsUpdate, AnUpdateEndingWhileTheProgramClosesWakesNoDeviceSync) {
  // The update still runs to its end. What the flag suppresses is the wake-up of the device sync
  // with its log line, and the sync log file is not even created.
  host.closing = true;
  auto update = Make(true);
  RunToEnd(*update);
  EXPECT_EQ(host.syncWakes, 0);
  EXPECT_EQ(Log().find("Sync Thread Event start fired"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder / "logs" / "CvSyncLog.txt"));
}

TEST_F(NewsUpdate, ArticlesLandInTheStoreTheIndexTheListsAndOneBalloon) {
  UpdateArticle error = Article("Corvane Error", "Script failed", kNow - 7200);
  // The first title is decoded to "Markets & money" before it is compared. The other script
  // reports the same title under the same source, so that one is a duplicate although script and
  // file name differ.
  Script("abc[01]harvo.txt", {Article("Abc", "Markets &amp;amp; <b>money</b>"), Article("Abc", "Second")});
  Script("def[02]harvo.txt", {Article("Abc", "Markets & money"), Article("Def", "Third")});
  host.settings.showBalloons = 1;
  host.settings.balloonBeep = 1;
  auto update = Make(true);
  RunToEnd(*update);

  EXPECT_EQ(update->NewArticleCount(), 3) << "the duplicate from the other script is not counted";
  // Three articles were accepted, so there are three balloons and the closing one. The duplicate
  // makes none.
  ASSERT_EQ(host.balloons.size(), 4u) << "one per article and one at the end";
  EXPECT_EQ(host.balloons.back(), "3 new news added|Corvane|1|5|1");
  EXPECT_EQ(host.refreshes, 3);
  EXPECT_EQ(host.jumps, 1);
  EXPECT_EQ(host.acquired.size(), 3u);
  EXPECT_EQ(host.acquired[0].substr(0, (folder / "aml").string().size()), (folder / "aml").string());

  // A second store loads the saved file, so the checks below see what reached the disk and not the
  // memory of the first store.
  CArticleStore reloaded;
  reloaded.SetSettingsReadOnly(true);
  reloaded.LoadIndex(folder / "urlData.dat");
  auto lock = reloaded.Lock();
  ASSERT_EQ(reloaded.GetArticleCount(), 3);
  std::set<std::string> titles;
  for (const CArticleRecord* r : reloaded.GetAllArticles()) {
    titles.insert(r->title.str());
    // Compares just the top two bits, which hold the read state; the lower bits are free to
    // differ.
    EXPECT_EQ(r->flags & 0xC0000000u, kArticleUnread);
    EXPECT_EQ(r->receivedTime, static_cast<uint32_t>(kNow));
    EXPECT_NE(r->articleId, 0u);
  }
  EXPECT_EQ(titles, (std::set<std::string>{"Markets & money", "Second", "Third"}));

  EXPECT_TRUE(scripts.empty()) << "the update adds no script records";
  // The sources "Abc" and "Def" have the same length, so the three names do too: 12 + 1 + 3 + 1 +
  // 32 + 4 = 53 characters, with the line end 55, and 165 for the file.
  EXPECT_EQ(ReadAll(folder / "latestall").size(), 3 * (fake.articles["abc[01]harvo.txt"][0].fileName.size() + 2));

  // An error article is placed by the index's order.
  // Received a minute earlier than the others, it sorts last; any other article goes first.
  update.reset();
  // The first controller was destroyed just before, because the host's records are replaced here.
  // The reset also sets the last daily run to 0, so the next line marks it as done.
  host.Reset();
  host.lastDaily = static_cast<DWORD>(kNow);
  fake.articles.clear();
  fs::remove(folder / "scripts" / "def[02]harvo.txt");
  Script("abc[01]harvo.txt", {error});
  auto second = Make(true);
  // Only this controller's clock is a minute behind. The article's received time comes from it,
  // which puts the error article behind the three received at kNow, at index 3.
  second->SetClock([] { return kNow - 60; });
  RunToEnd(*second);
  auto storeLock = store.Lock();
  ASSERT_EQ(store.GetArticleCount(), 4);
  EXPECT_EQ(store.GetAllArticles().GetAt(3)->title, "Script failed");
}

TEST_F(NewsUpdate, TheFirstArticleOfEachJobNamesItsScriptsSource) {
  Script("abc[01]harvo.txt", {Article("AbcNews", "one"), Article("Other", "two")});
  // The key is the part of the script's file name before the bracket; the name is left empty so
  // that the update has something to fill in.
  scripts.push_back({});
  scripts[0].key = "abc";
  auto update = Make(true);
  update->OnInitDialog();
  update->OnTimer(kUpdateStartTimer);
  // Meanwhile the main thread reads the list, as the window does for its rows.
  size_t named = 0;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The unlocked read is deliberate. If a script thread wrote the name while this loop runs, the
  // sum could become non-zero, and a thread checker would report the two accesses.
  while (!update->WaitForWorker(std::chrono::milliseconds(1)) && std::chrono::steady_clock::now() < limit)
    named += scripts[0].name.size();
  ASSERT_TRUE(update->WaitForWorker(std::chrono::seconds(10)));
  EXPECT_EQ(named, 0u);
  EXPECT_EQ(scripts[0].name, "") << "the script threads leave the list to the main thread";
  EXPECT_FALSE(fs::exists(folder / "aml" / "SCRIPTDATA.dat"));
  // The job has only posted its finding. The name changes when the main thread runs the queue and
  // the end of the update saves the script data.
  host.Drain();
  update->OnTimer(kUpdateWatchTimer);
  host.Drain();
  // The first article's source "AbcNews" is stored in lower case; the second article's "Other" has
  // no effect.
  EXPECT_EQ(scripts[0].name, "abcnews");
  std::vector<ScriptRecord> saved;
  std::string error;
  ASSERT_TRUE(DecodeScriptData(ReadAll(folder / "aml" / "SCRIPTDATA.dat"), &saved, &error));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].name, "abcnews") << "saved with the note";
}

TEST_F(NewsUpdate, TooOldArticlesAreDroppedWithoutCounting) {
  // Setting 1 allows three days. The first article is five days old and is dropped; the second has
  // the default age of ten minutes.
  Script("abc[01]harvo.txt", {Article("Abc", "old", kNow - 5 * 86400), Article("Abc", "new")});
  host.settings.purgeAge = 1;
  auto update = Make(true);
  RunToEnd(*update);
  EXPECT_EQ(update->NewArticleCount(), 1);
  EXPECT_EQ(store.GetArticleCount(), 1);
  EXPECT_EQ(store.GetViewTitle(0), "new");
}

TEST_F(NewsUpdate, MessagesReachPanelAndLogOnlyWhenAllowed) {
  auto update = Make(true);
  struct Case {
    DWORD scriptErrors;
    int kind;
    const char* text;
    bool posted;
    bool logged;
  };
  // Kind -30 passes at either setting, while -10 and -20 need ScriptErrors on. Another kind, or a
  // text naming CVWinManual, reaches neither panel nor log. The last row is logged but not posted,
  // because shortening a path says so.
  const Case cases[] = {
      {0, -30, "info one", true, true},           {0, -10, "warning one", false, false},
      {1, -10, "warning two", true, true},        {0, -20, "error one", false, false},
      {1, -20, "error two", true, true},          {1, -5, "other kind", false, false},
      {1, -30, "see CVWinManual", false, false},  {0, -30, "a\\b\\abc[01]harvo.txt", false, true},
  };
  for (const Case& c : cases) {
    // Each row needs a complete update of its own, as the setting is taken over at the start and a
    // later change would have no effect on that run.
    host.settings.scriptErrors = c.scriptErrors;
    update->OnInitDialog();
    update->OnTimer(kUpdateStartTimer);  // the settings are read when the update starts
    ASSERT_TRUE(update->WaitForWorker(std::chrono::seconds(10)));
    update->OnTimer(kUpdateWatchTimer);
    host.Drain();
    // Removes the rows the update itself posted, so what remains comes from the one message sent
    // next.
    host.rows.clear();
    update->OnEngineMessage(c.text, c.kind);
    host.Drain();
    // The log holds the shortened text and is not emptied between rows. The texts therefore have
    // to differ, or an earlier row's line would count for a later one.
    const std::string shortened = ShortenUpdateMessage(c.text).text;
    EXPECT_EQ(host.rows.size(), c.posted ? 1u : 0u) << c.text;
    EXPECT_EQ(LoggedCount(shortened) > 0, c.logged) << c.text;
    update = Make(true);
  }
}

TEST_F(NewsUpdate, DuplicatesFromEightThreadsRegisterOnce) {
  auto update = Make(true);
  // The update runs without a script first, so its worker has returned. The articles are then
  // handed in directly, before the watch tick that ends the update, and the threads below are the
  // sole callers.
  update->OnInitDialog();
  update->OnTimer(kUpdateStartTimer);
  ASSERT_TRUE(update->WaitForWorker(std::chrono::seconds(10)));
  std::vector<std::vector<UpdateArticle>> perThread(8);
  // Eight threads each report the same 40 titles. The 320 articles have different file names, so
  // only the comparison of source and title can bring them down to 40.
  for (int story = 0; story < 40; ++story) {
    for (int t = 0; t < 8; ++t) perThread[t].push_back(Article("Wire", "story " + std::to_string(story)));
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own job, as a script would; what they share is the controller, whose
      // check and registration must act as one step for a title to register once.
      UpdateJob job;
      job.scriptFile = "wire[01]harvo.txt";
      job.controller = update.get();
      for (const UpdateArticle& a : perThread[t]) update->OnJobArticleWritten(&job, a);
    });
  }
  for (auto& t : threads) t.join();
  update->OnTimer(kUpdateWatchTimer);
  host.Drain();
  EXPECT_EQ(store.GetArticleCount(), 40);
  EXPECT_EQ(update->NewArticleCount(), 40);
  std::set<std::string> titles;
  {
    auto lock = store.Lock();
    for (const CArticleRecord* r : store.GetAllArticles()) EXPECT_TRUE(titles.insert(r->title.str()).second) << r->title;
  }
  const std::string all = ReadAll(folder / "latestall");
  // Forty lines stay below the limit of fifty, so the list has not been shortened and its length
  // equals the number of registered articles.
  EXPECT_EQ(std::count(all.begin(), all.end(), '\n'), 40);
  EXPECT_EQ(ReadAll(folder / "latest").find('\n'), std::string::npos);
}

TEST_F(NewsUpdate, ScriptsRunInBatchesOfSixThenFive) {
  // Eight jobs make a batch of six and one of two. With each job gated, the test decides when a
  // batch may end.
  for (int i = 0; i < 8; ++i) {
    const std::string name = "s" + std::to_string(i) + "[01]harvo.txt";
    Script(name, {Article("S" + std::to_string(i), "story")});
    fake.Gate(name);
  }
  auto update = Make(true);
  update->OnInitDialog();
  update->OnTimer(kUpdateStartTimer);
  ASSERT_TRUE(fake.WaitStarted(6));
  update->OnTimer(kUpdateWatchTimer);
  EXPECT_EQ(update->GetState(), 2) << "running as an automatic update";
  EXPECT_EQ(fake.Started().count("s6[01]harvo.txt"), 0u);
  // Five of the six are released and s5 stays inside its run. If a free place were filled at once,
  // s6 would start here.
  for (int i = 0; i < 5; ++i) fake.Release("s" + std::to_string(i) + "[01]harvo.txt");
  ASSERT_TRUE(fake.WaitRunning(1));
  EXPECT_EQ(fake.Started().size(), 6u) << "job 6 waits for the whole first batch";
  // The last job of the first batch ends, which lets s6 and s7 start; WaitStarted(8) sees both
  // before their gates open.
  fake.Release("s5[01]harvo.txt");
  ASSERT_TRUE(fake.WaitStarted(8));
  fake.ReleaseAll();
  ASSERT_TRUE(update->WaitForWorker(std::chrono::seconds(10)));
  update->OnTimer(kUpdateWatchTimer);
  host.Drain();
  EXPECT_EQ(fake.MaxRunning(), 6);
  EXPECT_EQ(update->GetState(), 0);
  EXPECT_EQ(store.GetArticleCount(), 8);
}

TEST_F(NewsUpdate, DisabledAndNotDueScriptsAreSkippedWithTheirLogLines) {
  // The number 999 in the file name disables a script; "def" is switched off by its record
  // instead, being run an hour ago with a period of 24. "notes.txt" does not have a script's name.
  Script("abc[999]harvo.txt", {Article("Abc", "disabled")});
  Script("def[01]harvo.txt", {Article("Def", "not due")});
  Script("ghi[02]harvo.txt", {Article("Ghi", "runs")});
  Script("notes.txt");
  ScriptRecord def;
  def.key = "def";
  def.updatePeriod = 24;
  def.lastUpdateTime = static_cast<uint32_t>(kNow - 3600);
  scripts.push_back(def);
  auto update = Make(true);
  RunToEnd(*update);
  ASSERT_EQ(update->Jobs().size(), 1u);
  EXPECT_EQ(update->Jobs()[0].scriptFile, "ghi[02]harvo.txt");
  EXPECT_EQ(update->Jobs()[0].scriptPath, (folder / "scripts" / "ghi[02]harvo.txt").string());
  EXPECT_EQ(LoggedCount("skip disabled from file nameabc[999]harvo.txt"), 1);
  EXPECT_EQ(LoggedCount("skip disabled from internallydef[01]harvo.txt"), 1);
  // The line is written for a script before it is decided whether to skip it, so both skipped
  // scripts count; "notes.txt" gets none.
  EXPECT_EQ(LoggedCount("start process script Fn: "), 3);
  EXPECT_EQ(store.GetArticleCount(), 1);
}

TEST_F(NewsUpdate, ButtonUpdatesShowThePanelAndAKeptOneEndsWhenClosed) {
  Script("abc[01]harvo.txt", {Article("Abc", "one"), Article("Abc", "two")});
  fake.Gate("abc[01]harvo.txt");
  // With ScriptErrors on, a finished button update keeps its panel open. With it off, the watch
  // tick would end the update at once.
  host.settings.scriptErrors = 1;
  auto update = Make(true);
  update->OnInitDialog();
  update->OnTimer(kUpdateStartTimer);
  ASSERT_TRUE(fake.WaitStarted(1));
  update->OnTimer(kUpdateWatchTimer);
  EXPECT_EQ(update->GetState(), 2);
  // The update button during an automatic update makes it a button update.
  update->SetAutomated(FALSE);
  // The change of kind takes effect at the next watch tick: state 2 is a running automatic update,
  // 3 a button update.
  update->OnTimer(kUpdateWatchTimer);
  EXPECT_EQ(update->GetState(), 3);
  fake.ReleaseAll();
  ASSERT_TRUE(update->WaitForWorker(std::chrono::seconds(10)));
  update->OnTimer(kUpdateWatchTimer);
  host.Drain();
  EXPECT_EQ(host.Count(WM_UPDATE_SHOW_WINDOW), 1) << "only the first article shows the panel";
  EXPECT_EQ(update->GetState(), 3) << "kept open: a button update with ScriptErrors on";
  // The state is still 3 because the panel is open, but the work is over. Code that wants to know
  // about running work must ask IsRunInProgress and not the state.
  EXPECT_FALSE(update->IsRunInProgress());
  // Closing the panel here runs the end of the update, which the single device-sync wake-up shows.
  update->OnPanelClosed();
  EXPECT_EQ(update->GetState(), 0);
  EXPECT_EQ(host.syncWakes, 1);
}

TEST_F(NewsUpdate, AButtonUpdateWhosePanelIsClosedGoesOnAutomatically) {
  Script("abc[01]harvo.txt", {Article("Abc", "one")});
  fake.Gate("abc[01]harvo.txt");
  auto update = Make(false);
  update->OnInitDialog();
  update->OnTimer(kUpdateStartTimer);
  host.Drain();
  EXPECT_EQ(host.Count(WM_UPDATE_SHOW_WINDOW), 1) << "a button update shows the panel at its start";
  EXPECT_EQ(update->GetState(), 3);
  // Here the scripts are still running, so closing does not end the update: it goes on as an
  // automatic one in state 2, and the watch tick ends it later.
  update->OnPanelClosed();
  EXPECT_EQ(update->GetState(), 2);
  fake.ReleaseAll();
  ASSERT_TRUE(update->WaitForWorker(std::chrono::seconds(10)));
  update->OnTimer(kUpdateWatchTimer);
  host.Drain();
  EXPECT_EQ(update->GetState(), 0);
  EXPECT_EQ(host.Count(WM_UPDATE_SHOW_WINDOW), 1) << "no panel for the article after it was closed";
  EXPECT_TRUE(fs::exists(folder / "urlData.dat"));
}

TEST_F(NewsUpdate, QuittingAsksOnlyDuringAnUpdateAndYesStopsBetweenJobs) {
  for (int i = 0; i < 8; ++i) {
    const std::string name = "s" + std::to_string(i) + "[01]harvo.txt";
    Script(name, {Article("S" + std::to_string(i), "story")});
    fake.Gate(name);
  }
  auto update = Make(true);
  // ConfirmQuit waits up to this long for the worker after a Yes, so the answer comes back when
  // the running jobs have given up.
  update->SetQuitWait(std::chrono::seconds(10));
  update->OnInitDialog();
  update->OnTimer(kUpdateStartTimer);
  ASSERT_TRUE(fake.WaitStarted(6));
  // The No is tried first, on the same update, to show that asking does not itself request a stop.
  host.answer = kAnswerNo;
  EXPECT_EQ(update->ConfirmQuit(), kAnswerNo);
  ASSERT_EQ(host.questions.size(), 1u);
  EXPECT_EQ(host.questions[0],
            "News is being updated at the moment.\n Are you sure you want to quit? \nIf you click yes you may have "
            "to redownload some of the data");
  EXPECT_TRUE(update->IsRunInProgress()) << "No keeps the update running";

  host.answer = kAnswerYes;
  EXPECT_EQ(update->ConfirmQuit(), kAnswerYes);
  // A wait of zero only asks whether the worker has already ended; it gives it no further time.
  EXPECT_TRUE(update->WaitForWorker(std::chrono::milliseconds(0))) << "the worker ended within the quit wait";
  EXPECT_EQ(fake.Started().size(), 6u) << "no job started after the confirmed quit";
  // The six running jobs saw the stop request at their gates and still handed over their articles,
  // so those are kept. Jobs 6 and 7 did not start.
  EXPECT_EQ(store.GetArticleCount(), 6);

  auto idle = Make(true);
  host.questions.clear();
  EXPECT_EQ(idle->ConfirmQuit(), 99);
  EXPECT_TRUE(host.questions.empty());
}

TEST_F(NewsUpdate, TrayAnimationAlternatesAndEndsOnTheNormalIcon) {
  Script("abc[01]harvo.txt");
  // The gate keeps the update running, so the animation ticks below come before its end.
  fake.Gate("abc[01]harvo.txt");
  auto update = Make(true);
  update->OnInitDialog();
  update->OnTimer(kUpdateStartTimer);
  EXPECT_EQ(host.timers[kUpdateAnimationTimer], 700u);
  EXPECT_EQ(host.timers[kUpdateWatchTimer], 500u);
  // Drops the busy icon set at the start, so the list holds just the five ticks. The first tick
  // shows 152, then the two icons take turns.
  host.trayIcons.clear();
  for (int i = 0; i < 5; ++i) update->OnTimer(kUpdateAnimationTimer);
  EXPECT_EQ(host.trayIcons, (std::vector<int>{152, 149, 152, 149, 152}));
  fake.ReleaseAll();
  ASSERT_TRUE(update->WaitForWorker(std::chrono::seconds(10)));
  update->OnTimer(kUpdateWatchTimer);
  EXPECT_EQ(host.trayIcons.back(), kTrayIconNormal);
  EXPECT_FALSE(host.HasTimer(kUpdateAnimationTimer));
  EXPECT_FALSE(host.HasTimer(kUpdateWatchTimer));
}

TEST_F(NewsUpdate, TheDailyExchangeRunsWhenDueThroughItsServices) {
  // Notes which steps ran and in what order. The text it reports has to come out as a panel row.
  struct Exchange : IScriptExchange {
    void UpdateScriptsFromServer(CScriptRegistry&, bool redownload, const UpdateReport& report) override {
      calls.push_back(redownload ? "update+redownload" : "update");
      report("<i>x Added</i>");
    }
    void CheckInternalScripts(CScriptRegistry&, bool, const UpdateReport&) override { calls.push_back("internal"); }
    std::vector<std::string> calls;
  } exchange;
  struct Statistics : IUsageReporter {
    void SendUsageStatistics(const std::vector<ScriptRecord>&, bool usage) override { sent += usage ? 1 : 0; }
    void ReportPublishedSite(const std::string&) override {}
    int sent = 0;
  } statistics;
  UpdateServices services = UpdateServices::None();
  services.exchange = &exchange;
  services.statistics = &statistics;

  struct Case {
    DWORD lastDaily;
    DWORD force;
    bool full;
    std::vector<std::string> calls;
    const char* row;
  };
  // Last run an hour ago: not due. Time 0 or exactly 86400 seconds ago: due, so the limit itself
  // counts. The force flag makes it due despite a recent run, and a full update then asks for the
  // scripts to be downloaded again.
  const Case cases[] = {
      {static_cast<DWORD>(kNow - 3600), 0, false, {}, nullptr},
      {0, 0, false, {"update", "internal"}, "<I>Checking for new scripts.. please wait...</I>"},
      {static_cast<DWORD>(kNow - 86400), 0, false, {"update", "internal"}, "<I>Checking for new scripts.. please wait...</I>"},
      {static_cast<DWORD>(kNow - 3600), 1, true, {"update+redownload", "internal"}, "<I>Updating articles.. please wait...</I>"},
  };
  for (const Case& c : cases) {
    // Starts each case with empty rows and default flags, so rows[0] belongs to this case. The
    // settings have to be written after it.
    host.Reset();
    host.settings.purgeAge = 0;
    host.lastDaily = c.lastDaily;
    host.forceUpdate = c.force;
    host.fullUpdate = c.full;
    exchange.calls.clear();
    statistics.sent = 0;
    auto update = Make(true, services);
    RunToEnd(*update);
    EXPECT_EQ(exchange.calls, c.calls);
    if (c.row) {
      ASSERT_GE(host.rows.size(), 2u);
      EXPECT_EQ(host.rows[0], c.row);
      EXPECT_EQ(host.rows[1], "<i>x Added</i>");
      // A completed exchange records its time and clears the force flag; otherwise the next update
      // would run it again.
      EXPECT_EQ(host.lastDaily, static_cast<DWORD>(kNow));
      EXPECT_EQ(host.forceUpdate, 0u);
      EXPECT_EQ(statistics.sent, 1);
    } else {
      // An exchange that was not due must leave the stored time alone, or frequent updates would
      // keep pushing the daily run back.
      EXPECT_EQ(host.lastDaily, c.lastDaily);
      EXPECT_EQ(statistics.sent, 0);
    }
  }
}

TEST_F(NewsUpdate, TheCheckPageIsReadOncePerDayWhileUpdatesAreAllowed) {
  struct Page : IRemoteStopPage {
    bool PageAllowsUpdates() override {
      ++reads;
      return allows;
    }
    int reads = 0;
    bool allows = true;
  } page;
  UpdateServices services = UpdateServices::None();
  services.remoteStop = &page;
  host.allow = TRUE;
  host.allowTime = 0;
  // The first run reads the page and notes the time; the second finds updates allowed with a time
  // of today and skips it. Each controller lives until its RunToEnd has returned.
  for (int i = 0; i < 2; ++i) RunToEnd(*Make(true, services));
  EXPECT_EQ(page.reads, 1) << "read once, then allowed for the day";
  page.allows = false;
  // Exactly one day old, so the permission has run out and the page is read a second time; now it
  // says no.
  host.allowTime = static_cast<DWORD>(kNow - 86400);
  auto stopped = Make(true, services);
  stopped->OnInitDialog();
  stopped->OnTimer(kUpdateStartTimer);
  EXPECT_EQ(stopped->GetState(), 0);
  EXPECT_EQ(host.allow, FALSE);
  page.allows = true;
  // The stop was noted with the time kNow, but a refused state is not kept for the day. This third
  // read lets the updates resume.
  RunToEnd(*Make(true, services));
  EXPECT_EQ(page.reads, 3) << "after a stop the page is read again the same day";
  EXPECT_EQ(host.allow, TRUE);
}

}  // namespace

namespace {

// The publishing step through its service: only with valid and enabled publishing; after an
// upload the count and time are noted, the tooltip posted and the site reported.
TEST_F(NewsUpdate, PublishingStepRunsOnlyWhenSetUpAndReportsAnUpload) {
  // Publish returns the number of pages sent, two unless a test changes it. The uploads the update
  // notes are kept with their times.
  struct Publisher : IUpdatePublisher {
    int Publish(CArticleStore&, const UpdateReport& report) override {
      ++calls;
      report("Uploaded A page");
      return pages;
    }
    std::string PublishedSiteUrl() override { return "http://me.example/cv"; }
    void NoteUpload(int count, std::time_t when) override { noted.push_back({count, when}); }
    std::string FailureReason() override { return failure; }
    int calls = 0;
    int pages = 2;
    std::string failure;
    std::vector<std::pair<int, std::time_t>> noted;
  } publisher;
  struct Statistics : IUsageReporter {
    void SendUsageStatistics(const std::vector<ScriptRecord>&, bool) override {}
    void ReportPublishedSite(const std::string& url) override { sites.push_back(url); }
    std::vector<std::string> sites;
  } statistics;
  UpdateServices services = UpdateServices::None();
  services.publisher = &publisher;
  services.statistics = &statistics;

  // Valid publishing data alone is not enough: both settings must be on before the publisher is
  // called.
  host.settings.ftpIsValid = 1;
  host.settings.ftpIsEnabled = 0;
  RunToEnd(*Make(true, services));
  EXPECT_EQ(publisher.calls, 0) << "not enabled";

  host.Reset();
  host.settings.ftpIsValid = 1;
  host.settings.ftpIsEnabled = 1;
  RunToEnd(*Make(true, services));
  EXPECT_EQ(publisher.calls, 1);
  EXPECT_EQ(publisher.noted, (std::vector<std::pair<int, std::time_t>>{{2, kNow}}));
  EXPECT_EQ(statistics.sites, (std::vector<std::string>{"http://me.example/cv"}));
  bool tooltip = false;
  for (const auto& m : host.messages)
    if (m.msg == WM_UPDATE_TOOLTIP) tooltip = m.wParam == 2 && m.lParam == 1;
  EXPECT_TRUE(tooltip);
  EXPECT_NE(std::find(host.rows.begin(), host.rows.end(), "Uploaded A page"), host.rows.end());

  // Nothing uploaded: nothing noted or reported.
  host.Reset();
  host.settings.ftpIsValid = 1;
  host.settings.ftpIsEnabled = 1;
  // A publish that returns zero still counts as a call, but the update then notes no upload and
  // reports no site.
  publisher.pages = 0;
  publisher.noted.clear();
  statistics.sites.clear();
  RunToEnd(*Make(true, services));
  EXPECT_EQ(publisher.calls, 2);
  EXPECT_TRUE(publisher.noted.empty());
  EXPECT_TRUE(statistics.sites.empty());
  // Zero pages with an empty failure reason means there was nothing to send, so no "stopped" row
  // may appear.
  EXPECT_EQ(std::count_if(host.rows.begin(), host.rows.end(),
                          [](const std::string& row) { return row.rfind("FTP publishing stopped", 0) == 0; }),
            0);

  // A publish that stopped at a transfer that timed out says why.
  host.Reset();
  host.settings.ftpIsValid = 1;
  host.settings.ftpIsEnabled = 1;
  // The page count is still zero from the step before; the reason alone now makes the difference,
  // and it goes to the panel and to the log.
  publisher.failure = "Timeout: the FTP server stopped answering while x.html was sent";
  RunToEnd(*Make(true, services));
  EXPECT_NE(std::find(host.rows.begin(), host.rows.end(), "FTP publishing stopped: " + publisher.failure),
            host.rows.end());
  EXPECT_NE(Log().find("FTP publishing stopped: Timeout"), std::string::npos);
}

// ---- nothing lost when an update is killed ----

// An article file as the engine writes it, and the article as the engine reports it.
UpdateArticle WrittenFile(const fs::path& folder, const std::string& source, const std::string& title,
                          const std::string& url, std::time_t when = kNow - 600, const std::string& author = "") {
  // Unlike Article, this writes a real file through the engine's writer and takes over the name
  // that the writer chose. Use it where the file itself matters. The same arguments give the same
  // name, so a second call writes over the first file.
  const std::string stamp = Stamp(when);
  cv::engine::ArticleFields fields;
  fields.title = title;
  fields.body = "<p>" + title + "</p>";
  fields.datePrefix = stamp;
  fields.part = "0";
  fields.source = source;
  fields.primaryCategory = "Business";
  // The quotation marks check that a category survives being written into the article file and
  // read back.
  fields.secondaryCategory = "Markets \"daily\"";
  fields.region = "Ireland";
  fields.author = author;
  fields.year = stamp.substr(0, 4);
  fields.month = stamp.substr(4, 2);
  fields.day = stamp.substr(6, 2);
  fields.articleUrl = url;
  UpdateArticle a;
  std::string error;
  EXPECT_EQ(cv::engine::SaveArticleFile(folder, fields, &a.fileName, &error), 0) << error;
  a.title = title;
  a.source = source;
  a.primaryCategory = fields.primaryCategory;
  a.secondaryCategory = fields.secondaryCategory;
  a.region = fields.region;
  a.author = author;
  a.date = when;
  return a;
}

std::set<std::string> IndexedNames(const fs::path& index) {
  // Loads the file into a store of its own, so a job can look at the saved index during an update
  // without touching the store in use.
  CArticleStore reloaded;
  reloaded.SetSettingsReadOnly(true);
  reloaded.LoadIndex(index);
  auto lock = reloaded.Lock();
  std::set<std::string> names;
  for (const CArticleRecord* r : reloaded.GetAllArticles()) names.insert(r->fileName.str());
  return names;
}

// A process id that no process holds: a child that has ended and been reaped.
pid_t EndedProcessId() {
  const pid_t child = fork();
  // _exit ends the child without running the test program's exit handlers or writing out its
  // copied buffers.
  if (child == 0) _exit(0);
  int status = 0;
  // Until the parent has collected it, an ended child still occupies its process id and would look
  // alive to a check by id.
  waitpid(child, &status, 0);
  return child;
}

TEST_F(NewsUpdate, EachScriptsArticlesAreInTheSavedIndexBeforeItsUrlsCountAsSeen) {
  Script("abc[01]harvo.txt");
  Script("def[02]harvo.txt");
  // The two scripts run at the same time, so the results they write together need a lock.
  std::mutex mutex;
  std::map<std::string, bool> heldAtCommit;
  std::set<std::string> written;
  auto update = Make(true);
  update->SetScriptJobRunner([&](UpdateJob& job, const fs::path& articles, cv::engine::CEngineStatusSink* sink,
                                 const std::atomic<bool>&) {
    // As the engine does: the files, the sink, then (before its history) the commit.
    std::vector<std::string> mine;
    for (int i = 0; i < 3; ++i) {
      const UpdateArticle a = WrittenFile(articles, job.scriptFile.substr(0, 3), job.scriptFile + " story " +
                                          std::to_string(i), "http://127.0.0.1/" + job.scriptFile + "/" +
                                          std::to_string(i));
      sink->OnArticleWritten(a);
      mine.push_back(a.fileName);
    }
    // CommitArticles has to save the index before it returns. The file is read back right after
    // it, with the other script possibly still running, so saving at the end of the update would
    // come too late.
    const bool committed = sink->CommitArticles();
    const std::set<std::string> saved = IndexedNames(articles / "urlData.dat");
    std::lock_guard<std::mutex> lock(mutex);
    bool all = committed;
    for (const std::string& name : mine) {
      // Checks just this job's own names, as the index may also hold articles of the other script
      // by now.
      all = all && saved.count(name) == 1;
      written.insert(name);
    }
    heldAtCommit[job.scriptFile] = all;
  });
  RunToEnd(*update);
  EXPECT_EQ(heldAtCommit, (std::map<std::string, bool>{{"abc[01]harvo.txt", true}, {"def[02]harvo.txt", true}}));
  EXPECT_EQ(IndexedNames(folder / "urlData.dat"), written);
  EXPECT_TRUE(update->IndexSaveError().empty());
  EXPECT_TRUE(host.indexNotSaved.empty());
  EXPECT_EQ(update->RegisteredArticles().size(), 6u);
}

TEST_F(NewsUpdate, AnIndexThatCannotBeSavedIsReportedAndHoldsBackTheHistory) {
  Script("abc[01]harvo.txt");
  // A folder where the index file belongs: no save can replace it.
  fs::create_directories(folder / "urlData.dat");
  // Starts as true so that the check below also fails if the job did not run or the commit was not
  // reached.
  bool committed = true;
  auto update = Make(true);
  update->SetScriptJobRunner([&](UpdateJob&, const fs::path& articles, cv::engine::CEngineStatusSink* sink,
                                 const std::atomic<bool>&) {
    sink->OnArticleWritten(WrittenFile(articles, "Abc", "Kept for later", "http://127.0.0.1/a"));
    committed = sink->CommitArticles();
  });
  RunToEnd(*update);
  EXPECT_FALSE(committed) << "the engine then leaves the URLs unseen";
  EXPECT_FALSE(update->IndexSaveError().empty());
  // One report for the whole update. Its text is compared up to the colon, because the reason
  // after it comes from the failed save.
  ASSERT_EQ(host.indexNotSaved.size(), 1u);
  EXPECT_EQ(host.indexNotSaved[0].rfind("The article index could not be saved: ", 0), 0u) << host.indexNotSaved[0];
  EXPECT_NE(Log().find("The article index could not be saved"), std::string::npos);
}

// One side of a handshake that orders nothing for ThreadSanitizer (relaxed atomics): the main
// thread's reads and the worker's writes stay unordered, so a shared list is reported, every run.
void SignalRelaxed(std::atomic<bool>& flag) { flag.store(true, std::memory_order_relaxed); }
// Gives up with false after ten seconds, so a side that fails to signal makes the test fail
// instead of hanging it. The loop yields so that the other thread can get on.
bool AwaitRelaxed(const std::atomic<bool>& flag) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!flag.load(std::memory_order_relaxed)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

// The window reads its script and category lists at any time (row colours, the news stand):
// the daily exchange and the due test change copies on the worker, and the changes reach the
// window's lists on the main thread, before any script runs.
TEST_F(NewsUpdate, TheExchangeAndTheDueTestChangeTheWindowsListsOnlyOnTheMainThread) {
  Script("abc[01]harvo.txt");
  ScriptRecord abc;
  abc.key = "abc";
  abc.name = "Abc";
  scripts.push_back(abc);
  categories = {{"News", "General", 1, 2, 1}};
  host.lastDaily = 0;  // the exchange is due

  // Two pairs of flags. The worker sets one and waits for the other, which pins it in place first
  // after the exchange and then inside the script, while the test reads the lists.
  std::atomic<bool> exchanged{false}, readAfterExchange{false}, jobRunning{false}, readAfterDueTest{false};
  struct Exchange : IScriptExchange {
    std::atomic<bool>* done;
    std::atomic<bool>* read;
    void UpdateScriptsFromServer(CScriptRegistry& registry, bool, const UpdateReport&) override {
      ScriptRecord added;
      added.key = "newone";
      added.name = "New One";
      // Adding to the list may move its storage, so doing this to the window's own list would
      // leave a reader on the main thread with dangling elements.
      registry.Scripts()->push_back(added);
      // Put at the front on purpose: the window's list ends as News, Arts, which shows that new
      // entries are added behind the existing ones and the copy does not simply replace the list.
      registry.Categories()->insert(registry.Categories()->begin(), ScriptCategory{"Arts", "General", 3, 2, 0});
      SignalRelaxed(*done);
      AwaitRelaxed(*read);
    }
    void CheckInternalScripts(CScriptRegistry&, bool, const UpdateReport&) override {}
  } exchange;
  exchange.done = &exchanged;
  exchange.read = &readAfterExchange;
  UpdateServices services = UpdateServices::None();
  services.exchange = &exchange;
  auto update = Make(true, services);
  update->SetScriptJobRunner([&](UpdateJob&, const fs::path&, cv::engine::CEngineStatusSink*,
                                 const std::atomic<bool>&) {
    // By the time a script runs, the due test has set the script's time in the worker's copy, so
    // this is the point to check that the window's list still shows 0.
    SignalRelaxed(jobRunning);
    AwaitRelaxed(readAfterDueTest);
  });

  // What the window's row painting does meanwhile.
  auto readLists = [&] {
    std::string seen;
    for (const ScriptRecord& r : scripts) seen += r.name + ":" + std::to_string(r.lastUpdateTime) + ";";
    for (const ScriptCategory& c : categories) seen += c.name + ";";
    return seen;
  };
  update->OnInitDialog();
  update->OnTimer(kUpdateStartTimer);
  ASSERT_TRUE(AwaitRelaxed(exchanged));
  EXPECT_EQ(readLists(), "Abc:0;News;");
  // Lets the worker leave the exchange; it must not happen before the read above, or that read
  // would no longer fall between the change and the hand-over.
  SignalRelaxed(readAfterExchange);
  ASSERT_TRUE(AwaitRelaxed(jobRunning));
  EXPECT_EQ(readLists(), "Abc:0;News;") << "the due time is the worker's until the main thread takes it";
  SignalRelaxed(readAfterDueTest);
  ASSERT_TRUE(update->WaitForWorker(std::chrono::seconds(10)));
  // The hand-over: the queued changes now run on the main thread. The due script gets the time
  // kNow, and the new one keeps 0 because it has not run.
  host.Drain();
  update->OnTimer(kUpdateWatchTimer);
  host.Drain();

  EXPECT_EQ(readLists(), "Abc:" + std::to_string(kNow) + ";New One:0;News;Arts;");
}

// The Palm's deletions are marked applied only once an index without their articles is saved: an
// update whose saves fail closes the step keeping them, so the next update applies them again.
TEST_F(NewsUpdate, PalmDeletionsAreMarkedAppliedOnlyOnceTheIndexIsSaved) {
  // Reports article 7 as deleted at each opening and notes how the step was closed: Close marks
  // the deletions as applied, CloseKeepingDeletions leaves them for later.
  struct PalmStep final : IPalmDeletions {
    std::vector<uint32_t> OpenAndTakeDeleted(const fs::path&) override { return {7}; }
    void Close() override { closes.push_back("applied"); }
    void CloseKeepingDeletions() override { closes.push_back("kept"); }
    std::vector<std::string> closes;
  } palm;
  UpdateServices services = UpdateServices::None();
  services.palm = &palm;
  const UpdateArticle deleted = WrittenFile(folder, "Daily", "Gone on the Palm", "http://127.0.0.1/p", kNow - 7200);
  // Puts the article into the store under id 7, the id the Palm step reports. It is called twice
  // because the first update removes the record from memory even though its index cannot be saved.
  auto addRecord = [&] {
    auto record = std::make_unique<CArticleRecord>();
    record->fileName = deleted.fileName;
    record->title = deleted.title;
    record->source = "Daily";
    record->articleId = 7;
    store.AddArticle(std::move(record));
  };
  addRecord();
  fs::create_directories(folder / "urlData.dat");  // no save can replace the index
  RunToEnd(*Make(true, services));
  EXPECT_EQ(palm.closes, (std::vector<std::string>{"kept"}));
  EXPECT_NE(Log().find("the Palm deletions are kept for the next update"), std::string::npos);

  // The old index brings the article back; with the index writable again it is deleted and marked.
  addRecord();
  // With the blocking folder gone the save succeeds, and only then may the step be closed as
  // applied.
  fs::remove(folder / "urlData.dat");
  palm.closes.clear();
  RunToEnd(*Make(true, services));
  EXPECT_EQ(palm.closes, (std::vector<std::string>{"applied"}));
  ASSERT_TRUE(fs::is_regular_file(folder / "urlData.dat"));
  CArticleStore saved;
  saved.SetArticlesFolder(folder);
  saved.LoadIndex(folder / "urlData.dat");
  // A negative result means that the article is not found; it is asked of the index on disk, as
  // that is what the next start would load.
  EXPECT_LT(saved.FindArticleById(7), 0);
}

// Article files that could not be written leave nothing in the store: the end of the update says
// how many there were and where, once for all scripts, so the user is not left with silence.
TEST_F(NewsUpdate, ArticlesThatCouldNotBeWrittenAreReportedOnceAtTheEnd) {
  Script("abc[01]harvo.txt");
  Script("def[02]harvo.txt");
  // Two articles in one script and one in the other must come out as a single report of three.
  const std::map<std::string, int> lost = {{"abc[01]harvo.txt", 2}, {"def[02]harvo.txt", 1}};
  auto update = Make(false);
  update->SetScriptJobRunner([&](UpdateJob& job, const fs::path&, cv::engine::CEngineStatusSink*,
                                 const std::atomic<bool>&) { job.articlesNotWritten = lost.at(job.scriptFile); });
  RunToEnd(*update);
  EXPECT_EQ(host.articlesNotWritten,
            std::vector<std::string>{"3 articles could not be written to the articles folder " + folder.string() +
                                     ". The next update fetches them again once the folder can be written."});
  EXPECT_TRUE(host.indexNotSaved.empty()) << "nothing was added, so no index was saved";

  // An update that wrote all it found says nothing.
  host.articlesNotWritten.clear();
  auto next = Make(false);
  next->SetScriptJobRunner([](UpdateJob&, const fs::path&, cv::engine::CEngineStatusSink*, const std::atomic<bool>&) {});
  RunToEnd(*next);
  EXPECT_TRUE(host.articlesNotWritten.empty());
  // The text has its own singular form, with "1 article" and "fetches it again".
  EXPECT_EQ(ArticlesNotWrittenText(1, "/a"),
            "1 article could not be written to the articles folder /a. The next update fetches it again once the "
            "folder can be written.");
}

TEST_F(NewsUpdate, ArticlesOfAKilledUpdateAreTakenBackInAndItsTemporaryFilesRemoved) {
  // In the index already: an article whose title the killed update wrote again under another name.
  const UpdateArticle known = WrittenFile(folder, "Daily", "Bridge opens", "http://127.0.0.1/known", kNow - 7200);
  {
    auto record = std::make_unique<CArticleRecord>();
    record->fileName = known.fileName;
    record->title = known.title;
    record->source = "Daily";
    // Id 1 is taken by the known article, so the articles taken back in must get higher ones,
    // which is checked below.
    record->articleId = 1;
    store.AddArticle(std::move(record));
  }
  // Left by the killed update: two articles it wrote, the same story again, and half-written files.
  const UpdateArticle a = WrittenFile(folder, "Daily", "Mill fire &amp; <smoke>", "http://127.0.0.1/a", kNow - 900);
  const UpdateArticle b =
      WrittenFile(folder, "Herald", "Storm warning", "http://127.0.0.1/b", kNow - 300, "Ann Writer");
  const UpdateArticle again = WrittenFile(folder, "Daily", "Bridge opens", "http://127.0.0.1/again", kNow - 60);
  WriteAll(folder / "aml" / "SCRIPTDATA.dat", "scripts");
  WriteAll(folder / "aml" / "202701150800_Daily_nothead.aml", "no article head");
  // Temporary files carry the id of the process that wrote them. The update may remove one when
  // that process is gone; the parent of this test and the test itself are still alive, so files
  // with their ids have to stay.
  const std::string dead = std::to_string(EndedProcessId());
  const std::string live = std::to_string(getppid());
  // One such file in each of the three places that are searched: the article files, the articles
  // folder itself and the scripts folder.
  const std::vector<fs::path> stale = {folder / "aml" / (a.fileName + "." + dead + ".0a1b2c3d.tmp"),
                                       folder / ("urlData.dat." + dead + ".ffffffff.tmp"),
                                       folder / "scripts" / ("Daily_urlData." + dead + ".00000000.tmp")};
  // Two files belong to living processes. The third has an ended process's id but lacks the eight
  // hex digits before ".tmp", so it does not follow the pattern and is left alone.
  const std::vector<fs::path> kept = {folder / "aml" / (b.fileName + "." + live + ".0a1b2c3d.tmp"),
                                      folder / "aml" / ("x.aml." + std::to_string(getpid()) + ".0a1b2c3d.tmp"),
                                      folder / ("notes." + dead + ".tmp"), folder / "aml" / "SCRIPTDATA.dat"};
  for (const fs::path& file : stale) WriteAll(file, "half");
  // The fourth kept file, SCRIPTDATA.dat, was written above and is not overwritten here.
  for (const fs::path& file : {kept[0], kept[1], kept[2]}) WriteAll(file, "someone's");

  auto update = Make(true);
  RunToEnd(*update);

  for (const fs::path& file : stale) EXPECT_FALSE(fs::exists(file)) << file;
  for (const fs::path& file : kept) EXPECT_TRUE(fs::exists(file)) << file;
  EXPECT_NE(Log().find("Removed 3 temporary files"), std::string::npos) << Log();
  EXPECT_FALSE(fs::exists(folder / "aml" / again.fileName)) << "a second copy of an indexed story goes";
  EXPECT_TRUE(fs::exists(folder / "aml" / known.fileName));
  EXPECT_TRUE(fs::exists(folder / "aml" / "202701150800_Daily_nothead.aml")) << "not an article file: left alone";

  // Of the three unindexed articles, "again" has the source and title of the known one, so two are
  // taken back in.
  EXPECT_EQ(update->RecoveredArticleCount(), 2);
  // They are registered from the oldest to the newest, 900 and then 300 seconds before now, so the
  // newest ends at the front of the list.
  EXPECT_EQ(update->RegisteredArticles(), (std::vector<std::string>{a.fileName, b.fileName}));
  EXPECT_EQ(IndexedNames(folder / "urlData.dat"), (std::set<std::string>{known.fileName, a.fileName, b.fileName}));
  // The lock is held while the two record pointers are in use, since they point into the store.
  auto lock = store.Lock();
  const CArticleRecord* ra = store.FindArticleByFileName(a.fileName);
  const CArticleRecord* rb = store.FindArticleByFileName(b.fileName);
  ASSERT_TRUE(ra && rb);
  // The entity is decoded but "<smoke>" stays, so a title read back from its file does not lose
  // text that looks like a tag.
  EXPECT_EQ(ra->title, "Mill fire & <smoke>");
  EXPECT_EQ(ra->source, "Daily");
  EXPECT_EQ(ra->primaryCategory, "Business");
  EXPECT_EQ(ra->secondaryCategory, "Markets \"daily\"");
  EXPECT_EQ(ra->region, "Ireland");
  EXPECT_EQ(ra->author, "");
  EXPECT_EQ(rb->author, "Ann Writer");
  EXPECT_EQ(rb->flags & 0xC0000000u, kArticleUnread);
  EXPECT_GT(rb->articleId, 1u);
  EXPECT_EQ(store.GetAllArticles().GetAt(0), rb) << "the newest taken back first in the list";
}

TEST_F(NewsUpdate, ArticlesTheSinkDropsLeaveNoFileBehind) {
  host.settings.purgeAge = 1;  // three days
  Script("abc[01]harvo.txt");
  UpdateArticle kept, sameName;
  std::vector<UpdateArticle> dropped;
  auto update = Make(true);
  update->SetScriptJobRunner([&](UpdateJob&, const fs::path& articles, cv::engine::CEngineStatusSink* sink,
                                 const std::atomic<bool>&) {
    // The first article is kept. The next has the same title but another address and time, so it
    // is a duplicate with a file of its own. The third is five days old, beyond the limit.
    kept = WrittenFile(articles, "Abc", "Harbour", "http://127.0.0.1/1");
    dropped.push_back(WrittenFile(articles, "Abc", "Harbour", "http://127.0.0.1/2", kNow - 120));
    dropped.push_back(WrittenFile(articles, "Abc", "Old news", "http://127.0.0.1/3", kNow - 5 * 86400));
    sameName = WrittenFile(articles, "Abc", "Harbour", "http://127.0.0.1/1");  // rewritten in place
    sink->OnArticleWritten(kept);
    for (const UpdateArticle& a : dropped) sink->OnArticleWritten(a);
    // Also a duplicate, but its file name is that of the article already kept. Dropping it must
    // not delete the file, or the registered article would lose its text.
    sink->OnArticleWritten(sameName);
  });
  RunToEnd(*update);
  EXPECT_EQ(update->NewArticleCount(), 1);
  EXPECT_TRUE(fs::exists(folder / "aml" / kept.fileName));
  for (const UpdateArticle& a : dropped) EXPECT_FALSE(fs::exists(folder / "aml" / a.fileName)) << a.title;
}

}  // namespace
}  // namespace cv::update
