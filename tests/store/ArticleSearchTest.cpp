// Tests of the article search: corpus entries, the match table, hits, the filter and the corpus marks.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "store/ArticleSearch.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using cv::test::ReadAll;
using cv::test::WriteAll;
using storetest::MakeRecord;

namespace cv::store {
namespace {

SearchQuery Query(const std::string& s1, bool and12 = true, const std::string& s2 = "", bool and23 = true,
                  const std::string& s3 = "") {
  SearchQuery q;
  q.strings[0] = s1;
  q.strings[1] = s2;
  q.strings[2] = s3;
  q.and12 = and12;
  q.and23 = and23;
  return q;
}

TEST(SearchCorpus, EntryTextDropsTheCategoryLineAndTags) {
  EXPECT_EQ(CorpusTextOf("<new>Title here\r\n<catset>Source=X</catset>\r\n\r\n<p>Body <b>bold</b> text</p>\r\nend"),
            "Title here\n\nBody bold text\nend");
  EXPECT_EQ(CorpusTextOf("T\ncats\nkept <b>x</b> and 3 < 4 here"), "T\nkept x and 3 < 4 here")
      << "a \"<\" without \">\" keeps the rest";
  EXPECT_EQ(CorpusTextOf("only one line"), "only one line");
}

TEST(SearchMatch, OperatorsWordsAndCase) {
  struct Case {
    const char* what;
    SearchQuery query;
    bool whole;
    const char* text;
    bool match;
  };
  const Case cases[] = {
      {"one string", Query("storm"), false, "a storm came", true},
      {"string 2 empty: string 3 is not looked at", Query("storm", true, "", true, "absent"), false, "storm", true},
      {"and: both", Query("storm", true, "harbour"), false, "storm harbour", true},
      {"and: one missing", Query("storm", true, "harbour"), false, "storm", false},
      {"or: one", Query("storm", false, "harbour"), false, "harbour", true},
      {"and then or: only string 3", Query("a1", true, "b2", false, "c3"), false, "c3", true},
      {"or then and: string 3 missing", Query("a1", false, "b2", true, "c3"), false, "a1", false},
      {"three terms and: all there", Query("a1", true, "b2", true, "c3"), false, "c3 b2 a1", true},
      {"three terms and: the third missing", Query("a1", true, "b2", true, "c3"), false, "a1 b2", false},
      {"three terms or: only the second", Query("a1", false, "b2", false, "c3"), false, "b2", true},
      {"three terms or: none", Query("a1", false, "b2", false, "c3"), false, "a b c", false},
      {"three whole words, one inside a word", Query("a1", true, "b2", true, "c3"), true, "a1 b2 xc3", false},
      {"whole word inside a longer word", Query("port"), true, "airport", false},
      {"whole word later on its own", Query("port"), true, "the airport and the port", true},
      {"whole word at the ends", Query("port"), true, "port", true},
      {"whole word next to punctuation", Query("port"), true, "(port).", true},
  };
  for (const Case& c : cases) {
    SearchQuery q = c.query;
    q.wholeWord = c.whole ? TRUE : FALSE;
    EXPECT_EQ(SearchMatches(c.text, q) != FALSE, c.match) << c.what;
  }
}

class Search : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = roots.Home() / "articles";
    fs::create_directories(folder / "aml");
    store.SetArticlesFolder(folder);
  }
  void Article(const std::string& name, const std::string& title, const std::string& body, uint32_t received) {
    WriteAll(folder / "aml" / name, "<new>" + title + "\r\n<catset>Source=S</catset>\r\n\r\n" + body);
    store.AddArticle(MakeRecord(name, title, received));
  }
  std::vector<std::string> AllHits(const SearchQuery& q) {
    std::vector<std::string> hits;
    std::string hit;
    for (BOOL more = store.Search(&hit, q); more; more = store.SearchNextHit(&hit, TRUE)) hits.push_back(hit);
    return hits;
  }
  uint32_t Flags(const std::string& name) { return store.FindArticleByFileName(name)->flags; }

  cv::test::TempRoots roots;
  fs::path folder;
  CArticleStore store;
};

TEST_F(Search, FindsHitsInCorpusOrderAndStepsThroughThem) {
  Article("202701010000_S_a.aml", "Storm hits harbour", "<p>The Storm closed the\r\nport today.</p>", 3);
  Article("202701010001_S_b.aml", "Council budget", "<p>No storm here, only money.</p>", 2);
  Article("202701010002_S_c.aml", "Airport news", "<p>The airport opened.</p>", 1);
  store.IndexNewArticlesForSearch();

  EXPECT_EQ(AllHits(Query("storm")).size(), 2u);
  SearchQuery caseQuery = Query("Storm");
  caseQuery.caseSensitive = TRUE;
  EXPECT_EQ(AllHits(caseQuery), (std::vector<std::string>{"202701010000_S_a.aml"}));
  EXPECT_EQ(AllHits(Query("storm")).size(), 2u) << "the strings are stored anew for each search";
  EXPECT_EQ(AllHits(Query("the port")), (std::vector<std::string>{"202701010000_S_a.aml"}))
      << "lines are joined with a blank, so words never fuse";
  SearchQuery whole = Query("port");
  whole.wholeWord = TRUE;
  EXPECT_EQ(AllHits(whole), (std::vector<std::string>{"202701010000_S_a.aml"}));
  SearchQuery titles = Query("storm");
  titles.titlesOnly = TRUE;
  EXPECT_EQ(AllHits(titles), (std::vector<std::string>{"202701010000_S_a.aml"}));
  EXPECT_TRUE(AllHits(Query("nowhere")).empty());

  std::string hit;
  // The corpus holds the articles in the all-articles order: the last registered first.
  ASSERT_TRUE(store.Search(&hit, Query("o")));
  EXPECT_EQ(hit, "202701010002_S_c.aml");
  EXPECT_FALSE(store.SearchPreviousHit(&hit, TRUE));
  ASSERT_TRUE(store.SearchNextHit(&hit, TRUE));
  ASSERT_TRUE(store.SearchNextHit(&hit, TRUE));
  EXPECT_EQ(hit, "202701010000_S_a.aml");
  EXPECT_FALSE(store.SearchNextHit(&hit, TRUE));
  EXPECT_FALSE(store.HasMoreSearchHits());
  ASSERT_TRUE(store.SearchPreviousHit(&hit, TRUE));
  EXPECT_EQ(hit, "202701010001_S_b.aml");
  EXPECT_TRUE(store.HasMoreSearchHits());
  int row = -1;
  EXPECT_TRUE(store.FindSearchHitIndex(hit, &row));
  EXPECT_EQ(store.GetViewFileName(row), hit);
}

// Quick find, the category list's quick find and the case-blind search fold the letters of every
// script, as the user types them: "жара" finds "Жара", "STRASSE" finds "Straße"; ASCII as before.
TEST_F(Search, QuickFindAndTheCaseBlindSearchFoldTheLettersOfEveryScript) {
  Article("202701010000_S_de.aml", "Neue Straße in Köln", "<p>Die STRASSE am Rhein.</p>", 1);
  Article("202701010001_S_ru.aml", "Жара в Москве", "<p>В МОСКВЕ жара.</p>", 2);
  Article("202701010002_S_fr.aml", "Été à Évian", "<p>Un été chaud.</p>", 3);
  Article("202701010003_S_en.aml", "Storm hits harbour", "<p>The storm closed the port.</p>", 4);
  Article("202701010004_S_ja.aml", "日本の天気", "<p>今日は晴れです。</p>", 5);
  store.IndexNewArticlesForSearch();
  for (const char* author : {"Jürgen Weiß", "Иван Петров", "Ann O'Neil"}) store.AddCategoryValue(kCategoryAuthor, author);
  struct Case {
    const char* words;
    std::string quickFind;  // the view, as the letters after "_S_"
    std::string search;     // the hits of the case-blind search, in corpus order
  };
  const Case cases[] = {
      {"жара", "ru", "ru"},       {"ЖАРА", "ru", "ru"},        {"москве", "ru", "ru"},
      {"Москве", "ru", "ru"},     {"straße", "de", "de"},      {"STRASSE", "de", "de"},
      {"köln", "de", "de"},       {"KÖLN", "de", "de"},        {"été", "fr", "fr"},
      {"ÉTÉ", "fr", "fr"},        {"évian", "fr", "fr"},       {"日本", "ja", "ja"},
      {"storm", "en", "en"},      {"STORM", "en", "en"},       {"harbour", "en", "en"},
      {"xyz", "", ""},
  };
  const auto letters = [](const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& n : names) {
      if (!out.empty()) out += ',';
      out.append(n, n.find("_S_") + 3, 2);
    }
    return out;
  };
  for (const Case& c : cases) {
    store.QuickFilter(c.words);
    std::vector<std::string> view;
    for (int i = 0; i < store.GetViewCount(); ++i) view.push_back(store.GetViewFileName(i));
    EXPECT_EQ(letters(view), c.quickFind) << "quick find " << c.words;
    store.QuickFilter("");
    EXPECT_EQ(letters(AllHits(Query(c.words))), c.search) << "search " << c.words;
  }
  // The matching case still tells the cases apart.
  SearchQuery exact = Query("москве");
  exact.caseSensitive = TRUE;
  EXPECT_TRUE(AllHits(exact).empty());
  int index = -1;
  EXPECT_TRUE(store.FindValueByPrefix(kCategoryAuthor, "jürgen weiss", &index));
  EXPECT_EQ(store.GetValue(kCategoryAuthor, index), "Jürgen Weiß");
  EXPECT_TRUE(store.FindValueByPrefix(kCategoryAuthor, "ИВАН", &index));
  EXPECT_EQ(store.GetValue(kCategoryAuthor, index), "Иван Петров");
  EXPECT_TRUE(store.FindValueByPrefix(kCategoryAuthor, "ann o'", &index));
  EXPECT_EQ(store.GetValue(kCategoryAuthor, index), "Ann O'Neil");
}

// The filter lists exactly the articles the plain search steps through, with every option: a word
// found once in one body, once in each of two bodies, or in a title, and the titles-only search.
TEST_F(Search, TheFilterListsExactlyTheArticlesThePlainSearchStepsThrough) {
  Article("202701010000_S_a.aml", "One storm", "<p>x</p>", 1);
  Article("202701010001_S_b.aml", "Calm", "<p>the storm was in the body only,\r\nnear the airport</p>", 2);
  Article("202701010002_S_c.aml", "Two storm", "<p>y</p>", 3);
  Article("202701010003_S_d.aml", "Quiet", "<p>flights left the Airport</p>", 4);
  store.IndexNewArticlesForSearch();
  struct Case {
    const char* what;
    SearchQuery query;
    bool titlesOnly;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"in titles and a body", Query("storm"), false,
       {"202701010000_S_a.aml", "202701010001_S_b.aml", "202701010002_S_c.aml"}},
      {"in two bodies only", Query("airport"), false, {"202701010001_S_b.aml", "202701010003_S_d.aml"}},
      {"across a line end", Query("only, near"), false, {"202701010001_S_b.aml"}},
      {"titles only", Query("storm"), true, {"202701010000_S_a.aml", "202701010002_S_c.aml"}},
      {"nowhere", Query("hurricane"), false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SearchQuery plain = c.query;
    plain.titlesOnly = c.titlesOnly ? TRUE : FALSE;
    const std::vector<std::string> stepped = AllHits(plain);
    EXPECT_EQ(std::set<std::string>(stepped.begin(), stepped.end()), c.expected);
    SearchQuery filter = plain;
    filter.filter = TRUE;
    ASSERT_EQ(store.SearchArticles(filter).outcome, SearchResult::kFiltered);
    std::set<std::string> listed;
    for (int i = 0; i < store.GetViewCount(); ++i) listed.insert(store.GetViewFileName(i));
    EXPECT_EQ(listed, c.expected);
    EXPECT_EQ(store.GetViewCount(), static_cast<int>(c.expected.size())) << "each article once";
  }
}

// The result tells a first hit, no hit and a filtered view apart; the old contract's FALSE said
// both "nothing found" and "the view holds the hits".
TEST_F(Search, TheResultSaysWhatTheSearchDid) {
  Article("202701010000_S_a.aml", "One storm", "x", 1);
  Article("202701010001_S_b.aml", "Calm", "storm in the body only", 2);
  store.IndexNewArticlesForSearch();
  struct Case {
    const char* what;
    const char* text;
    bool filter;
    SearchResult::Outcome outcome;
    const char* firstHit;
    int viewRows;
  };
  const Case cases[] = {
      {"a hit in the text", "body", false, SearchResult::kFirstHit, "202701010001_S_b.aml", 2},
      {"no hit", "nowhere", false, SearchResult::kNoHit, "", 2},
      {"filter with hits", "body", true, SearchResult::kFiltered, "", 1},
      {"filter without a hit: an empty view", "nowhere", true, SearchResult::kFiltered, "", 0},
  };
  for (const Case& c : cases) {
    store.ClearFilters(FALSE);
    SearchQuery q = Query(c.text);
    q.filter = c.filter;
    const SearchResult result = store.SearchArticles(q);
    EXPECT_EQ(result.outcome, c.outcome) << c.what;
    EXPECT_EQ(result.firstHit, c.firstHit) << c.what;
    EXPECT_EQ(store.GetViewCount(), c.viewRows) << c.what;
    std::string hit = "untouched";
    EXPECT_EQ(store.Search(&hit, q), c.outcome == SearchResult::kFirstHit ? TRUE : FALSE) << c.what;
    EXPECT_EQ(hit, c.outcome == SearchResult::kFirstHit ? std::string(c.firstHit) : "untouched") << c.what;
  }
}

TEST_F(Search, OnlyArticlesWhoseTextReachedTheCorpusAreMarked) {
  Article("202701010000_S_a.aml", "Here", "text", 1);
  store.AddArticle(MakeRecord("202701010001_S_missing.aml", "Missing file", 2));
  store.AddArticle(MakeRecord("../escape.aml", "Outside", 3));
  store.SetSearchIndexing(FALSE);
  store.IndexNewArticlesForSearch();
  EXPECT_FALSE(fs::exists(folder / "findData.txt")) << "indexing off during an update";
  store.SetSearchIndexing(TRUE);
  store.IndexNewArticlesForSearch();
  EXPECT_TRUE(Flags("202701010000_S_a.aml") & kArticleInSearchCorpus);
  EXPECT_FALSE(Flags("202701010001_S_missing.aml") & kArticleInSearchCorpus) << "offered again next time";
  EXPECT_FALSE(Flags("../escape.aml") & kArticleInSearchCorpus);
  const std::string corpus = ReadAll(folder / "findData.txt");
  EXPECT_EQ(corpus, "<CVFILE>202701010000_S_a.aml\nHere\n\ntext\n");

  // The missing article arrives later and is added then; nothing is added twice.
  WriteAll(folder / "aml" / "202701010001_S_missing.aml", "<new>Missing file\r\ncats\r\nnow here");
  store.IndexNewArticlesForSearch();
  store.IndexNewArticlesForSearch();
  EXPECT_EQ(ReadAll(folder / "findData.txt"), corpus + "<CVFILE>202701010001_S_missing.aml\nMissing file\nnow here\n");

  // A purged article is never a hit, though its entry is still in the corpus.
  auto lock = store.Lock();
  store.RemoveArticle(store.FindArticleByFileName("202701010000_S_a.aml"));
  std::string hit;
  ASSERT_TRUE(store.Search(&hit, Query("here")));
  EXPECT_EQ(hit, "202701010001_S_missing.aml");
  EXPECT_FALSE(store.SearchNextHit(&hit, TRUE));
}

int Entries(const std::string& corpus) {
  int n = 0;
  for (size_t at = corpus.find("<CVFILE>"); at != std::string::npos; at = corpus.find("<CVFILE>", at + 1)) ++n;
  return n;
}

// A deleted article is never a hit, whether it went before the search or while the user steps
// through the hits, and with the filter it gets no row; its entry leaves the corpus at the next
// feeding, in this run or, when this run ended first, in the next one. A run whose index load
// met damage drops nothing: the damaged file is kept for a repair.
TEST_F(Search, ADeletedArticleIsNeverAHitAndLeavesTheCorpusAtItsNextFeeding) {
  Article("202701010000_S_a.aml", "Storm one", "harbour", 1);
  Article("202701010001_S_b.aml", "Storm two", "bridge", 2);
  Article("202701010002_S_c.aml", "Storm three", "council", 3);
  Article("202701010003_S_d.aml", "Storm four", "river", 4);
  store.IndexNewArticlesForSearch();
  const auto gone = [&](const std::string& name) { store.DeleteArticles({store.FindArticleByFileName(name)}); };

  std::string hit;
  ASSERT_TRUE(store.Search(&hit, Query("storm")));
  EXPECT_EQ(hit, "202701010003_S_d.aml");
  ASSERT_TRUE(store.SearchNextHit(&hit, TRUE));
  EXPECT_EQ(hit, "202701010002_S_c.aml");
  gone("202701010002_S_c.aml");  // the hit shown
  gone("202701010001_S_b.aml");  // the next one, not yet read from the corpus
  ASSERT_TRUE(store.SearchNextHit(&hit, TRUE));
  EXPECT_EQ(hit, "202701010000_S_a.aml");
  EXPECT_FALSE(store.SearchNextHit(&hit, TRUE));
  ASSERT_TRUE(store.SearchPreviousHit(&hit, TRUE));
  EXPECT_EQ(hit, "202701010003_S_d.aml") << "c went after it was found";

  EXPECT_EQ(AllHits(Query("storm")), (std::vector<std::string>{"202701010003_S_d.aml", "202701010000_S_a.aml"}));
  EXPECT_EQ(store.SearchArticles(Query("bridge")).outcome, SearchResult::kNoHit) << "only b's text has it";
  SearchQuery filter = Query("storm");
  filter.filter = TRUE;
  ASSERT_EQ(store.SearchArticles(filter).outcome, SearchResult::kFiltered);
  ASSERT_EQ(store.GetViewCount(), 2);
  EXPECT_EQ(store.GetViewFileName(0), "202701010003_S_d.aml");
  EXPECT_EQ(store.GetViewFileName(1), "202701010000_S_a.aml");

  // The entries are still there; the next feeding drops them and keeps the rest as it was.
  const fs::path corpus = folder / "findData.txt";
  ASSERT_EQ(Entries(ReadAll(corpus)), 4);
  store.IndexNewArticlesForSearch();
  const std::string kept = ReadAll(corpus);
  EXPECT_EQ(kept, "<CVFILE>202701010003_S_d.aml\nStorm four\n\nriver\n"
                  "<CVFILE>202701010000_S_a.aml\nStorm one\n\nharbour\n");
  EXPECT_FALSE(fs::exists(folder / "findData.txt.new"));
  EXPECT_EQ(AllHits(Query("storm")).size(), 2u);

  // This run deletes d and ends before the corpus is fed again; the next run drops d's entry.
  const fs::path index = folder / "urlData.dat";
  gone("202701010003_S_d.aml");
  ASSERT_TRUE(store.SaveIndex(index));
  const std::string saved = ReadAll(index);
  {
    CArticleStore next;
    next.SetArticlesFolder(folder);
    next.LoadIndex(index);
    next.IndexNewArticlesForSearch();
    EXPECT_EQ(ReadAll(corpus), "<CVFILE>202701010000_S_a.aml\nStorm one\n\nharbour\n");
  }

  // A damaged index: the articles read before the damage are all the store has, and nothing goes.
  WriteAll(corpus, kept);
  WriteAll(index, saved + "\x05\x00\x00");
  {
    CArticleStore damaged;
    damaged.SetArticlesFolder(folder);
    std::string error;
    damaged.LoadIndex(index, &error);
    ASSERT_FALSE(error.empty());
    damaged.IndexNewArticlesForSearch();
    EXPECT_EQ(ReadAll(corpus), kept);
  }
}

// The hits of a filtering search come in the list's order, whatever the corpus's: by arrival and
// then by number, or by title when the list is sorted so.
TEST_F(Search, FilteredHitsComeInTheListsOrder) {
  const auto add = [&](const std::string& name, const std::string& title, uint32_t id) {
    WriteAll(folder / "aml" / name, "<new>" + title + "\r\n<catset>Source=S</catset>\r\n\r\nx");
    auto r = MakeRecord(name, title, 600);
    r->articleId = id;
    store.AddArticle(std::move(r));
  };
  add("202701010000_S_a.aml", "Storm delta", 11);
  add("202701010000_S_b.aml", "Storm alpha", 12);
  store.IndexNewArticlesForSearch();  // the corpus: b, a
  add("202701010000_S_c.aml", "Storm gamma", 13);
  add("202701010000_S_d.aml", "Storm beta", 14);
  store.IndexNewArticlesForSearch();  // then d, c
  SearchQuery filter = Query("storm");
  filter.filter = TRUE;
  const auto view = [&] {
    std::string out;
    for (int i = 0; i < store.GetViewCount(); ++i) out += store.GetViewFileName(i).substr(15, 1);
    return out;
  };
  store.SearchArticles(filter);
  EXPECT_EQ(view(), "dcba");
  store.SetSortMode(kSortTitle);
  store.SearchArticles(filter);
  EXPECT_EQ(view(), "bdac") << "alpha, beta, delta, gamma";
}

// Many new articles are read by several threads: the entries still come in the store's order,
// and an article whose file is missing is left out and unmarked.
TEST_F(Search, ManyArticlesAreAddedInTheStoresOrder) {
  std::string expected;
  for (int i = 0; i < 1500; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "2027%04d0000_S_%d.aml", i, i);
    const std::string title = "Title " + std::to_string(i);
    if (i % 97 == 5) {
      store.AddArticle(MakeRecord(name, title, static_cast<uint32_t>(i)));  // no file
    } else {
      Article(name, title, "<p>text " + std::to_string(i) + "</p>", static_cast<uint32_t>(i));
    }
  }
  {
    auto lock = store.Lock();
    for (const CArticleRecord* r : store.GetAllArticles()) {
      const int i = std::stoi(std::string(r->title.substr(6)));
      if (i % 97 != 5) expected += "<CVFILE>" + r->fileName + "\n" + r->title + "\n\ntext " + std::to_string(i) + "\n";
    }
  }
  store.IndexNewArticlesForSearch();
  EXPECT_EQ(ReadAll(folder / "findData.txt"), expected);
  auto lock = store.Lock();
  for (const CArticleRecord* r : store.GetAllArticles()) {
    const bool hasFile = std::stoi(std::string(r->title.substr(6))) % 97 != 5;
    EXPECT_EQ((r->flags & kArticleInSearchCorpus) != 0, hasFile) << r->fileName;
  }
}

// The corpus entries and the index marks become durable at different times: the entries at
// once, the marks with the next index save. Whatever a killed run left at the corpus's end, the
// next run leaves each article there once and whole.
TEST(SearchCorpusAfterAKill, EachArticleEndsUpInTheCorpusOnce) {
  const std::string a = "202701010000_S_a.aml";
  const std::string b = "202701010001_S_b.aml";
  const auto entry = [](const std::string& name, const std::string& title) {
    return "<CVFILE>" + name + "\n" + title + "\n\nbody of " + title + "\n";
  };
  const std::string entryA = entry(a, "Alpha");
  const std::string entryB = entry(b, "Beta");
  const std::string entryGone = entry("202601010000_S_gone.aml", "Purged");
  struct Case {
    const char* what;
    std::string corpusBefore;
    bool aSaved;  // a's mark reached the index before the kill
    std::string corpusAfter;
  };
  // The store lists b before a (newest first), so that is the order of its appends.
  const Case cases[] = {
      {"killed after the appends, before the save", entryB + entryA, false, entryB + entryA},
      {"killed inside an entry", entryB + entryA.substr(0, 30), false, entryB + entryA},
      {"killed inside the first name line", "<CVFILE>2027", false, entryB + entryA},
      {"killed after one entry", entryB, false, entryB + entryA},
      {"an entry whose mark was saved stays", entryA + entryB, true, entryA + entryB},
      {"a purged article's entry goes", entryGone, false, entryB + entryA},
      {"a purged article's entry in the middle goes", entryA + entryGone + entryB, true, entryA + entryB},
      {"a last entry cut short goes, whatever its name", entryGone.substr(0, 36), false, entryB + entryA},
  };
  for (const Case& c : cases) {
    cv::test::TempRoots roots;
    const fs::path folder = roots.Home() / "articles";
    fs::create_directories(folder / "aml");
    WriteAll(folder / "aml" / a, "<new>Alpha\r\n<catset>Source=S</catset>\r\n\r\nbody of Alpha");
    WriteAll(folder / "aml" / b, "<new>Beta\r\n<catset>Source=S</catset>\r\n\r\nbody of Beta");
    WriteAll(folder / "findData.txt", c.corpusBefore);
    CArticleStore store;
    store.SetArticlesFolder(folder);
    store.AddArticle(MakeRecord(a, "Alpha", 1, kArticleUnread | (c.aSaved ? kArticleInSearchCorpus : 0)));
    store.AddArticle(MakeRecord(b, "Beta", 2));
    store.IndexNewArticlesForSearch();
    EXPECT_EQ(ReadAll(folder / "findData.txt"), c.corpusAfter) << c.what;
    EXPECT_TRUE(store.FindArticleByFileName(b)->flags & kArticleInSearchCorpus) << c.what;
    SearchQuery q = Query("body");
    std::string hit;
    int hits = 0;
    for (BOOL more = store.Search(&hit, q); more; more = store.SearchNextHit(&hit, TRUE)) ++hits;
    EXPECT_EQ(hits, 2) << c.what;
  }
}

}  // namespace
}  // namespace cv::store
