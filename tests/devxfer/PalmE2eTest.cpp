// The Palm road end to end: cvxfer palm fills the pending list and the exchange file, the Palm side takes the articles,
// deletes one and reads another, and the next run applies both once.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "devxfer/DeviceBookInstaller.h"
#include "devxfer/palm/PalmDataStore.h"
#include "devxfer/palm/PalmDesktop.h"
#include "platform/RegistryKey.h"
#include "tests/devxfer/DeviceFixture.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::kIndexFileName;
using cv::store::kSettingsKeyPath;

namespace fs = std::filesystem;

namespace {

std::vector<cv::devxfer::PalmArticleRecord> Records(const fs::path& palm) {
  std::vector<cv::devxfer::PalmArticleRecord> records;
  char reserved[3];
  cv::devxfer::ReadExchangeFile(cv::test::ReadAll(palm / "urlData.dat"), records, reserved);
  return records;
}

cv::devxfer::PalmArticleRecord Record(const fs::path& palm, const std::string& fileName) {
  for (const auto& r : Records(palm))
    if (r.fileName == fileName) return r;
  ADD_FAILURE() << "no record for " << fileName;
  return {};
}

TEST(PalmE2eTest, PendingListExchangeAndADeletionFromThePalm) {
  cv::test::TempRoots roots;
  fs::path articles = roots.Dir() / "articles";
  cv::test::WriteArticles(articles, 6, 300, 1765900800);
  {
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    settings.WriteDWord("palmArticleCount", 4);
    settings.WriteDWord("palmIsEnabled", 1);
  }
  std::string out;
  ASSERT_EQ(0, cv::test::RunCvxfer({"palm", articles.string()}, roots.Dir() / "palm.out", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("exchange 4 records")) << out;
  fs::path palm = roots.Home() / "palm";
  EXPECT_EQ(8u + 4 * 1128, fs::file_size(palm / "urlData.dat"));
  EXPECT_EQ(4, std::distance(fs::directory_iterator(articles / "PalmData"), fs::directory_iterator()));

  CArticleStore store;
  store.SetArticlesFolder(articles);
  store.LoadIndex(articles / kIndexFileName);
  std::string victim = store.GetAllArticles().GetAt(store.FindArticleById(301))->fileName.str();
  std::string reader = Records(palm)[0].fileName == victim ? Records(palm)[1].fileName : Records(palm)[0].fileName;
  cv::test::Process side({(fs::path(std::getenv("CORVANE_BIN_DIR")).parent_path() / "tests" / "palmside").string(),
                          palm.string(), "--delete", victim, "--read", reader},
                         roots.Dir() / "side.out");
  ASSERT_EQ(0, side.Wait()) << cv::test::ReadAll(roots.Dir() / "side.out.err");
  EXPECT_EQ(1u, Record(palm, reader).read);

  ASSERT_EQ(0, cv::test::RunCvxfer({"palm", articles.string()}, roots.Dir() / "palm.out", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("deleted on the Palm: " + victim)) << out;
  EXPECT_NE(std::string::npos, out.find("deletions 1")) << out;
  EXPECT_FALSE(fs::exists(articles / "aml" / victim));
  // The desktop's read state is the one that counts: the article is unread here, so its record
  // says so again and carries the read-changed bit; the deleted article's record says it is gone.
  EXPECT_EQ(0u, Record(palm, reader).read);
  EXPECT_EQ(4, Record(palm, reader).statusFlag);
  EXPECT_EQ(1, Record(palm, victim).statusFlag);
  EXPECT_NE(0u, Record(palm, victim).recordId);
  // Both were applied once: the next update changes neither the articles nor the exchange file.
  std::string exchange = cv::test::ReadAll(palm / "urlData.dat");
  ASSERT_EQ(0, cv::test::RunCvxfer({"palm", articles.string()}, roots.Dir() / "palm.out", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("deletions 0")) << out;
  EXPECT_EQ(exchange, cv::test::ReadAll(palm / "urlData.dat"));
  // Once: the next update deletes nothing, even for an article that takes the same name again.
  cv::test::WriteAll(articles / "aml" / victim, "<new>again\n");
  {
    CArticleStore again;
    again.SetArticlesFolder(articles);
    again.LoadIndex(articles / kIndexFileName);
    auto r = std::make_unique<CArticleRecord>();
    r->SetFileNameAndDerived(victim);
    r->title = "again";
    r->articleId = 999;
    again.AddArticle(std::move(r));
    ASSERT_TRUE(again.SaveIndex(articles / kIndexFileName));
  }
  ASSERT_EQ(0, cv::test::RunCvxfer({"palm", articles.string()}, roots.Dir() / "palm.out", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("deletions 0")) << out;
  EXPECT_TRUE(fs::exists(articles / "aml" / victim));
  CArticleStore after;
  after.SetArticlesFolder(articles);
  after.LoadIndex(articles / kIndexFileName);
  EXPECT_GE(after.FindArticleById(999), 0);
}

// A relative articles folder is made absolute once by cvxfer: every article's picture is
// converted for the Palm, as with the absolute folder.
TEST(PalmE2eTest, ARelativeArticlesFolderConvertsEveryPicture) {
  cv::test::TempRoots roots;
  fs::path articles = roots.Dir() / "articles";
  cv::test::WriteArticles(articles, 3, 400, 1765900800, 300);  // over the 240 a Palm picture may have
  {
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    settings.WriteDWord("palmArticleCount", 3);
    settings.WriteDWord("palmIsEnabled", 1);
  }
  const fs::path relative = fs::relative(articles, fs::current_path());
  ASSERT_TRUE(relative.is_relative());
  std::string out;
  ASSERT_EQ(0, cv::test::RunCvxfer({"palm", relative.string()}, roots.Dir() / "palm.out", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("exchange 3 records")) << out;
  ASSERT_TRUE(fs::is_directory(articles / "PalmImages")) << out;
  EXPECT_EQ(3, std::distance(fs::directory_iterator(articles / "PalmImages"), fs::directory_iterator())) << out;
}

// A deletion made on the Palm is marked applied only once the index without its article is saved:
// a run whose save fails deletes the file but leaves the deletion pending, and the next run
// applies it to the article the old index still holds.
TEST(PalmE2eTest, APalmDeletionStaysPendingUntilTheIndexIsSaved) {
  cv::test::TempRoots roots;
  fs::path articles = roots.Dir() / "articles";
  cv::test::WriteArticles(articles, 300, 300, 1765900800);  // an index far larger than the Palm's files
  {
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    settings.WriteDWord("palmArticleCount", 4);
    settings.WriteDWord("palmIsEnabled", 1);
  }
  std::string out;
  ASSERT_EQ(0, cv::test::RunCvxfer({"palm", articles.string()}, roots.Dir() / "palm.out", &out)) << out;
  const fs::path palm = roots.Home() / "palm";
  const std::string victim = Records(palm)[0].fileName;
  cv::test::Process side({(fs::path(std::getenv("CORVANE_BIN_DIR")).parent_path() / "tests" / "palmside").string(),
                          palm.string(), "--delete", victim},
                         roots.Dir() / "side.out");
  ASSERT_EQ(0, side.Wait()) << cv::test::ReadAll(roots.Dir() / "side.out.err");
  auto indexHolds = [&](const std::string& fileName) {
    CArticleStore store;
    store.SetArticlesFolder(articles);
    store.LoadIndex(articles / kIndexFileName);
    auto lock = store.Lock();
    return store.FindArticleByFileName(fileName) != nullptr;
  };
  ASSERT_TRUE(indexHolds(victim));

  // A disk that takes the Palm's small files but not the new index.
  const uintmax_t index = fs::file_size(articles / kIndexFileName);
  ASSERT_LT(fs::file_size(palm / "test.db") * 2, index);
  ASSERT_LT(fs::file_size(palm / "urlData.dat") * 2, index);
  struct rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = index / 2;
  const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);  // inherited: the write fails instead
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int blocked = cv::test::RunCvxfer({"palm", articles.string()}, roots.Dir() / "palm.out", &out);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldSignal);
  EXPECT_EQ(1, blocked) << out;
  EXPECT_NE(std::string::npos, cv::test::ReadAll(roots.Dir() / "palm.out.err").find("cannot save the index"));
  EXPECT_FALSE(fs::exists(articles / "aml" / victim));
  EXPECT_TRUE(indexHolds(victim)) << "the old index is kept";
  {
    cv::devxfer::CPalmDataStore pending(articles, palm);
    DWORD id = 0;
    std::string name;
    EXPECT_TRUE(pending.GetDeletedOnPalm(&id, &name)) << "the deletion is still to be applied";
    EXPECT_EQ(name, victim);
  }

  // The next run applies it to the record the old index brought back, and then marks it.
  ASSERT_EQ(0, cv::test::RunCvxfer({"palm", articles.string()}, roots.Dir() / "palm.out", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("deletions 1")) << out;
  EXPECT_FALSE(indexHolds(victim));
  ASSERT_EQ(0, cv::test::RunCvxfer({"palm", articles.string()}, roots.Dir() / "palm.out", &out)) << out;
  EXPECT_NE(std::string::npos, out.find("deletions 0")) << out;
}

// A book for the Palm goes to the HotSync user's card queue; the next HotSync takes it.
TEST(PalmE2eTest, ABookGoesThroughTheInstallQueue) {
  cv::test::TempRoots roots;
  fs::path desk = roots.Dir() / "PalmDesktop";
  fs::create_directories(desk);
  for (const char* name : {"CondMgr.dll", "HsApi.dll", "InstAide.dll", "UserData.dll"})
    fs::copy_file(cv::test::BinDir() / "libpalmdesk.so", desk / name);
  cv::test::WriteAll(desk / "HotSync.exe", "");
  cv::test::WriteAll(desk / "users.txt", "Alice|1|3\n");
  cv::test::WriteAll(roots.Dir() / "Bv3News.BV3", "book bytes");
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("PalmDesktopFolder", desk.string());
  cv::devxfer::CPalmDesktop desktop;
  cv::devxfer::CDeviceBookInstaller installer({});
  ASSERT_TRUE(installer.InstallToPalm(desktop, (roots.Dir() / "Bv3News.BV3").string(), "Alice", TRUE));
  cv::test::Process side({(cv::test::BinDir().parent_path() / "tests" / "palmside").string(), "--take-queues",
                          desk.string()},
                         roots.Dir() / "side.out");
  ASSERT_EQ(0, side.Wait());
  EXPECT_EQ("installed Alice/install/card-3/Bv3News.pdb\n", cv::test::ReadAll(roots.Dir() / "side.out"));
  EXPECT_FALSE(fs::exists(desk / "users" / "Alice" / "install" / "card-3" / "Bv3News.pdb"));
}

}  // namespace
