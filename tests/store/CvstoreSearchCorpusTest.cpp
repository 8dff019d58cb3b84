// cvstore search on a folder whose search corpus does not hold what the index's marks say.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/Command.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using cv::test::ReadAll;
using cv::test::WriteAll;

namespace cv::store {
namespace {

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The corpus lost, emptied, or an older one (a folder copied at another time) leaves marked
// articles out of it: the search finds them all the same, and the corpus holds each article once.
TEST(CvstoreSearchCorpus, ACorpusThatLacksMarkedArticlesIsFedAgain) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> damage;
  };
  const Case cases[] = {
      {"removed", [](const fs::path& corpus) { fs::remove(corpus); }},
      {"emptied", [](const fs::path& corpus) { WriteAll(corpus, ""); }},
      {"an older copy with the first half of the entries",
       [](const fs::path& corpus) {
         const std::string text = ReadAll(corpus);
         size_t at = 0;
         for (int entry = 0; entry <= 15; ++entry) at = text.find("<CVFILE>", at + 1);
         WriteAll(corpus, text.substr(0, at));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cv::test::TempRoots roots;
    const fs::path folder = roots.Home() / "articles";
    fs::create_directories(folder / "aml");
    {
      CArticleStore store;
      store.SetArticlesFolder(folder);
      for (int i = 0; i < 30; ++i) {
        const std::string name = "2027010109" + std::to_string(10 + i) + "_S_" + std::to_string(i) + ".aml";
        const std::string body = i % 5 < 2 ? "the harbour reopened" : "the river rose";
        WriteAll(folder / "aml" / name, "<new>Title " + std::to_string(i) + "\r\n<catset>x</catset>\r\n\r\n<p>" + body +
                                            "</p>");
        store.AddArticle(storetest::MakeRecord(name, "Title " + std::to_string(i), static_cast<uint32_t>(1000 + i)));
      }
      ASSERT_TRUE(store.SaveIndex(folder / "urlData.dat"));
    }
    const std::string search = cv::test::Program("cvstore") + " search '" + folder.string() + "' harbour 2>&1";
    const cv::test::CommandRun first = cv::test::RunCommand(search);
    ASSERT_EQ(first.status, 0) << first.out;
    ASSERT_NE(first.out.find("HITS 12\n"), std::string::npos) << first.out;
    const fs::path corpus = folder / "findData.txt";
    ASSERT_EQ(Count(ReadAll(corpus), "<CVFILE>"), 30u);

    c.damage(corpus);
    const cv::test::CommandRun again = cv::test::RunCommand(search);
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(again.out, first.out);
    const std::string text = ReadAll(corpus);
    EXPECT_EQ(Count(text, "<CVFILE>"), 30u);
    EXPECT_EQ(Count(text, "<CVFILE>2027010109" + std::to_string(10 + 7) + "_S_7.aml\n"), 1u);
    // The marks were right all along now: a third run finds the same and leaves the corpus be.
    const cv::test::CommandRun third = cv::test::RunCommand(search);
    EXPECT_EQ(third.out, first.out);
    EXPECT_EQ(ReadAll(corpus), text);
  }
}

}  // namespace
}  // namespace cv::store
