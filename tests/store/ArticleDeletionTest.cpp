// Tests of deleting and purging articles: records, files, pictures, marks and the lists left behind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using cv::test::WriteAll;
using storetest::MakeRecord;

namespace cv::store {
namespace {

// A picture stem is 32 hexadecimal digits. Article() puts one more digit after it in the article's
// file name, while the picture names use the stem alone.
const std::string kStemA = "0123456789abcdef0123456789abcdef";
const std::string kStemB = "fedcba9876543210fedcba9876543210";

// Articles live in a temporary home folder with aml and images below it. Nothing is stored by the
// set-up itself, so each test builds its own records through Article().
class Deletion : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = roots.Home() / "articles";
    fs::create_directories(folder / "aml");
    fs::create_directories(folder / "images");
    store.SetArticlesFolder(folder);
    // Keeps the marked file names in the order of the calls, so a test can tell which deletions
    // leave a mark and which do not.
    store.SetPalmDeletionMarker([this](const std::string& name) { marks.push_back(name); });
  }
  // An article file with two pictures; read articles have the unread bit clear.
  std::string Article(const std::string& day, const std::string& source, const std::string& stem, bool read = false,
                      bool withFile = true) {
    const std::string name = day + "1200_" + source + "_" + stem + "0.aml";
    if (withFile) WriteAll(folder / "aml" / name, "<new>t\r\nc\r\n\r\nbody");
    WriteAll(folder / "images" / (stem + "_1"), "p");
    WriteAll(folder / "images" / (stem + "_2"), "p");
    store.AddArticle(MakeRecord(name, "T " + name, 1, read ? 0u : kArticleUnread));
    store.AddCategoryValue(kCategoryNewsSource, source);
    return name;
  }
  // Pads the number to 32 hexadecimal digits, so Stem(10) is thirty zeros followed by 0a. The 33rd
  // char of the buffer holds the terminating null.
  std::string Stem(int i) {
    char text[33];
    std::snprintf(text, sizeof text, "%032x", i);
    return text;
  }
  bool Exists(const std::string& rel) { return fs::exists(folder / rel); }

  cv::test::TempRoots roots;
  fs::path folder;
  CArticleStore store;
  std::vector<std::string> marks;
};

TEST_F(Deletion, PurgeByDateRangeSourceAndReadMark) {
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    // Counts from 1 in the order the values were added, which is why article 0 has to bring in
    // Alpha before article 1 brings in Beta.
    int source;  // 0 all, 1 "Alpha", 2 "Beta"
    bool onlyRead;
    std::vector<int> purged;  // articles 0-3 below
  };
  // Articles 0 to 3 fall on 1 to 4 January, alternating Alpha and Beta, and 0 and 2 are read. The
  // last case names Beta and the first day only, yet expects 0 and 2, both Alpha: with onlyRead
  // set, neither the range nor the source counts.
  const Case cases[] = {
      {"range inclusive at both ends", "20270102", "20270103", 0, false, {1, 2}},
      {"from after to deletes nothing", "20270104", "20270101", 0, false, {}},
      {"one source", "20270101", "20270104", 2, false, {1, 3}},
      {"read articles whatever date and source", "20270101", "20270101", 2, true, {0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    store.ClearFilters(FALSE);
    // Walks a copy of the pointers, because RemoveArticle changes the store's own list during the
    // loop.
    for (const CArticleRecord* r : std::vector<CArticleRecord*>(store.GetAllArticles().Items())) {
      auto lock = store.Lock();
      store.RemoveArticle(const_cast<CArticleRecord*>(r));
    }
    marks.clear();
    // A braced list is evaluated from left to right, so the sources get their numbers in this
    // order. Stems 10 to 13 match the Stem(10 + i) looked up below.
    const std::string names[] = {Article("20270101", "Alpha", Stem(10), true), Article("20270102", "Beta", Stem(11)),
                                 Article("20270103", "Alpha", Stem(12), true), Article("20270104", "Beta", Stem(13))};
    store.ClearFilters(FALSE);
    store.PurgeArticles(c.from, c.to, c.source, c.onlyRead ? TRUE : FALSE);
    for (int i = 0; i < 4; ++i) {
      const bool purged = std::find(c.purged.begin(), c.purged.end(), i) != c.purged.end();
      EXPECT_EQ(store.FindArticleByFileName(names[i]) == nullptr, purged) << names[i];
      EXPECT_EQ(Exists("aml/" + names[i]), !purged) << names[i];
      EXPECT_EQ(Exists("images/" + Stem(10 + i) + "_2"), !purged) << names[i];
    }
    // All four articles have their file here, so each purged one leaves exactly one mark.
    EXPECT_EQ(marks.size(), c.purged.size());
    EXPECT_EQ(store.GetViewCount(), 4 - static_cast<int>(c.purged.size())) << "the view is rebuilt";
  }
}

TEST_F(Deletion, AutoPurgeTakesTheCutOffDayAndShowsProgress) {
  // Writes each call as a letter or as done/total into one string, so a single comparison checks
  // both which calls came and their order.
  struct Recorder : IPurgeProgress {
    void RefreshSubjectList() override { calls += "R"; }
    void PumpWaitingMessages() override {}
    void ShowPanel() override { calls += "S"; }
    void Progress(int done, int total) override { calls += std::to_string(done) + "/" + std::to_string(total); }
    void HidePanel() override { calls += "H"; }
    std::string calls;
  } progress;
  store.SetClock([] { return std::time_t(1800000000); });  // 2027-01-15 08:00 UTC
  const std::string onCutOff = Article("20270112", "A", kStemA);  // three days before
  const std::string nextDay = Article("20270113", "A", kStemB);
  const std::string older = Article("20261231", "A", Stem(5), false, false);  // its file is already gone
  store.AutoPurge(0, &progress);
  // No progress call may come from this run either, since the string compared at the end starts
  // with the panel shown by the next one.
  EXPECT_EQ(store.GetArticleCount(), 3) << "setting 0 keeps everything";
  store.AutoPurge(1, &progress);
  EXPECT_EQ(store.FindArticleByFileName(onCutOff), nullptr);
  EXPECT_EQ(store.FindArticleByFileName(older), nullptr) << "a record without its file goes too";
  EXPECT_NE(store.FindArticleByFileName(nextDay), nullptr);
  EXPECT_TRUE(Exists("images/" + Stem(5) + "_1")) << "the pictures of a file already gone stay";
  EXPECT_FALSE(Exists("images/" + kStemA + "_1"));
  // Panel shown, 0 of 2, 1 of 2, list refreshed, panel hidden. The total counts the record without
  // a file, and the last count stays one below the total.
  EXPECT_EQ(progress.calls, "S0/21/2RH");
  // The older article went without a mark, as its file was already gone.
  EXPECT_EQ(marks, (std::vector<std::string>{onCutOff}));
}

// Takes one source away, then the remaining article through the selection, and compares what each
// way leaves behind.
TEST_F(Deletion, SourcesIdsAndTheListsLeftBehind) {
  const std::string a = Article("20270101", "Alpha", kStemA);
  const std::string b = Article("20270102", "Beta", kStemB);
  store.ClearFilters(FALSE);
  EXPECT_EQ(store.DeleteArticleById(4242), 0);
  EXPECT_FALSE(store.DeleteSourceArticles("Gamma"));
  EXPECT_FALSE(store.DeleteSourceArticles(""));
  store.AddCategoryValue(kCategoryNewsSource, "Gamma");
  // A known source with no articles gives the same answer as an unknown one, and its value must
  // not be dropped on the way.
  EXPECT_FALSE(store.DeleteSourceArticles("Gamma"));
  BOOL found = FALSE;
  store.FindSourceIndex("Gamma", &found);
  EXPECT_TRUE(found) << "a source without articles keeps its value";

  // The selection, the history and the current article point at the record being deleted.
  store.SetSelection({0, 1});
  store.PushHistory(0);
  store.SetCurrentArticle(store.GetViewFileName(0), 0);
  EXPECT_TRUE(store.DeleteSourceArticles("Alpha"));
  EXPECT_FALSE(Exists("aml/" + a));
  EXPECT_TRUE(Exists("images/" + kStemA + "_1")) << "deleting a source leaves its pictures";
  store.FindSourceIndex("Alpha", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(store.GetSelection().GetSize(), 1);
  EXPECT_EQ(store.GetSelectedIndexes().size(), 1u);
  EXPECT_EQ(store.GetViewCount(), 1);
  int view = -1;
  std::string current;
  store.GetCurrentArticle(&view, &current);
  // Only the name is compared, so the check holds whether another article is current or none is.
  EXPECT_NE(current, a);

  store.DeleteSelected();
  EXPECT_EQ(store.GetArticleCount(), 0);
  EXPECT_FALSE(Exists("aml/" + b));
  EXPECT_FALSE(Exists("images/" + kStemB + "_1"));
  // Only the deletion through the selection left a mark; deleting the source Alpha left none for
  // its article.
  EXPECT_EQ(marks, (std::vector<std::string>{b}));
}

TEST_F(Deletion, NamesFromOutsideNeverReachOtherFiles) {
  WriteAll(roots.Home() / "precious.aml", "keep");
  WriteAll(folder / "images" / "notastem_1", "keep");
  WriteAll(folder / "images" / (kStemA + "_1"), "keep");
  WriteAll(folder / "images" / (kStemA + "x_1"), "keep");
  store.AddArticle(MakeRecord("../precious.aml", "escape", 1));
  store.AddArticle(MakeRecord("20270101_S_notastem.aml", "short stem", 2));
  // Has the right length, but g is no hexadecimal digit. It shares 31 digits with kStemA, whose
  // picture must stay.
  store.AddArticle(MakeRecord("20270101_S_" + kStemA.substr(0, 31) + "g0.aml", "bad digit", 3));
  store.ClearFilters(FALSE);
  // The empty lower bound and the high upper one take in all three names, even the one that does
  // not begin with a date.
  store.PurgeArticles("", "99999999", 0, FALSE);
  EXPECT_EQ(store.GetArticleCount(), 0) << "the records go";
  EXPECT_TRUE(fs::exists(roots.Home() / "precious.aml"));
  EXPECT_TRUE(Exists("images/notastem_1"));
  EXPECT_TRUE(Exists("images/" + kStemA + "_1"));
  // No record has this name and no article file exists for it: a well-formed name is enough for
  // its pictures to go.
  store.DeleteArticleFiles("20270101_S_" + kStemA + "0.aml");
  EXPECT_FALSE(Exists("images/" + kStemA + "_1"));
  EXPECT_TRUE(Exists("images/" + kStemA + "x_1")) << "only <stem>_ names";
}

// Every way an article leaves the store takes it out of every list first: the lists are walked
// afterwards (under ASan in CI a record freed while still listed is a use after free).
TEST_F(Deletion, EveryDeletionPathLeavesNoListPointingAtTheRecord) {
  struct Path {
    const char* what;
    std::function<void(CArticleStore&, CArticleRecord*)> remove;
  };
  // The victim is set up to suit every path: selected, id 77, the only Alpha article, dated on the
  // cut-off day and read. The survivor differs in each of these, so no path may take it.
  const Path paths[] = {
      {"the selection", [](CArticleStore& s, CArticleRecord*) { s.DeleteSelected(); }},
      {"a handheld's list", [](CArticleStore& s, CArticleRecord* r) { s.DeleteArticles({r}); }},
      {"by id", [](CArticleStore& s, CArticleRecord* r) { EXPECT_EQ(s.DeleteArticleById(r->articleId), 1); }},
      {"a source", [](CArticleStore& s, CArticleRecord*) { EXPECT_TRUE(s.DeleteSourceArticles("Alpha")); }},
      {"a date range", [](CArticleStore& s, CArticleRecord*) { s.PurgeArticles("20270101", "20270101", 0, FALSE); }},
      {"the read articles", [](CArticleStore& s, CArticleRecord*) { s.PurgeArticles("", "", 0, TRUE); }},
      {"by age", [](CArticleStore& s, CArticleRecord*) { s.AutoPurge(1); }},
  };
  store.SetClock([] { return std::time_t(1800000000 - 11 * 86400); });  // 2027-01-04: cut-off 2027-01-01
  for (const Path& path : paths) {
    SCOPED_TRACE(path.what);
    for (CArticleRecord* r : std::vector<CArticleRecord*>(store.GetAllArticles().Items())) {
      auto lock = store.Lock();
      store.RemoveArticle(r);
    }
    // The store is shared by all rounds, so the filters and device requests of the previous one
    // are cleared before new articles come in.
    store.ClearFilters(FALSE);
    store.ClearDeviceRequests();
    const std::string victim = Article("20270101", "Alpha", kStemA, true);
    const std::string survivor = Article("20270105", "Beta", kStemB);
    store.FindArticleByFileName(victim)->articleId = 77;
    store.FindArticleByFileName(victim)->title = "Victim story";
    store.FindArticleByFileName(survivor)->title = "Survivor story";
    store.ClearFilters(FALSE);
    store.QuickFilter("story");  // the quick-filter base holds both
    // Rows are looked up by name, so the test does not depend on how the view is sorted.
    const int victimRow = store.FindViewIndexByFileName(victim);
    const int survivorRow = store.FindViewIndexByFileName(survivor);
    ASSERT_GE(victimRow, 0);
    ASSERT_GE(survivorRow, 0);
    store.SetSelection({victimRow});
    store.PushHistory(survivorRow);
    // Pushed last, so the victim is the newest entry of the history.
    store.PushHistory(victimRow);
    store.SetCurrentArticle(victim, victimRow);
    store.RequestForDevice(victimRow);
    store.RequestForDevice(survivorRow);

    path.remove(store, store.FindArticleByFileName(victim));

    EXPECT_EQ(store.FindArticleByFileName(victim), nullptr);
    ASSERT_NE(store.FindArticleByFileName(survivor), nullptr);
    EXPECT_FALSE(Exists("aml/" + victim));
    // Reads the file name through every pointer in the list, which is what makes a record freed
    // while still listed show up.
    auto names = [](const CArticleIndex& list) {
      std::vector<std::string> out;
      for (const CArticleRecord* r : list) out.push_back(r->fileName.str());
      return out;
    };
    EXPECT_TRUE(names(store.GetSelection()).empty());
    EXPECT_EQ(names(store.GetDeviceRequests()), std::vector<std::string>{survivor});
    int row = -1;
    std::string current;
    EXPECT_FALSE(store.GetCurrentArticle(&row, &current));
    // Goes back until the history is used up, so the victim would be found at any depth.
    std::string back, title;
    while (store.HistoryBack(&back, &title, &row)) EXPECT_NE(back, victim);
    // Emptying the quick filter brings the view back from its base, so a pointer left in the base
    // would appear in the next check.
    store.QuickFilter("");
    EXPECT_EQ(names(store.GetView()), std::vector<std::string>{survivor});
    EXPECT_EQ(names(store.GetAllArticles()), std::vector<std::string>{survivor});
  }
}

}  // namespace
}  // namespace cv::store
