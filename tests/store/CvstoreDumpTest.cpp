// The cvstore driver: dump of an articles folder's index in the all-articles order.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/RegistryKey.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/Command.h"
#include "tests/support/TestEnv.h"

using storetest::Bytes;

namespace cv::store {
namespace {

using RunResult = cv::test::CommandRun;

// Runs cvstore through the shell. Standard error is thrown away, so the exact comparisons of out
// below see only what the tool prints as its result. The arguments go in as shell text, which is
// why the callers put single quotes round a path.
RunResult Cvstore(const std::string& args) {
  return cv::test::RunCommand(cv::test::Program("cvstore") + " " + args + " 2>/dev/null");
}

}  // namespace

TEST(Cvstore, DumpPrintsSortModeAndRecordsNewestFirst) {
  cv::test::TempRoots roots;  // the child reads the article counter from this registry
  const auto folder = roots.Home() / "articles";
  std::filesystem::create_directories(folder);
  Bytes b;
  // The index is built by hand in layout 6 with sort mode 5. The older article comes first in the
  // file, so the expected output can only match if the dump orders the records itself.
  b.Header(6, 5)
      .Long("200401021530_BBC_a.aml").Long("Older").Short("Ann").Short("World").Short("Politics").Short("Europe")
      .Number(100).Number(150).Number(7).Number(0x80000001u)
      .Long("200502031530_CNN_b.aml").Long("Newer").Short("").Short("Sport").Short("Sport").Short("")
      .Number(200).Number(0).Number(8).Number(0x40000000u);
  cv::test::WriteAll(folder / "urlData.dat", b.Str());

  const RunResult run = Cvstore("dump '" + folder.string() + "'");
  EXPECT_EQ(run.status, 0);
  // The columns don't follow the file's order: the record stores World before Politics, yet
  // Politics is printed first. A second number of 0 prints as the first one, so the newer record
  // shows 200 twice, while the older keeps 100 and 150. The source and the dates come from the
  // file name: 200502031530_CNN_b.aml gives CNN, 2005-02-03 and 2005.
  EXPECT_EQ(run.out,
            "sort 5\n"
            "8\t40000000\t200\t200\t200502031530_CNN_b.aml\tNewer\tCNN\tSport\tSport\t\t\t2005-02-03\t2005\n"
            "7\t80000001\t100\t150\t200401021530_BBC_a.aml\tOlder\tBBC\tPolitics\tWorld\tEurope\tAnn\t2004-01-02\t2004\n");
}

TEST(Cvstore, DamagedIndexPrintsTheGoodRecordsAndFails) {
  cv::test::TempRoots roots;
  const auto folder = roots.Home() / "articles";
  std::filesystem::create_directories(folder);
  Bytes b;
  // The second record breaks off after its file name: a bare 32-bit 10000 stands where the title
  // would begin, and nothing follows it.
  b.Header(6, 1)
      .Long("200401021530_BBC_a.aml").Long("Kept").Short("").Short("").Short("").Short("")
      .Number(100).Number(0).Number(1).Number(0)
      .Long("200401021530_BBC_b.aml").U32(10000);
  cv::test::WriteAll(folder / "urlData.dat", b.Str());
  const RunResult run = Cvstore("dump '" + folder.string() + "'");
  // Status 3 sets a partly read index apart from a missing folder (1) and an unknown verb (2), and
  // the record before the damage is still printed.
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "sort 1\n1\t00000000\t100\t100\t200401021530_BBC_a.aml\tKept\tBBC\t\t\t\t\t2004-01-02\t2004\n");
  // Dumping does not change the folder.
  EXPECT_EQ(cv::test::ReadAll(folder / "urlData.dat"), b.Str());

  EXPECT_EQ(Cvstore("dump '" + (folder / "missing").string() + "'").status, 1);
  EXPECT_EQ(Cvstore("frobnicate").status, 2);
}

TEST(Cvstore, OlderVersionsTakeNumbersFromTheCounterWithoutChangingSettings) {
  cv::test::TempRoots roots;
  const auto folder = roots.Home() / "articles";
  std::filesystem::create_directories(folder);
  {
    // The inner scope closes this key before the child process reads the counter.
    CRegistryKey usage(HKEY_LOCAL_MACHINE, kUsageKeyPath);
    usage.WriteDWord("lastArticleID", 30);
  }
  Bytes b;
  // Layout 3 records carry neither an article number nor flags, so the dump has to supply both: 30
  // from the counter, and 00000000.
  b.Header(3, 1).Long("200401021530_BBC_a.aml").Long("Old").Short("").Short("").Number(100).Number(0);
  cv::test::WriteAll(folder / "urlData.dat", b.Str());
  const RunResult run = Cvstore("dump '" + folder.string() + "'");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "sort 1\n30\t00000000\t100\t100\t200401021530_BBC_a.aml\tOld\tBBC\t\t\t\t\t2004-01-02\t2004\n");
  CRegistryKey usage(HKEY_LOCAL_MACHINE, kUsageKeyPath);
  // The counter still reads 30 although the dump handed that number out. The default of 0 would
  // show up a lost value.
  EXPECT_EQ(usage.ReadDWord("lastArticleID", 0), 30u);
  EXPECT_FALSE(cv::reg::Key::Open(HKEY_LOCAL_MACHINE, kSettingsKeyPath, false));
}

TEST(Cvstore, FieldsThatHoldSeparatorsCannotForgeALineOrAField) {
  cv::test::TempRoots roots;
  const auto folder = roots.Home() / "articles";
  std::filesystem::create_directories(folder);
  // A title that, printed as it is, would end the record and start a forged one.
  const std::string forged = std::string("Real\n9\t00000000\t1\t1\tforged.aml\tForged\r") + "a\\tb" + '\0' + "end";
  Bytes b;
  b.Header(6, 1)
      .Long("200401021530_BBC_a.aml").Long(forged).Short("Au\tthor").Short("").Short("").Short("")
      .Number(100).Number(0).Number(1).Number(0);
  cv::test::WriteAll(folder / "urlData.dat", b.Str());
  const RunResult run = Cvstore("dump '" + folder.string() + "'");
  EXPECT_EQ(run.status, 0);
  // Tab, line feed, carriage return and NUL print as backslash escapes, and a backslash is
  // doubled. The title's own backslash and t therefore come out as \\t, distinct from the \t of a
  // real tab.
  EXPECT_EQ(run.out,
            "sort 1\n1\t00000000\t100\t100\t200401021530_BBC_a.aml\t"
            "Real\\n9\\t00000000\\t1\\t1\\tforged.aml\\tForged\\ra\\\\tb\\0end\tBBC\t\t\t\tAu\\tthor\t2004-01-02\t2004\n");
}

TEST(Cvstore, HelpSaysWhatItIsForAndExitsZero) {
  // Both spellings must answer on standard output, since the helper drops standard error.
  for (const char* flag : {"--help", "-h"}) {
    const RunResult run = Cvstore(flag);
    EXPECT_EQ(run.status, 0) << flag;
    EXPECT_NE(run.out.find("article store"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("usage: cvstore dump ARTICLES_DIR"), std::string::npos) << run.out;
  }
}

}  // namespace cv::store
