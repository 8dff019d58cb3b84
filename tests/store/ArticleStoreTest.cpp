// The store's value lists, filters, quick filter, sort toggle, selection, history, ids and removal.
#include <gtest/gtest.h>

#include <functional>

#include "platform/RegistryKey.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

using storetest::MakeRecord;

namespace cv::store {
namespace {

struct Sample {
  const char* name;
  const char* title;
  const char* author;
  const char* primary;
  const char* secondary;
  const char* region;
  uint32_t received;
};

// Five articles; the digit before ".aml" names each in the expectations.
const Sample kArticles[] = {
    {"200401011000_BBC_1.aml", "Rain in Spain", "Ann", "Politics", "World", "Europe", 100},
    {"200401021000_CNN_2.aml", "Spain wins cup", "Bob", "Sport", "Football", "Europe", 200},
    {"200401021100_BBC_3.aml", "Market falls", "", "Business", "World", "Asia", 300},
    {"200501031000_Times_4.aml", "Rain again", "Ann", "Politics", "Weather", "", 400},
    {"200501031100_CNN_5.aml", "Cup final (Spain)", "Bob", "Sport", "Football", "Americas", 500},
};

class Store : public ::testing::Test {
 protected:
  void SetUp() override {
    store_.SetClock([this] { return now_; });
    for (const Sample& s : kArticles) Register(s);
  }

  // What the update's registration does with the store, in its order.
  CArticleRecord* Register(const Sample& s, uint32_t articleId = 0) {
    auto r = MakeRecord(s.name, s.title, s.received);
    r->articleId = articleId;
    r->author = s.author;
    r->primaryCategory = s.primary;
    r->secondaryCategory = s.secondary;
    r->region = s.region;
    store_.AddCategoryValue(kCategoryPrimary, s.primary);
    store_.AddCategoryValue(kCategoryRegion, s.region);
    store_.AddCategoryValue(kCategorySecondary, s.secondary);
    store_.AddCategoryValue(kCategoryAuthor, s.author);
    store_.AddCategoryValue(kCategoryNewsSource, r->source);
    store_.AddCategoryValue(kCategoryYear, r->year);
    store_.AddCategoryValue(kCategoryDate, r->dateText);
    return store_.AddArticle(std::move(r));
  }

  // The view as the digits of its file names.
  std::string View() const {
    std::string out;
    auto lock = store_.Lock();
    for (const CArticleRecord* r : store_.GetView()) out += r->fileName.substr(r->fileName.size() - 5, 1);
    return out;
  }

  int ValueIndex(int kind, const std::string& text) const {
    for (int i = 0; i < store_.GetValueCount(kind); ++i)
      if (store_.GetValue(kind, i) == text) return i;
    return -1;
  }

  int ViewIndexOf(char digit) const {
    const std::string v = View();
    return static_cast<int>(v.find(digit));
  }

  cv::test::TempRoots roots_;
  std::time_t now_ = 1073055600;  // 2004-01-02 15:00:00 UTC
  CArticleStore store_;
};

}  // namespace

TEST_F(Store, RegistrationKeepsAllArticlesNewestFirstAndTheViewSorted) {
  EXPECT_EQ(store_.GetArticleCount(), 5);
  EXPECT_EQ(View(), "54321");
  EXPECT_EQ(store_.GetArticleFileName(0), "200501031100_CNN_5.aml");
  // An article that is not put at the front is placed by the order of all articles.
  auto error = MakeRecord("200401011200_Corvane Error_6.aml", "error", 250);
  store_.AddArticle(std::move(error), false);
  EXPECT_EQ(store_.GetArticleFileName(3), "200401011200_Corvane Error_6.aml");
  EXPECT_EQ(View(), "543621");
}

// An update registers its articles within a second or two, so they share their received time.
// Each new one is at the front of all articles; the view shown while they arrive, every view
// rebuilt later (a filter, "show all", the read-order toggle and back) and the next start must
// all show them in that one order.
TEST_F(Store, ArticlesOfOneSecondKeepOneOrderInEveryViewOfThem) {
  for (const char* name : {"200401031000_X_a.aml", "200401031000_X_b.aml", "200401031000_X_c.aml"})
    Register({name, "same", "", "", "", "", 600});
  const auto allArticles = [this] {
    std::string out;
    for (int i = 0; i < store_.GetArticleCount(); ++i) {
      const std::string name = store_.GetArticleFileName(i);
      out += name.substr(name.size() - 5, 1);
    }
    return out;
  };
  EXPECT_EQ(allArticles(), "cba54321");
  EXPECT_EQ(View(), "cba54321") << "the view while the update runs";
  store_.ClearFilters(TRUE);
  store_.PushFilter(kCategoryNewsSource, ValueIndex(kCategoryNewsSource, "X"), 0, TRUE);
  EXPECT_EQ(View(), "cba");
  store_.ClearFilters(FALSE);
  EXPECT_EQ(View(), "cba54321") << "show all";
  store_.SetSortMode(kSortReadOrder);
  EXPECT_EQ(View(), "cba54321") << "all unread: newest first, the equal ones as they were";
  store_.SetSortMode(kSortNewestFirst);
  EXPECT_EQ(View(), "cba54321");

  const std::filesystem::path index = roots_.Home() / "urlData.dat";
  ASSERT_TRUE(store_.SaveIndex(index));
  CArticleStore loaded;
  loaded.LoadIndex(index);
  auto lock = loaded.Lock();
  std::string view;
  for (const CArticleRecord* r : loaded.GetView()) view += r->fileName.substr(r->fileName.size() - 5, 1);
  EXPECT_EQ(view, "cba54321") << "the next start";
}

// With the numbers an update gives its articles, and reading in between: whatever order a path
// starts from (read order with the read articles at its bottom, a filter, a quick find, an
// article appended, the next start), the list comes out by arrival time and then by number,
// the higher first: within one update the reverse of the order the script delivered.
TEST_F(Store, ArrivalTimeThenTheNumberOrdersTheViewInEveryPath) {
  uint32_t id = 10;
  for (const char* name : {"200401031000_X_a.aml", "200401031000_X_b.aml", "200401031000_X_c.aml",
                           "200401031000_X_d.aml"})
    Register({name, "same", "", "", "", "", 600}, ++id);
  const std::string arrival = "dcba54321";
  EXPECT_EQ(View(), arrival);
  store_.SetSortMode(kSortReadOrder);
  for (char digit : {'b', 'd'}) {
    now_ += 10;
    store_.MarkRead(ViewIndexOf(digit));
    store_.MarkViewedNow(ViewIndexOf(digit));
  }
  store_.SetSortMode(kSortReadOrder);
  ASSERT_EQ(View(), "ca54321bd") << "read order: the unread first, then by reading time";
  const int x = ValueIndex(kCategoryNewsSource, "X");
  struct Step {
    const char* what;
    std::function<void()> act;
    std::string view;
  };
  const Step steps[] = {
      {"read order off", [&] { store_.SetSortMode(kSortNewestFirst); }, arrival},
      {"a filter", [&] { store_.ClearFilters(TRUE), store_.PushFilter(kCategoryNewsSource, x, 0, TRUE); }, "dcba"},
      {"its removal", [&] { store_.ClearFilters(FALSE); }, arrival},
      {"a quick find", [&] { store_.QuickFilter("same"); }, "dcba"},
      {"its text erased", [&] { store_.QuickFilter(""); }, arrival},
      {"read order on with the quick find", [&] { store_.QuickFilter("same"), store_.SetSortMode(kSortReadOrder); },
       "cabd"},
      {"read order off, then the text erased",
       [&] { store_.SetSortMode(kSortNewestFirst), store_.QuickFilter(""); }, arrival},
      {"an article of the same second appended",
       [&] { store_.AddArticle([] { auto r = MakeRecord("200401031000_Y_e.aml", "late", 600); r->articleId = 20;
                                    return r; }(), false); },
       "e" + arrival},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(View(), step.view) << step.what;
  }
  const std::filesystem::path index = roots_.Home() / "urlData.dat";
  ASSERT_TRUE(store_.SaveIndex(index));
  CArticleStore loaded;
  loaded.LoadIndex(index);
  auto lock = loaded.Lock();
  std::string view;
  for (const CArticleRecord* r : loaded.GetView()) view += r->fileName.substr(r->fileName.size() - 5, 1);
  EXPECT_EQ(view, "e" + arrival) << "the next start";
}

TEST_F(Store, RegistrationSortsAViewThatTheQuickFilterLeftOutOfOrder) {
  store_.SetSortMode(kSortTitle);
  store_.QuickFilter("a");  // every title: the base is the title order
  store_.SetSortMode(kSortNewestFirst);
  store_.QuickFilter("");
  EXPECT_EQ(View(), "54321") << "the rows come back in the order of the mode now";
  store_.AddArticle(MakeRecord("200401011200_X_7.aml", "late", 350));
  EXPECT_EQ(View(), "547321");
}

TEST_F(Store, RegistrationSortsAViewWhoseReadMarksMovedItsRows) {
  // In read order, reading an article changes its key while it keeps its row; the next
  // registration sorts the whole view again.
  store_.SetSortMode(kSortReadOrder);
  EXPECT_EQ(View(), "54321");
  store_.MarkRead(0);
  store_.MarkViewedNow(0);
  store_.AddArticle(MakeRecord("200401011200_X_6.aml", "new", 600));
  EXPECT_EQ(View(), "643215");
  // An article marked unread again goes back among the unread ones.
  store_.MarkUnread(5);
  store_.AddArticle(MakeRecord("200401011200_X_7.aml", "newer", 50));
  EXPECT_EQ(View(), "6543217");
}

TEST_F(Store, ValueListsStaySortedExceptAppendedSources) {
  EXPECT_EQ(store_.GetValueCount(kCategoryAuthor), 2);  // the empty author is not a value
  EXPECT_EQ(store_.GetValue(kCategoryNewsSource, 0), "BBC");
  EXPECT_EQ(store_.GetValue(kCategoryNewsSource, 2), "Times");
  EXPECT_FALSE(store_.AddCategoryValue(kCategoryAuthor, "Ann"));
  EXPECT_FALSE(store_.AddCategoryValue(kCategoryAuthor, ""));
  EXPECT_TRUE(store_.AddCategoryValue(kCategoryAuthor, "ann"));  // case-sensitive
  EXPECT_EQ(store_.GetValue(kCategoryAuthor, 2), "ann");          // lower case after upper

  EXPECT_TRUE(store_.AddSource("Aaa"));
  EXPECT_FALSE(store_.AddSource("BBC"));
  EXPECT_TRUE(store_.AddSource(""));
  EXPECT_EQ(store_.GetValue(kCategoryNewsSource, 3), "Aaa");  // appended last
  EXPECT_EQ(store_.GetValue(kCategoryNewsSource, 4), "");
  EXPECT_TRUE(store_.AddCategoryValue(kCategoryNewsSource, "Zed"));  // a sorted add sorts again
  EXPECT_EQ(store_.GetValue(kCategoryNewsSource, 0), "");
  EXPECT_EQ(store_.GetValue(kCategoryNewsSource, 1), "Aaa");
  EXPECT_EQ(store_.GetValue(kCategoryNewsSource, 5), "Zed");

  int index = -1;
  EXPECT_TRUE(store_.FindValueByPrefix(kCategorySecondary, "wEa", &index));
  EXPECT_EQ(store_.GetValue(kCategorySecondary, index), "Weather");
  EXPECT_FALSE(store_.FindValueByPrefix(kCategorySecondary, "Weatherman", &index));
  BOOL found = FALSE;
  EXPECT_EQ(store_.GetValue(kCategoryNewsSource, store_.FindSourceIndex("cnn", &found)), "CNN");
  EXPECT_TRUE(found);
  store_.FindSourceIndex("ABC", &found);
  EXPECT_FALSE(found);

  EXPECT_EQ(store_.GetKindCount(), 7);
  EXPECT_EQ(store_.GetKindName(4), "Region");
  EXPECT_EQ(store_.GetValueCount(7), 0);
  EXPECT_EQ(store_.GetValue(7, 0), "");
  EXPECT_EQ(store_.GetValue(kCategoryAuthor, 99), "");
}

TEST(CategoryValues, AddingManyAtOnceGivesTheListOfAddingThemOneByOne) {
  struct Case {
    std::vector<std::string> sorted, appended;  // the list before: sorted adds, then appends
    std::vector<std::string_view> added;
  };
  const Case cases[] = {
      {{}, {}, {"b", "a", "", "b", "c", "a"}},
      {{"m", "d"}, {}, {"z", "a", "m", "e", "e"}},
      {{"m"}, {"c", ""}, {"x", "b"}},  // an appended list is sorted by the next sorted add
      {{"m"}, {"c"}, {"m", "", "c"}},  // nothing new: an appended list keeps its order
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    CategoryValueList batch, single;
    for (const auto& v : c.sorted) batch.AddSorted(v), single.AddSorted(v);
    for (const auto& v : c.appended) batch.Append(v), single.Append(v);
    batch.AddSortedAll(c.added);
    for (const auto v : c.added) single.AddSorted(v);
    EXPECT_EQ(batch.Values(), single.Values());
    for (const auto& v : single.Values()) EXPECT_TRUE(batch.Contains(v)) << v;
  }
}

TEST_F(Store, EachFilterKindAndOperation) {
  struct Case {
    int kind;
    const char* value;
    int operation;
    const char* view;
  };
  const Case cases[] = {
      {kCategoryAuthor, "Ann", 0, "41"},           {kCategoryAuthor, "Ann", 5, ""},
      {kCategoryNewsSource, "BBC", 0, "31"},       {kCategoryNewsSource, "BBC", 5, "542"},
      {kCategoryPrimary, "Sport", 0, "52"},        {kCategoryPrimary, "Sport", 5, "431"},
      {kCategorySecondary, "World", 0, "31"},      {kCategorySecondary, "World", 5, "542"},
      {kCategoryRegion, "Europe", 0, "21"},        {kCategoryRegion, "Europe", 5, ""},
      {kCategoryDate, "2005-01-03", 0, "54"},      {kCategoryDate, "2005-01-03", 5, ""},
      {kCategoryYear, "2004", 0, "321"},           {kCategoryYear, "2004", 5, ""},
      {kCategoryNewsSource, "BBC", 3, ""},
  };
  for (const Case& c : cases) {
    store_.ClearFilters(TRUE);
    EXPECT_FALSE(store_.IsFiltered());
    store_.PushFilter(c.kind, ValueIndex(c.kind, c.value), c.operation, TRUE);
    EXPECT_TRUE(store_.IsFiltered());
    EXPECT_EQ(View(), c.view) << CategoryKindName(c.kind) << " " << c.value << " op " << c.operation;
  }
  store_.ClearFilters(FALSE);
  EXPECT_EQ(View(), "54321");
  EXPECT_FALSE(store_.IsFiltered());
}

TEST_F(Store, FilterStepsWithoutClearing) {
  store_.ClearFilters(TRUE);
  // A category step empties the view itself; a source step adds to what is shown.
  store_.PushFilter(kCategoryPrimary, ValueIndex(kCategoryPrimary, "Sport"), 0, TRUE);
  store_.PushFilter(kCategoryPrimary, ValueIndex(kCategoryPrimary, "Sport"), 0, TRUE);
  EXPECT_EQ(View(), "52");
  store_.PushFilter(kCategoryNewsSource, ValueIndex(kCategoryNewsSource, "BBC"), 0, TRUE);
  EXPECT_EQ(View(), "5321");
  store_.SelectValueByText(kCategoryNewsSource, "BBC");
  EXPECT_EQ(View().size(), 6u);  // duplicates of 3 and 1
  store_.ClearFilters(TRUE);
  store_.SelectValueByText(kCategoryAuthor, "Nobody");
  EXPECT_EQ(View(), "");
  store_.SelectValueByText(kCategoryAuthor, "Bob");
  EXPECT_EQ(View(), "52");
  // A value index outside the list adds nothing.
  store_.PushFilter(kCategoryAuthor, 99, 0, TRUE);
  store_.PushFilter(9, 0, 0, TRUE);
  EXPECT_EQ(View(), "52");
}

// The category list marks the value the view is filtered to: the last equal filter, until the
// filters are cleared or a search fills the view.
TEST_F(Store, TheValueTheViewIsFilteredToIsKnownUntilTheFiltersGo) {
  int kind = -1;
  std::string value;
  store_.ClearFilters(TRUE);
  EXPECT_FALSE(store_.GetFilterValue(&kind, &value));
  store_.PushFilter(kCategoryAuthor, ValueIndex(kCategoryAuthor, "Ann"), 0, TRUE);
  store_.PushFilter(kCategoryAuthor, 99, 0, TRUE);  // adds nothing, changes nothing
  ASSERT_TRUE(store_.GetFilterValue(&kind, &value));
  EXPECT_EQ(kind, kCategoryAuthor);
  EXPECT_EQ(value, "Ann");
  store_.SelectValueByText(kCategoryNewsSource, "BBC");
  ASSERT_TRUE(store_.GetFilterValue(&kind, &value));
  EXPECT_EQ(kind, kCategoryNewsSource);
  EXPECT_EQ(value, "BBC");
  store_.PushFilter(kCategoryNewsSource, ValueIndex(kCategoryNewsSource, "BBC"), 5, TRUE);
  EXPECT_FALSE(store_.GetFilterValue(&kind, &value)) << "all sources but one: no value to mark";
  store_.PushFilter(kCategoryYear, ValueIndex(kCategoryYear, "2004"), 0, TRUE);
  store_.ClearView();
  EXPECT_FALSE(store_.GetFilterValue(&kind, &value)) << "a search's hits fill the view";
  store_.PushFilter(kCategoryYear, ValueIndex(kCategoryYear, "2004"), 0, TRUE);
  store_.ClearFilters(FALSE);
  EXPECT_FALSE(store_.GetFilterValue(&kind, &value));
}

TEST_F(Store, FiltersAreIgnoredWhileAnExportRuns) {
  store_.ClearFilters(TRUE);
  store_.PushFilter(kCategoryAuthor, ValueIndex(kCategoryAuthor, "Ann"), 0, TRUE);
  store_.SetExportRunning(TRUE);
  store_.ClearFilters(FALSE);
  store_.PushFilter(kCategoryAuthor, ValueIndex(kCategoryAuthor, "Bob"), 0, TRUE);
  EXPECT_EQ(View(), "41");
  store_.SetExportRunning(FALSE);
  store_.ClearFilters(FALSE);
  EXPECT_EQ(View(), "54321");
}

TEST_F(Store, QuickFilterWordsNarrowTheBase) {
  struct Case {
    const char* text;
    const char* view;
  };
  const Case cases[] = {
      {"spain", "521"},
      {"SPAIN cup", "52"},
      {"cup,spain", "52"},
      {"(spain);rain", "1"},
      {"rain", "41"},        // "Rain again", "Rain in Spain"
      {"zzz spain", ""},     // a word that matches nothing keeps the view empty
      {"spain zzz", ""},
      {" ,;\t.", ""},
      {"", "54321"},
  };
  for (const Case& c : cases) {
    store_.QuickFilter(c.text);
    EXPECT_EQ(View(), c.view) << '"' << c.text << '"';
  }
}

// The rows before the first word come back, in the order the list has when the text is erased.
TEST_F(Store, ClearingTheQuickFilterRestoresTheRowsBeforeTheFirstWord) {
  store_.ClearFilters(TRUE);
  store_.PushFilter(kCategoryNewsSource, ValueIndex(kCategoryNewsSource, "CNN"), 5, TRUE);
  EXPECT_EQ(View(), "431");
  store_.QuickFilter("rain");
  EXPECT_EQ(View(), "41");
  store_.QuickFilter("");
  EXPECT_EQ(View(), "431");
  store_.QuickFilter("rain");
  store_.SetSortMode(kSortTitle);
  EXPECT_EQ(View(), "41");  // "Rain again" < "Rain in Spain"
  store_.QuickFilter("");
  EXPECT_EQ(View(), "341") << "title order: Market, Rain again, Rain in Spain";
  // A filter step starts a new base.
  store_.PushFilter(kCategoryNewsSource, ValueIndex(kCategoryNewsSource, "CNN"), 0, TRUE);
  EXPECT_EQ(View(), "53412");
  store_.QuickFilter("cup");
  EXPECT_EQ(View(), "52");
  store_.QuickFilter("");
  EXPECT_EQ(View(), "53412");
}

TEST_F(Store, SetSortModeReturnsTheNewRowOfTheShownArticle) {
  store_.SetCurrentViewIndex(ViewIndexOf('3'));
  EXPECT_EQ(store_.SetSortMode(kSortTitle), 1);  // Cup, Market, Rain again, Rain in Spain, Spain
  EXPECT_EQ(View(), "53412");
  EXPECT_EQ(store_.GetSortMode(), kSortTitle);
  store_.SetCurrentViewIndex(1);
  EXPECT_EQ(store_.SetSortMode(kSortNewestFirst), 2);
  store_.SetCurrentViewIndex(-1);
  EXPECT_EQ(store_.SetSortMode(kSortReadOrder), -1);
}

TEST_F(Store, FindViewIndexFindsTheRecordItselfWhenKeysTie) {
  // Articles registered in the same second share their received time.
  store_.AddArticle(MakeRecord("200401031000_X_a.aml", "same", 600));
  store_.AddArticle(MakeRecord("200401031000_X_b.aml", "same", 600));
  store_.AddArticle(MakeRecord("200401031000_X_c.aml", "same", 600));
  for (int mode : {kSortNewestFirst, kSortTitle}) {
    store_.SetSortMode(mode);
    for (const char* name : {"200401031000_X_a.aml", "200401031000_X_b.aml", "200401031000_X_c.aml"}) {
      BOOL found = FALSE;
      const int index = store_.FindViewIndex(name, &found);
      ASSERT_TRUE(found) << name;
      EXPECT_EQ(store_.GetViewFileName(index), name) << "mode " << mode;
    }
  }
  BOOL found = TRUE;
  store_.FindViewIndex("missing.aml", &found);
  EXPECT_FALSE(found);
  EXPECT_EQ(store_.FindViewIndexByFileName("200401031000_X_b.aml"), ViewIndexOf('b'));
  EXPECT_EQ(store_.FindViewIndexByFileName("missing.aml"), -1);
}

TEST_F(Store, RowsReadMarksAndLookUps) {
  EXPECT_EQ(store_.GetViewTitle(0), "Cup final (Spain)");
  EXPECT_EQ(store_.GetViewTitleAt(4), "Rain in Spain");
  EXPECT_EQ(store_.GetViewSource(2), "BBC");
  EXPECT_EQ(store_.GetViewFileNameAt(5), "");
  EXPECT_EQ(store_.GetViewTitle(-1), "");
  EXPECT_EQ(store_.GetArticleFileName(9), "");
  EXPECT_FALSE(store_.IsRead(0));
  store_.MarkRead(0);
  EXPECT_TRUE(store_.IsRead(0));
  store_.MarkUnread(0);
  EXPECT_FALSE(store_.IsRead(0));
  EXPECT_FALSE(store_.IsRead(17));
  store_.MarkViewedNow(1);
  EXPECT_EQ(store_.FindArticleByFileName("200501031000_Times_4.aml")->lastViewed, static_cast<uint32_t>(now_));
  store_.MarkRead(42);  // outside the view: nothing
  auto* r = store_.FindArticleByFileName("200401021000_CNN_2.aml");
  r->articleId = 99;
  EXPECT_EQ(store_.FindArticleById(99), 3);
  EXPECT_EQ(store_.FindArticleById(1234), -1);
}

TEST_F(Store, SelectionCurrentArticleAndDayLabel) {
  store_.SetSelection({1, 3, 40});
  EXPECT_EQ(store_.GetSelectedIndexes(), (std::vector<int>{1, 3}));
  EXPECT_EQ(store_.GetSelectedFileName(), "");
  store_.SetSelection({2});
  EXPECT_EQ(store_.GetSelectedFileName(), "200401021100_BBC_3.aml");
  EXPECT_EQ(store_.GetSelectedTitle(), "Market falls");

  struct Case {
    const char* name;
    const char* day;
  };
  const Case cases[] = {
      {"200401021000_CNN_2.aml", "Today"},
      {"200401011000_BBC_1.aml", "Yesterday"},
      {"200501031000_Times_4.aml", "03/01/2005"},
  };
  for (const Case& c : cases) {
    store_.SetCurrentArticle(c.name, -1);
    std::string source, day;
    store_.GetCurrentSourceAndDay(&source, &day);
    EXPECT_EQ(day, c.day) << c.name;
    EXPECT_EQ(source, SourceFromFileName(c.name));
  }
  store_.SetCurrentArticle("", 1);
  int index = -1;
  std::string name;
  EXPECT_TRUE(store_.GetCurrentArticle(&index, &name));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(name, "200501031000_Times_4.aml");
  EXPECT_EQ(store_.GetCurrentDateText(), "2005-01-03");
  // Out of the view after a filter: no current row.
  store_.ClearFilters(TRUE);
  store_.PushFilter(kCategoryAuthor, ValueIndex(kCategoryAuthor, "Bob"), 0, TRUE);
  EXPECT_FALSE(store_.GetCurrentArticle(&index, &name));
  EXPECT_EQ(name, "");
  store_.SetCurrentArticle("missing.aml", -1);
  std::string source = "x", day = "x";
  store_.GetCurrentSourceAndDay(&source, &day);
  EXPECT_EQ(source, "");
  EXPECT_EQ(day, "");
}

TEST_F(Store, HistoryBackAndTruncation) {
  std::string name, title;
  int index = -1;
  store_.PushHistory(0);
  store_.PushHistory(0);
  EXPECT_EQ(store_.GetHistoryCount(), 1);
  EXPECT_FALSE(store_.HistoryBack(&name, &title, &index));
  store_.PushHistory(99);  // outside the view
  store_.PushHistory(1);
  store_.PushHistory(2);
  EXPECT_EQ(store_.GetHistoryPosition(), 3);
  ASSERT_TRUE(store_.HistoryBack(&name, &title, &index));
  EXPECT_EQ(index, 1);
  EXPECT_EQ(title, "Rain again");
  ASSERT_TRUE(store_.HistoryBack(&name, &title, &index));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(store_.HistoryBack(&name, &title, &index));
  // A new article drops the entries after the one shown.
  store_.PushHistory(4);
  EXPECT_EQ(store_.GetHistoryCount(), 2);
  ASSERT_TRUE(store_.HistoryBack(&name, &title, &index));
  EXPECT_EQ(name, "200501031100_CNN_5.aml");
  // An entry filtered out of the view comes back with its name but FALSE.
  store_.PushHistory(3);
  store_.ClearFilters(TRUE);
  store_.PushFilter(kCategoryAuthor, ValueIndex(kCategoryAuthor, "Ann"), 0, TRUE);
  EXPECT_FALSE(store_.HistoryBack(&name, &title, &index));
  EXPECT_EQ(name, "200501031100_CNN_5.aml");
}

TEST_F(Store, ArticleNumbersAreInTheRegistryBeforeTheyAreReturned) {
  {
    CRegistryKey key(HKEY_LOCAL_MACHINE, kUsageKeyPath);
    key.WriteDWord("lastArticleID", 41);
  }
  CArticleStore loaded;
  loaded.LoadIndex(roots_.Home() / "urlData.dat");
  for (uint32_t expected = 42; expected < 45; ++expected) {
    EXPECT_EQ(loaded.NextArticleId(), expected);
    CRegistryKey key(HKEY_LOCAL_MACHINE, kUsageKeyPath);
    EXPECT_EQ(key.ReadDWord("lastArticleID", 0), expected);
  }
}

TEST_F(Store, DeviceRequestsKeepSelectionOrderAndDuplicates) {
  store_.RequestForDevice(0);
  store_.RequestForDevice(0);
  store_.RequestForDevice(12);
  store_.SetSelection({4, 2});
  store_.RequestSelectedForDevice();
  std::string names;
  {
    auto lock = store_.Lock();
    for (const CArticleRecord* r : store_.GetDeviceRequests()) names += r->fileName.substr(r->fileName.size() - 5, 1);
  }
  EXPECT_EQ(names, "5513");
  store_.ClearDeviceRequests();
  EXPECT_EQ(store_.GetDeviceRequests().GetSize(), 0);
}

TEST_F(Store, RemovingAnArticleTakesItOutOfEveryList) {
  CArticleRecord* victim = store_.FindArticleByFileName("200401021100_BBC_3.aml");
  const int row = ViewIndexOf('3');  // 2
  store_.PushHistory(row);
  store_.PushHistory(0);
  store_.PushHistory(row);
  store_.RequestForDevice(row);
  store_.SetSelection({0, row, 3});
  store_.SetCurrentArticle("", row);
  store_.SetCurrentViewIndex(3);
  store_.QuickFilter("a");

  ASSERT_TRUE(store_.RemoveArticle(victim));
  EXPECT_FALSE(store_.RemoveArticle(victim));
  EXPECT_EQ(store_.FindArticleByFileName("200401021100_BBC_3.aml"), nullptr);
  EXPECT_EQ(store_.GetArticleCount(), 4);
  EXPECT_EQ(View().find('3'), std::string::npos);
  EXPECT_EQ(store_.GetDeviceRequests().GetSize(), 0);
  // The selection keeps the other rows, which moved up by one.
  EXPECT_EQ(store_.GetSelectedIndexes(), (std::vector<int>{0, 2}));
  EXPECT_EQ(store_.GetSelection().GetSize(), 2);
  EXPECT_EQ(store_.GetCurrentViewIndex(), 2);
  int index = -1;
  std::string name;
  EXPECT_FALSE(store_.GetCurrentArticle(&index, &name));
  EXPECT_EQ(store_.GetHistoryCount(), 1);
  EXPECT_EQ(store_.GetHistoryPosition(), 1);
  store_.QuickFilter("");
  EXPECT_EQ(View(), "5421");
}

}  // namespace cv::store
