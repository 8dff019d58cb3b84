// The shell's page dialogs: archive, export period, search run, and the news posting's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/pagehost/FakePageHost.h"
#include "shell/panels/ArticleDialogs.h"
#include "shell/panels/ShellDialogs.h"
#include "shell/view/PageState.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleStore;
using cv::store::SearchQuery;
using cv::store::kCategoryNewsSource;
using cv::update::ScriptRecord;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using pagehost::FakePageHost;
using pagehost::PageCallResult;
using storetest::MakeRecord;

// Tests the shell's dialogs against a fake page: canned page functions supply what the user chose,
// and the page's trace shows which calls a dialog made and in what order. ArchiveFixture and
// SearchFixture pair a small article store with a dialog. RunArchive and RunSearch get their
// outside actions as lambdas that write to a log, so a test can compare a whole run step by step.
// Page answers and flags must be set before the run that reads them. The last tests check two
// plain rules without a page.
void Answer(FakePageHost& page, const std::string& function, std::map<std::string, std::string> answers) {
  // The map is captured by value because the page calls this function long after Answer has
  // returned.
  page.DefineFunction(function, [answers](const std::vector<std::string>& args) {
    const auto it = answers.find(args.empty() ? std::string() : args[0]);
    // An id without an answer gives a default result instead of failing the test, so a test has to
    // list the controls whose values matter to it.
    return it == answers.end() ? PageCallResult{} : PageCallResult{true, it->second};
  });
}

TEST(ShellDialogs, ArchiveBookTakesTheSourceNameWithOnlyItsExtensionChanged) {
  struct Case {
    const char* folder;
    const char* name;
    const char* book;
  } cases[] = {
      {"/data/articles", "20240101_TO_20240131.txt", "/data/articles/archive/20240101_TO_20240131.bv3"},
      {"/home/a.b/my.articles", "20240101_TO_20240131.txt", "/home/a.b/my.articles/archive/20240101_TO_20240131.bv3"},
      {"/home/a.b/articles", "noextension", "/home/a.b/articles/archive/noextension.bv3"},
      {"/x", "two.dots.txt", "/x/archive/two.dots.bv3"},
  };
  for (const Case& c : cases) EXPECT_EQ(ArchiveBookPath(c.folder, c.name), fs::path(c.book)) << c.name;
}

// The page is declared before the dialog because the dialog keeps its address, and members are
// destroyed in reverse order. The source writer captures this, so a fixture must stay where it was
// built and not be copied.
struct ArchiveFixture {
  test::TempRoots roots;
  FakePageHost page;
  CArticleStore store;
  CArchiveDialog dialog{&page};
  std::vector<std::string> written;
  ArchiveFixture() {
    store.SetArticlesFolder(roots.Home() / "articles");
    fs::create_directories(roots.Home() / "articles" / "aml");
    // A fixed clock keeps the proposed end of the range the same on whatever day the test runs.
    dialog.SetClock([] { return std::time_t(1800000000); });  // 2027-01-15 08:00 UTC
    // Stands in for writing the archive source: it notes the range and source index it was given
    // and returns a name built from the dates, such as 20240101_TO_20241231.txt.
    dialog.SetSourceWriter([this](const std::string& from, const std::string& to, int source, std::string* name) {
      written.push_back(from + "-" + to + "/" + std::to_string(source));
      *name = from + "_TO_" + to + ".txt";
      return true;
    });
    // One article lies inside the year 2024 that the page answers select, the other in December
    // 2026 outside it, so a deletion that ignores the range would show.
    for (const char* name : {"202401051200_Beta_x.aml", "202612011200_Alpha_y.aml"}) {
      store.AddArticle(MakeRecord(name, name, 1));
      test::WriteAll(roots.Home() / "articles" / "aml" / name, "article");
    }
    store.AddCategoryValue(kCategoryNewsSource, "Alpha");
    store.AddCategoryValue(kCategoryNewsSource, "Beta");
    // The answers are list indexes counted from zero. Year 28 is 2024, month 0 with date 0 is 1
    // January, and month 11 with date 30 is 31 December, so the range reads 20240101 to 20241231.
    // Source 0 is the "All" entry.
    Answer(page, "CV_GetDropDownSelection",
           {{"ArchiveFromYear", "28"}, {"ArchiveFromMonth", "0"}, {"ArchiveFromDate", "0"}, {"ArchiveToYear", "28"},
            {"ArchiveToMonth", "11"}, {"ArchiveToDate", "30"}, {"ArchiveSourceDiv", "0"}});
  }
};

// The oldest article is of 5 January 2024, which gives 28, 0, 4; the clock's 15 January 2027 gives
// 31, 0, 14. Both years count from 1996 (1996 + 28 = 2024, 1996 + 31 = 2027). The fields are reset
// before they are filled, and "All" comes ahead of the named sources, which makes it index 0.
TEST(ShellDialogs, ArchiveDialogOffersTheOldestDayToTodayAndEverySource) {
  ArchiveFixture f;
  f.dialog.Show(&f.store);
  EXPECT_EQ(f.page.Trace(), (std::vector<std::string>{
                                "call CV_Archive_ResetFields()",
                                R"(call CV_Archive_AddOptionData("28", "0", "4", "31", "0", "14"))",
                                R"(call CV_Archive_AddSourceData("All"))",
                                R"(call CV_Archive_AddSourceData("Alpha"))",
                                R"(call CV_Archive_AddSourceData("Beta"))",
                            }));
}

// The writer runs inside ReadSelection, so calling Show from it reproduces a second open in the
// middle of a write. Refilling then would replace the choices the running archive was started
// with.
TEST(ShellDialogs, ArchiveDialogIsNotRefilledWhileItsSourceIsWritten) {
  ArchiveFixture f;
  size_t callsDuringWrite = 0;
  f.dialog.SetSourceWriter([&](const std::string&, const std::string&, int, std::string* name) {
    EXPECT_TRUE(f.dialog.IsBusy());
    // Clears the calls ReadSelection has already made, so that the count below belongs to the
    // nested Show alone.
    f.page.ClearTrace();
    f.dialog.Show(&f.store);  // a second open while busy
    callsDuringWrite = f.page.Trace().size();
    *name = "x.txt";
    return true;
  });
  std::string name;
  EXPECT_TRUE(f.dialog.ReadSelection(&name));
  EXPECT_EQ(callsDuringWrite, 0u);
  EXPECT_FALSE(f.dialog.IsBusy());
  // The range stays readable after the busy state has ended.
  EXPECT_EQ(f.dialog.FromText(), "20240101");
  EXPECT_EQ(f.dialog.ToText(), "20241231");
}

// Records what an archive run asks of its surroundings. The lambdas read the fields when they are
// called, so a test may change them after Ops(), but the object must outlive the run. The default
// answer is IDNO, which keeps the articles when compiling fails.
struct ArchiveRun {
  std::vector<std::string> log;
  bool compiles = true;
  int answer = IDNO;
  bool updating = false;
  ArchiveRunOps Ops() {
    ArchiveRunOps ops;
    // Logs the file name and its parent folder, not the full path, because the temporary root has
    // no fixed name to compare with.
    ops.compileArchive = [this](const std::string& name, const fs::path& book) {
      log.push_back("compile " + name + " -> " + book.filename().string() + " in " +
                    book.parent_path().filename().string());
      return compiles;
    };
    // Leaves no log entry, so an empty log in the early-end test means that no logged step ran.
    ops.updateRunning = [this] { return updating; };
    ops.pumpWaitingMessages = [this] { log.push_back("pump"); };
    ops.messageBox = [this](const std::string& text, UINT flags) {
      log.push_back("box " + MessageBoxIconName(flags) + " " + text);
      return answer;
    };
    ops.resetView = [this] { log.push_back("reset view"); };
    return ops;
  }
};

// The order matters: the book is compiled before the articles are deleted, and the view is reset
// last. The article of 5 January 2024 falls within 20240101 to 20241231 and goes; the one of
// December 2026 stays.
TEST(ShellDialogs, ArchiveRunCompilesThenDeletesTheRange) {
  ArchiveFixture f;
  f.dialog.Show(&f.store);
  ArchiveRun run;
  RunArchive(f.dialog, f.store, f.roots.Home() / "articles", run.Ops());
  EXPECT_EQ(run.log, (std::vector<std::string>{
                         "pump",
                         "compile 20240101_TO_20241231.txt -> 20240101_TO_20241231.bv3 in archive",
                         "pump",
                         "box info 20240101_TO_20241231.txt created successfully",
                         "reset view",
                     }));
  EXPECT_EQ(f.store.FindArticleByFileName("202401051200_Beta_x.aml"), nullptr) << "archived and deleted";
  EXPECT_NE(f.store.FindArticleByFileName("202612011200_Alpha_y.aml"), nullptr) << "outside the range";
}

TEST(ShellDialogs, FailedArchiveDeletesOnlyWhenTheUserSaysYes) {
  // A new fixture for each answer, since the IDYES run removes the article that the check looks
  // for.
  for (const int answer : {IDNO, IDYES}) {
    ArchiveFixture f;
    f.dialog.Show(&f.store);
    ArchiveRun run;
    run.compiles = false;
    run.answer = answer;
    RunArchive(f.dialog, f.store, f.roots.Home() / "articles", run.Ops());
    // Stops before log[2] is read from a log that is too short. On failure the question is the
    // third entry, where a successful run has its second pump.
    ASSERT_GE(run.log.size(), 3u);
    EXPECT_EQ(run.log[2], std::string("box stop ") + kArchiveFailedQuestion);
    // One comparison covers both answers: the article is missing exactly when the answer was
    // IDYES.
    EXPECT_EQ(f.store.FindArticleByFileName("202401051200_Beta_x.aml") == nullptr, answer == IDYES);
  }
}

TEST(ShellDialogs, ArchiveRunEndsEarlyWithoutSourceArticlesOrDuringAnUpdate) {
  {
    ArchiveFixture f;
    // An empty writer leaves the run without a source file, and it ends before the first pump.
    f.dialog.SetSourceWriter({});
    ArchiveRun run;
    RunArchive(f.dialog, f.store, f.roots.Home() / "articles", run.Ops());
    EXPECT_TRUE(run.log.empty()) << "no archive source written";
  }
  {
    ArchiveFixture f;
    ArchiveRun run;
    run.updating = true;
    RunArchive(f.dialog, f.store, f.roots.Home() / "articles", run.Ops());
    EXPECT_TRUE(run.log.empty());
    // The source had already been written when the update was noticed: that check comes after the
    // selection is read and before anything is compiled.
    EXPECT_EQ(f.written.size(), 1u);
  }
  {
    // Built by hand because ArchiveFixture always puts two articles into its store.
    test::TempRoots roots;
    FakePageHost page;
    CArticleStore empty;
    CArchiveDialog dialog(&page);
    dialog.SetSourceWriter([](const std::string&, const std::string&, int, std::string* name) {
      *name = "x.txt";
      return true;
    });
    ArchiveRun run;
    RunArchive(dialog, empty, roots.Home(), run.Ops());
    EXPECT_TRUE(run.log.empty()) << "no articles";
  }
}

// The list is filled before the panel is shown. The period handed back is the index of the chosen
// entry: "All" is 0, so 3 is "Last 2 Weeks". The path does not come from the page but from
// SetTarget.
TEST(ShellDialogs, ExportPeriodDialogOffersFivePeriodsAndReadsTheChoice) {
  FakePageHost page;
  CExportPeriodDialog dialog(&page);
  dialog.SetTarget("/tmp/out.bv3", 1);
  dialog.Show();
  EXPECT_EQ(page.Trace(), (std::vector<std::string>{
                              "call CV_ExportTime_ResetFields()",
                              R"(call CV_ExportTime_AddDayValue("All"))",
                              R"(call CV_ExportTime_AddDayValue("Last 3 Days"))",
                              R"(call CV_ExportTime_AddDayValue("Last Week"))",
                              R"(call CV_ExportTime_AddDayValue("Last 2 Weeks"))",
                              R"(call CV_ExportTime_AddDayValue("Last Year"))",
                              R"(call CVGUIMaster_ShowDlg("IDExportTimeDIV", "show"))",
                          }));
  Answer(page, "CV_GetDropDownSelection", {{"ExportTimeSelectDiv", "3"}});
  page.ClearTrace();
  std::string path;
  // Starts at a value no list entry has, so a period that was never written fails the check.
  int period = -1;
  dialog.ReadSelection(&path, &period);
  EXPECT_EQ(path, "/tmp/out.bv3");
  EXPECT_EQ(period, 3);
  EXPECT_EQ(page.Trace().back(), R"(call CVGUIMaster_ShowDlg("IDExportTimeDIV", "hide"))");
}

// Two articles with no search word in common: "rain" occurs in the first one's body alone,
// "markets" in the second one's title alone. The ops capture this, so the fixture must not be
// copied or moved.
struct SearchFixture {
  test::TempRoots roots;
  FakePageHost page;
  CArticleStore store;
  CSearchDialog dialog{&page};
  std::vector<std::string> log;
  SearchRunOps ops;
  bool subjectsOnly = false;
  SearchFixture() {
    const fs::path articles = roots.Home() / "articles";
    store.SetArticlesFolder(articles);
    fs::create_directories(articles / "aml");
    const char* files[][3] = {
        {"202401011200_Alpha_a.aml", "Weather", "<p>weather and rain today</p>"},
        {"202401021200_Beta_b.aml", "Markets fall", "<p>prices</p>"},
    };
    for (const auto& [name, title, body] : files) {
      // The file holds the title, a category line and the body, separated by CR LF, under the same
      // name as the store's record, so the search has text to read for it.
      test::WriteAll(articles / "aml" / name, std::string(title) + "\r\ncategory\r\n" + body);
      store.AddArticle(MakeRecord(name, title, 1));
    }
    // A null query means the article is shown without highlighting, which the log records as
    // "plain".
    ops.showArticle = [this](const std::string& file, const SearchQuery* q) {
      log.push_back("show " + file + (q ? " highlight " + q->strings[0] : " plain"));
    };
    ops.selectRow = [this](int row) { log.push_back("select " + std::to_string(row)); };
    ops.refreshSubjectList = [this] { log.push_back("refresh"); };
    ops.enableToolbarButton = [this](int c, BOOL e) { log.push_back(std::to_string(c) + (e ? " e" : " d")); };
    ops.pageMessage = [this](const std::string& h, UINT flags, const std::string& m) {
      log.push_back("box " + h + "/" + MessageBoxIconName(flags) + "/" + m);
    };
  }
  // Fills in the search form as the page would report it. The second and third strings stay empty,
  // and check boxes answer with the words "true" and "false".
  void Query(const char* s1, bool filter, bool subjects = false) {
    Answer(page, "CV_GetTextFieldValue", {{"SearchStr1", s1}, {"SearchStr2", ""}, {"SearchStr3", ""}});
    Answer(page, "CV_GetDropDownSelection", {{"SearchOp12", "0"}, {"SearchOp23", "0"}});
    Answer(page, "CV_GetCheckSelection", {{"IDSearchFilter", filter ? "true" : "false"},
                                          {"IDSearchSubjectsOnly", subjects ? "true" : "false"},
                                          {"IDSearchWholeWord", "false"},
                                          {"IDSearchCase", "false"}});
  }
};

TEST(ShellDialogs, SearchRunShowsTheHitHighlightedAndSelectsItsRow) {
  SearchFixture f;
  f.Query("rain", false);
  RunSearch(f.store, f.dialog, f.ops, &f.subjectsOnly);
  int row = -1;
  // The row is asked of the store instead of being written as a number, so the test does not
  // depend on the list's sort order.
  ASSERT_TRUE(f.store.FindSearchHitIndex("202401011200_Alpha_a.aml", &row));
  EXPECT_EQ(f.log, (std::vector<std::string>{"show 202401011200_Alpha_a.aml highlight rain",
                                             "select " + std::to_string(row), "305 d", "306 e"}))
      << "the next hit is offered until the search knows there is none";
  EXPECT_EQ(f.page.Trace().back(), R"(call CVGUIMaster_ShowDlg("SearchDIV", "hide"))");
}

// Each block needs its own fixture, as a filtering search changes the view and the log starts
// empty. Without the filter a failed search goes straight to the message; with it the list is
// refreshed first.
TEST(ShellDialogs, SearchRunMessages) {
  {
    SearchFixture f;
    f.Query("snow", false);
    RunSearch(f.store, f.dialog, f.ops, &f.subjectsOnly);
    EXPECT_EQ(f.log.front(), "box Search/stop/No articles found for your search query");
  }
  {
    SearchFixture f;
    f.Query("snow", true);
    RunSearch(f.store, f.dialog, f.ops, &f.subjectsOnly);
    ASSERT_GE(f.log.size(), 2u);
    EXPECT_EQ(f.log[0], "refresh") << "with the filter the view holds the hits";
    EXPECT_EQ(f.log[1], "box Search/stop/No articles found for your search query") << "and it is empty";
  }
  {
    SearchFixture f;
    // Lower case finds the title "Markets fall" because Query leaves the case option off.
    f.Query("markets", true);
    RunSearch(f.store, f.dialog, f.ops, &f.subjectsOnly);
    EXPECT_EQ(f.store.GetViewCount(), 1);
    EXPECT_EQ(f.log.front(), "refresh");
    // Counts over the whole log, so the message would be caught after the refresh as well.
    EXPECT_EQ(std::count(f.log.begin(), f.log.end(), "box Search/stop/No articles found for your search query"), 0);
  }
  {
    SearchFixture f;
    f.Query("", false);
    RunSearch(f.store, f.dialog, f.ops, &f.subjectsOnly);
    EXPECT_EQ(f.log.front(), "box Search/stop/No articles found for your search query")
        << "three empty strings, whatever the store answers";
  }
  {
    SearchFixture f;
    f.Query("markets", false, true);
    RunSearch(f.store, f.dialog, f.ops, &f.subjectsOnly);
    // A search limited to subjects passes no query to showArticle, so nothing is highlighted. The
    // choice also comes back through the pointer given to RunSearch.
    EXPECT_EQ(f.log.front(), "show 202401021200_Beta_b.aml plain");
    EXPECT_TRUE(f.subjectsOnly);
  }
}

// "daily news" shows that the word news is not enough. The last key matches with GOOGLE in
// capitals, so case is ignored, and one matching script among several will do. An empty list gives
// false.
TEST(ShellDialogs, NewsPostingNeedsAGoogleSourceKey) {
  std::vector<ScriptRecord> scripts(2);
  scripts[0].key = "daily news";
  scripts[1].key = "bbc";
  EXPECT_FALSE(NewsPostingAvailable(scripts));
  EXPECT_FALSE(NewsPostingAvailable({}));
  scripts[1].key = "news.GOOGLE.example";
  EXPECT_TRUE(NewsPostingAvailable(scripts));
}

// A space starts a new word, a hyphen does not: "x-ray vision" becomes "X-ray Vision". The rest of
// a word is lowered, so "HELLO" becomes "Hello". Leading and double spaces are kept, and a first
// letter outside ASCII, as in "élan", stays as it is.
TEST(ShellDialogs, PostedTitlesAreCapitalisedWordByWord) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"hello world", "Hello World"},   {"HELLO WORLD", "Hello World"}, {"élan x", "élan X"},
      {"a  b", "A  B"},                 {"x-ray vision", "X-ray Vision"}, {"", ""},
      {"9 lives", "9 Lives"},           {" lead", " Lead"},
  };
  for (const Case& c : cases) EXPECT_EQ(CapitaliseTitle(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace cv::shell
