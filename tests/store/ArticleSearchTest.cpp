// Tests of the article search: corpus entries, the match table, hits, the filter and the corpus marks.
#include <gtest/gtest.h>

#include <filesystem>

#include "store/ArticleSearch.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using cv::test::ReadAll;
using cv::test::WriteAll;
using storetest::MakeRecord;

namespace {

SearchQuery Query(const std::string& s1, bool and12 = true, const std::string& s2 = "", bool and23 = true,
                  const std::string& s3 = "") {
  SearchQuery q;
  q.strings[0] = s1;
  q.strings[1] = s2;
  q.strings[2] = s3;
  q.and12 = and12 ? TRUE : FALSE;
  q.and23 = and23 ? TRUE : FALSE;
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

TEST_F(Search, TheFilterMakesTheHitsTheView) {
  Article("202701010000_S_a.aml", "One storm", "x", 1);
  Article("202701010001_S_b.aml", "Calm", "storm in the body only", 2);
  Article("202701010002_S_c.aml", "Two storm", "y", 3);
  store.IndexNewArticlesForSearch();
  SearchQuery q = Query("storm");
  q.filter = TRUE;  // titles only, like the panel's filter
  std::string hit;
  EXPECT_FALSE(store.Search(&hit, q));
  ASSERT_EQ(store.GetViewCount(), 2);
  EXPECT_EQ(store.GetViewFileName(0), "202701010002_S_c.aml") << "corpus order";
  EXPECT_EQ(store.GetViewFileName(1), "202701010000_S_a.aml");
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

  // A purged article's hit has no row.
  auto lock = store.Lock();
  store.RemoveArticle(store.FindArticleByFileName("202701010000_S_a.aml"));
  std::string hit;
  ASSERT_TRUE(store.Search(&hit, Query("here")));
  EXPECT_EQ(hit, "202701010000_S_a.aml");
  EXPECT_FALSE(store.FindSearchHitIndex(hit, nullptr));
}

}  // namespace
