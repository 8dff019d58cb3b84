// End to end with a real cvdevice: installation, articles with their files both ways, deletions and read marks applied
// once, processor families, a handheld that stops answering in the middle of a run, and the connection watcher.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "devxfer/DeviceConnectionWatcher.h"
#include "devxfer/DeviceInstall.h"
#include "devxfer/DevicePackage.h"
#include "devxfer/PocketPCSync.h"
#include "devxfer/PpcSettings.h"
#include "handheld/sync/ArticleDbFormat.h"
#include "handheld/sync/DeviceStoreWriter.h"
#include "platform/RegistryKey.h"
#include "platform/paths.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/support/PollWait.h"
#include "tests/handheld/StoreProbe.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::PalmTransferSettings;
using cv::store::PpcTransferSettings;
using cv::store::kIndexFileName;
using cv::store::kSettingsKeyPath;

namespace fs = std::filesystem;
namespace db = cv::handheld::db;
using cv::test::Handheld;
using cv::test::ReadAll;

namespace {

constexpr std::time_t kBase = 1765900800;  // 2025-12-16 16:00 UTC

class DeviceSyncE2eTest : public ::testing::Test {
 protected:
  DeviceSyncE2eTest() {
    fs::create_directories(HandheldRoot());
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    settings.WriteDWord("ppcArticleCount", 0);
    settings.WriteDWord("ppcSyncImages", 1);
  }
  fs::path Articles() const { return roots_.Dir() / "articles"; }
  fs::path HandheldRoot() const { return roots_.Dir() / "hh"; }
  fs::path Socket() const { return roots_.Dir() / "hh.sock"; }
  fs::path Data() const { return HandheldRoot() / "CvData"; }

  int Sync(std::string* out, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"sync", Articles().string(), "--socket", Socket().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return cv::test::RunCvxfer(args, roots_.Dir() / "cvxfer.out", out);
  }
  std::set<uint32_t> HandheldIds(const fs::path& data = {}) {
    std::set<uint32_t> ids;
    cv::test::StoreProbe probe((data.empty() ? Data() : data) / db::kVolumeFile);
    for (const auto& r : probe.Records(db::kCVDb)) ids.insert(r.Num(db::kArticleId));
    return ids;
  }
  CArticleRecord Desktop(uint32_t id, bool* found) {
    CArticleStore store;
    store.SetArticlesFolder(Articles());
    store.LoadIndex(Articles() / kIndexFileName);
    auto lock = store.Lock();
    int at = store.FindArticleById(id);
    *found = at >= 0;
    return at >= 0 ? *store.GetAllArticles().GetAt(at) : CArticleRecord{};
  }

  cv::test::TempRoots roots_;
};

TEST_F(DeviceSyncE2eTest, ArticlesGoOverAndChangesComeBackOnce) {
  cv::test::WriteArticles(Articles(), 30, 1000, kBase);
  Handheld handheld(HandheldRoot(), Socket());
  ASSERT_TRUE(handheld.Ready());

  // First run: the handheld has no library yet, so the package is installed and the run goes on.
  std::string out;
  ASSERT_EQ(0, Sync(&out)) << out;
  EXPECT_NE(std::string::npos, out.find("MESSAGE client installed")) << out;
  EXPECT_NE(std::string::npos, out.find("InstallDeviceCab returned 0")) << out;
  EXPECT_NE(std::string::npos, out.find("RESULT 1")) << out;
  std::vector<cv::devxfer::PackageFile> files;
  ASSERT_TRUE(cv::devxfer::ReadPackage(ReadAll(cv::test::BinDir() / "PPCData" / "Corvane.arm.CAB"), files));
  ASSERT_FALSE(files.empty());
  for (const auto& f : files) {
    std::string path = f.path;
    std::replace(path.begin(), path.end(), '\\', '/');
    EXPECT_EQ(f.data, ReadAll(HandheldRoot() / path.substr(1))) << f.path;
  }
  EXPECT_FALSE(fs::exists(HandheldRoot() / "CVInstall.cab"));

  std::set<uint32_t> all;
  for (uint32_t id = 1000; id < 1030; ++id) all.insert(id);
  EXPECT_EQ(all, HandheldIds());
  for (uint32_t id : {1000u, 1017u, 1029u}) {
    char name[16];
    std::snprintf(name, sizeof name, "%X", id);
    std::string body = ReadAll(Data() / "Aml" / (std::string(name) + ".html"));
    EXPECT_NE(std::string::npos, body.find("<img   src=\"0\" >")) << body;
    EXPECT_NE(std::string::npos, body.find("http://example.com/web.jpg")) << body;
    EXPECT_EQ(std::string::npos, body.find("Original URL")) << body;
    char digest[33];
    std::snprintf(digest, sizeof digest, "%032x", id);
    EXPECT_EQ(ReadAll(Articles() / "images" / (std::string(digest) + "_1")),
              ReadAll(Data() / "Images" / (std::string(name) + "_0")));
  }
  for (int s = 0; s < 3; ++s) {
    std::string source = "Src" + std::to_string(s);
    EXPECT_EQ(ReadAll(Articles() / "logos" / source), ReadAll(Data() / "Logos" / (source + ".logo")));
    EXPECT_TRUE(fs::is_regular_file(Data() / "Icons" / (source + "loz.bmp")));
  }
  EXPECT_NE(std::string::npos, ReadAll(Articles() / "logs" / "CvSyncLog.txt").find(" - SyncWithPPC start\r\n"));

  // The handheld's user reads two articles and deletes one; the desktop drops another.
  {
    cv::handheld::CDeviceStoreWriter writer{cv::handheld::DeviceRoot(HandheldRoot())};
    ASSERT_EQ(0, writer.Open(u"CvData"));
    ASSERT_TRUE(writer.ApplyReadFlags({{1003, uint32_t(kBase + 50), 1}, {1004, uint32_t(kBase + 60), 1}}));
    std::vector<uint32_t> gone{1010};
    ASSERT_EQ(0, writer.DeleteArticles(gone));
  }
  {
    cv::test::StoreProbe probe(Data() / db::kVolumeFile);
    ASSERT_NE(0u, probe.Add(db::kDeletedDB, {cv::cedb::PropVal::Number(db::kDeletedArticleId, 1010)}));
  }
  {
    CArticleStore store;
    store.SetArticlesFolder(Articles());
    store.LoadIndex(Articles() / kIndexFileName);
    auto lock = store.Lock();
    ASSERT_TRUE(store.RemoveArticle(store.GetAllArticles().GetAt(store.FindArticleById(1020))));
    ASSERT_TRUE(store.SaveIndex(Articles() / kIndexFileName));
  }

  ASSERT_EQ(0, Sync(&out)) << out;
  EXPECT_EQ(std::string::npos, out.find("InstallDeviceCab")) << out;
  EXPECT_NE(std::string::npos, out.find("deleted size - 1")) << out;
  bool found = false;
  CArticleRecord read = Desktop(1003, &found);
  ASSERT_TRUE(found);
  EXPECT_TRUE(read.IsRead());
  EXPECT_EQ(uint32_t(kBase + 50), read.lastViewed);
  EXPECT_TRUE(Desktop(1004, &found).IsRead());
  EXPECT_FALSE(Desktop(1005, &found).IsRead());
  Desktop(1010, &found);
  EXPECT_FALSE(found);
  char digest[33];
  std::snprintf(digest, sizeof digest, "%032x", 1010);
  EXPECT_FALSE(fs::exists(Articles() / "images" / (std::string(digest) + "_1")));
  all.erase(1010);
  all.erase(1020);
  EXPECT_EQ(all, HandheldIds());
  EXPECT_FALSE(fs::exists(Data() / "Aml" / "3FC.html"));  // 1020
  // Applied once: nothing stays pending...
  EXPECT_EQ("", ReadAll(Articles() / "ppcdeleted"));

  // ...so a later article given the same number is kept and sent.
  cv::test::WriteArticles(Articles(), 1, 1010, kBase + 7200);
  ASSERT_EQ(0, Sync(&out)) << out;
  Desktop(1010, &found);
  EXPECT_TRUE(found);
  all.insert(1010);
  EXPECT_EQ(all, HandheldIds());
}

// A deletion made on the handheld stays in "ppcdeleted" until the saved index no longer holds
// the article: when the index cannot be saved, the next run applies it again to the article the
// old index brings back, and only then does its id leave the list.
TEST_F(DeviceSyncE2eTest, AHandheldDeletionIsKeptUntilTheIndexIsSaved) {
  cv::test::WriteArticles(Articles(), 6, 100, kBase);
  Handheld handheld(HandheldRoot(), Socket());
  ASSERT_TRUE(handheld.Ready());
  std::string out;
  ASSERT_EQ(0, Sync(&out)) << out;
  {
    cv::handheld::CDeviceStoreWriter writer{cv::handheld::DeviceRoot(HandheldRoot())};
    ASSERT_EQ(0, writer.Open(u"CvData"));
    std::vector<uint32_t> gone{103};
    ASSERT_EQ(0, writer.DeleteArticles(gone));
  }
  {
    cv::test::StoreProbe probe(Data() / db::kVolumeFile);
    ASSERT_NE(0u, probe.Add(db::kDeletedDB, {cv::cedb::PropVal::Number(db::kDeletedArticleId, 103)}));
  }
  const fs::path index = Articles() / kIndexFileName;
  const std::string saved = ReadAll(index);
  auto run = [&](bool indexBlocked) {
    CArticleStore store;
    store.SetArticlesFolder(Articles());
    store.LoadIndex(index);
    if (indexBlocked) {  // a folder takes the index's name: the index cannot be replaced
      fs::remove(index);
      fs::create_directory(index);
    }
    store.SetTransferSettings(PalmTransferSettings{}, cv::devxfer::LoadPpcTransferSettings());
    cv::devxfer::DeviceSyncContext context;
    context.engine.socketPath = Socket().string();
    EXPECT_EQ(1, cv::devxfer::CPocketPCSync(store).SyncWithPPC(context));
  };
  // The index cannot be saved: the article goes from the store and its file goes, but its id stays.
  run(true);
  EXPECT_EQ(std::string("\x67\0\0\0", 4), ReadAll(Articles() / "ppcdeleted"));
  EXPECT_NE(std::string::npos, ReadAll(Articles() / "logs" / "CvSyncLog.txt").find("index not saved"));
  // The desktop stopped there: its old index holds the article again, without its file.
  fs::remove(index);
  cv::test::WriteAll(index, saved);
  bool found = false;
  Desktop(103, &found);
  ASSERT_TRUE(found);
  run(false);
  Desktop(103, &found);
  EXPECT_FALSE(found);
  EXPECT_EQ("", ReadAll(Articles() / "ppcdeleted"));
  EXPECT_EQ(0u, HandheldIds().count(103));
  EXPECT_EQ(5u, HandheldIds().size());
}

// The selection on a real handheld: the count limit counts what the handheld holds, the date
// range, requests that win over both, and the error source that never goes.
TEST_F(DeviceSyncE2eTest, SelectionKeepsTheUsersLimitsAndRequests) {
  cv::test::WriteArticles(Articles(), 10, 100, kBase, 8, 86400);  // ids 100..109, one a day
  Handheld handheld(HandheldRoot(), Socket());
  ASSERT_TRUE(handheld.Ready());
  std::string out;
  ASSERT_EQ(0, cv::test::RunCvxfer({"install", Articles().string(), "--socket", Socket().string()},
                                   roots_.Dir() / "install.out", &out));
  // Each step starts from the stored index, as the program does after a restart.
  std::unique_ptr<CArticleStore> store;
  auto fresh = [&] {
    store = std::make_unique<CArticleStore>();
    store->SetArticlesFolder(Articles());
    store->LoadIndex(Articles() / kIndexFileName);
    store->SetClock([] { return kBase + 3600; });
    auto lock = store->Lock();
    store->GetAllArticles().GetAt(store->FindArticleById(101))->source = "Corvane Error";
  };
  cv::devxfer::DeviceSyncContext context;
  context.engine.socketPath = Socket().string();
  auto run = [&](DWORD count, DWORD range) {
    store->SetTransferSettings(PalmTransferSettings{}, PpcTransferSettings{0, 1, count, range});
    EXPECT_EQ(1, cv::devxfer::CPocketPCSync(*store).SyncWithPPC(context));
    return HandheldIds();
  };
  auto ids = [](std::initializer_list<uint32_t> l) { return std::set<uint32_t>(l); };
  fresh();
  EXPECT_EQ(ids({100, 102, 103}), run(3, 0));
  // Ten allowed, three there: the walk stops once ten are on the handheld or queued.
  EXPECT_EQ(ids({100, 102, 103, 104, 105, 106, 107, 108, 109}), run(10, 0));
  {
    auto lock = store->Lock();
    for (uint32_t id : {104u, 105u, 106u, 107u, 108u, 109u})
      store->RemoveArticle(store->GetAllArticles().GetAt(store->FindArticleById(id)));
  }
  EXPECT_EQ(ids({100, 102, 103}), run(10, 0));
  fresh();  // 104..109 back on the desktop
  // A week: six days back is in, seven is out; with "all articles" the range does not count.
  EXPECT_EQ(ids({100, 102, 103, 104, 105, 106}), run(100, 7));
  // Requested articles go whatever the range, once, and the error source never.
  {
    auto lock = store->Lock();
    for (uint32_t id : {109u, 109u, 101u, 100u}) {
      BOOL found = FALSE;
      int row = store->FindViewIndex(store->GetAllArticles().GetAt(store->FindArticleById(id))->fileName, &found);
      ASSERT_TRUE(found);
      store->RequestForDevice(row);
    }
  }
  EXPECT_EQ(ids({100, 102, 103, 104, 105, 106, 109}), run(100, 1));
  EXPECT_TRUE(store->GetDeviceRequests().IsEmpty());
  EXPECT_EQ(ids({100, 102, 103, 104, 105, 106, 107, 108, 109}), run(0, 1));
}

TEST_F(DeviceSyncE2eTest, EachProcessorFamilyGetsItsPackageAndAnUnknownOneNothing) {
  cv::test::WriteArticles(Articles(), 1, 1, kBase);
  struct Case {
    const char* processor;
    int status;
    const char* result;
  } cases[] = {{"10004", 0, "RESULT 0"}, {"4000", 0, "RESULT 0"}, {"10005", 1, "RESULT 3"}};  // no SH4 package
  for (const Case& c : cases) {
    SCOPED_TRACE(c.processor);
    fs::remove_all(HandheldRoot());
    fs::create_directories(HandheldRoot());
    Handheld handheld(HandheldRoot(), Socket(), {"--processor", c.processor});
    ASSERT_TRUE(handheld.Ready());
    std::string out;
    EXPECT_EQ(c.status, cv::test::RunCvxfer({"install", Articles().string(), "--socket", Socket().string()},
                                            roots_.Dir() / "install.out", &out));
    EXPECT_NE(std::string::npos, out.find(c.result)) << out;
    EXPECT_EQ(c.status == 0, fs::exists(HandheldRoot() / "Windows" / "libCorvaneSync.so"));
    EXPECT_EQ(c.status == 0, fs::exists(HandheldRoot() / "Windows" / "CVInstall.dll"));
  }
}

// A handheld that freezes or dies while the articles go over: the run ends as a failure, told
// to the window, with the user's request and the last-sync time kept for the next run.
TEST_F(DeviceSyncE2eTest, AHandheldThatStopsAnsweringEndsTheRunAsAFailureAndLosesNothing) {
  cv::test::WriteArticles(Articles(), 40, 2000, kBase, 400);
  for (int signal : {SIGSTOP, SIGKILL}) {
    SCOPED_TRACE(signal == SIGSTOP ? "frozen" : "killed");
    fs::remove_all(HandheldRoot());
    fs::remove(Articles() / "logs" / "CvSyncLog.txt");
    Handheld handheld(HandheldRoot(), Socket());
    ASSERT_TRUE(handheld.Ready());
    std::string out;
    ASSERT_EQ(0, cv::test::RunCvxfer({"install", Articles().string(), "--socket", Socket().string()},
                                     roots_.Dir() / "install.out", &out))
        << out;

    CArticleStore store;
    store.SetArticlesFolder(Articles());
    store.LoadIndex(Articles() / kIndexFileName);
    store.SetTransferSettings(PalmTransferSettings{}, cv::devxfer::LoadPpcTransferSettings());
    cv::devxfer::DeviceSyncContext context;
    context.engine.socketPath = Socket().string();
    context.engine.callTimeout = std::chrono::milliseconds(1000);
    bool stopped = false;
    // The handheld stops once the articles start to go over.
    context.echo = [&](const std::string& line) {
      if (!stopped && line.rfind(" ID - ", 0) == 0) {
        stopped = true;
        ::kill(handheld.Pid(), signal);
      }
    };
    // The user asked for an article; the last sync was long ago.
    store.RequestForDevice(0);
    ASSERT_EQ(1, store.GetDeviceRequests().GetSize());
    store.SetLastDeviceUpdateTime(12345);
    std::vector<cv::UINT> posted;
    context.post = [&](cv::UINT msg, cv::WPARAM, cv::LPARAM) { posted.push_back(msg); };
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(cv::devxfer::kSyncFailed, cv::devxfer::CPocketPCSync(store).SyncWithPPC(context));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
    ::kill(handheld.Pid(), SIGCONT);
    EXPECT_TRUE(stopped);
    EXPECT_EQ(1, store.GetDeviceRequests().GetSize());
    EXPECT_EQ(12345, store.GetLastDeviceUpdateTime());
    EXPECT_EQ(std::vector<cv::UINT>{cv::devxfer::WM_DEVICE_SYNC_FAILED}, posted);
    const std::string log = ReadAll(Articles() / "logs" / "CvSyncLog.txt");
    EXPECT_NE(std::string::npos, log.find("cvSyncEngine.SyncArticle failed")) << log;
    EXPECT_NE(std::string::npos, log.find("Sync failed: ")) << log;
    EXPECT_EQ(40, store.GetArticleCount());
    EXPECT_FALSE(context.syncActive);
    ASSERT_TRUE(store.SaveIndex(Articles() / kIndexFileName));
    bool found = false;
    Desktop(2039, &found);
    EXPECT_TRUE(found);
  }
}

// The program ending sets the stop flag: a run on a frozen handheld ends at once instead of
// waiting out its time limits, so the shut-down's bounded wait for the thread always suffices.
TEST_F(DeviceSyncE2eTest, AStopEndsARunOnAFrozenHandheldWithoutWaitingOutItsLimits) {
  cv::test::WriteArticles(Articles(), 20, 3000, kBase, 400);
  Handheld handheld(HandheldRoot(), Socket());
  ASSERT_TRUE(handheld.Ready());
  std::string out;
  ASSERT_EQ(0, cv::test::RunCvxfer({"install", Articles().string(), "--socket", Socket().string()},
                                   roots_.Dir() / "install.out", &out))
      << out;
  CArticleStore store;
  store.SetArticlesFolder(Articles());
  store.LoadIndex(Articles() / kIndexFileName);
  store.SetTransferSettings(PalmTransferSettings{}, cv::devxfer::LoadPpcTransferSettings());
  std::atomic<bool> stop{false};
  cv::devxfer::DeviceSyncContext context;
  context.engine.socketPath = Socket().string();
  context.engine.callTimeout = std::chrono::milliseconds(60000);
  context.engine.stop = &stop;
  std::thread stopper;
  context.echo = [&](const std::string& line) {
    if (!stopper.joinable() && line.rfind(" ID - ", 0) == 0) {
      ::kill(handheld.Pid(), SIGSTOP);
      // The stop is asked once the handheld has stopped answering: a short poll for that state.
      stopper = std::thread([&] {
        const std::string stat = "/proc/" + std::to_string(handheld.Pid()) + "/stat";
        const auto stopped = [&] {
          const std::string text = ReadAll(stat);
          const size_t paren = text.rfind(')');
          return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'T';
        };
        cv::test::PollUntil(stopped);
        stop = true;
      });
    }
  };
  std::vector<cv::UINT> posted;
  context.post = [&](cv::UINT msg, cv::WPARAM, cv::LPARAM) { posted.push_back(msg); };
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(cv::devxfer::kSyncFailed, cv::devxfer::CPocketPCSync(store).SyncWithPPC(context));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  // The program is ending: no message for a window that is closing, and no new sync time.
  EXPECT_TRUE(posted.empty()) << posted.size();
  ASSERT_TRUE(stopper.joinable());
  stopper.join();
  ::kill(handheld.Pid(), SIGCONT);
  EXPECT_EQ(20, store.GetArticleCount());
  EXPECT_FALSE(context.syncActive);
}

// One article with a 17 KB line of picture tags that never close took the rewrite over a minute,
// the stream gave up, and no article reached the handheld, at every sync.
TEST_F(DeviceSyncE2eTest, ALongLineOfUnclosedPictureTagsGoesWithTheOtherArticles) {
  cv::test::WriteArticles(Articles(), 3, 700, kBase);
  std::string line;
  while (line.size() < 17 * 1024) line += "<img src=\"\\a\"";
  const fs::path article = fs::directory_iterator(Articles() / "aml")->path();
  cv::test::WriteAll(article, ReadAll(article) + line + "\r\n");
  Handheld handheld(HandheldRoot(), Socket());
  ASSERT_TRUE(handheld.Ready());
  std::string out;
  ASSERT_EQ(0, Sync(&out)) << out;
  EXPECT_NE(std::string::npos, out.find("RESULT 1")) << out;
  EXPECT_EQ((std::set<uint32_t>{700, 701, 702}), HandheldIds());
}

// A run that reached the handheld but did not bring it up to date says so: RESULT 2 and exit 3,
// the window's message, and the last-sync time left as it was; the next good run sets it.
TEST_F(DeviceSyncE2eTest, AFailedSyncIsReportedAsAFailureAndKeepsTheLastSyncTime) {
  cv::test::WriteArticles(Articles(), 6, 2000, kBase);
  struct Case {
    const char* what;
    bool cardAsked;
    bool tooBig;
  } cases[] = {{"the card asked for is not in the handheld", true, false},
               {"an article the handheld cannot take ends the stream", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(HandheldRoot());
    CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("updateppctime", 12345);
    if (c.tooBig) {
      // Over the handheld's 16 MiB body limit, as the newest article.
      cv::test::WriteArticles(Articles(), 1, 2100, kBase + 3600);
      for (const fs::directory_entry& e : fs::directory_iterator(Articles() / "aml"))
        if (ReadAll(e.path()).find("Article 2100") != std::string::npos) {
          cv::test::WriteAll(e.path(), ReadAll(e.path()) + std::string(17 << 20, 'x') + "\r\n");
          break;
        }
    }
    Handheld handheld(HandheldRoot(), Socket());
    ASSERT_TRUE(handheld.Ready());
    std::string out;
    ASSERT_EQ(0, cv::test::RunCvxfer({"install", Articles().string(), "--socket", Socket().string()},
                                     roots_.Dir() / "install.out", &out))
        << out;
    if (c.cardAsked) {
      cv::devxfer::SyncEngineOptions options;
      options.socketPath = Socket().string();
      cv::devxfer::CCvSyncEngine engine(options);
      BOOL connected = FALSE;
      engine.InitiateSession(&connected);
      ASSERT_TRUE(connected);
      ASSERT_EQ(0u, engine.WriteRegDWORD(u"OnCard", 1));
    }
    EXPECT_EQ(3, Sync(&out)) << out;
    EXPECT_NE(std::string::npos, out.find("RESULT 2")) << out;
    EXPECT_NE(std::string::npos, out.find("Sync failed: ")) << out;
    EXPECT_NE(std::string::npos, out.find("MESSAGE sync failed")) << out;
    EXPECT_EQ(std::string::npos, out.find("MESSAGE tooltip")) << out;
    EXPECT_EQ(12345u, CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadDWord("updateppctime", 0));
  }
  // A handheld that takes everything: the sync is done and its time kept.
  {
    CArticleStore store;
    store.SetArticlesFolder(Articles());
    store.LoadIndex(Articles() / kIndexFileName);
    ASSERT_EQ(1, store.DeleteArticleById(2100));
    ASSERT_TRUE(store.SaveIndex(Articles() / kIndexFileName));
  }
  fs::remove_all(HandheldRoot());
  Handheld handheld(HandheldRoot(), Socket());
  ASSERT_TRUE(handheld.Ready());
  std::string out;
  ASSERT_EQ(0, Sync(&out)) << out;
  EXPECT_NE(std::string::npos, out.find("RESULT 1")) << out;
  EXPECT_NE(std::string::npos, out.find("MESSAGE tooltip")) << out;
  EXPECT_NE(12345u, CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadDWord("updateppctime", 0));
  EXPECT_EQ(6u, HandheldIds().size());
}

// A handheld that keeps its articles on a card: the first sync installs the package and then
// finds the card, and a card named outside the 8-bit code page is reached by its own name.
TEST_F(DeviceSyncE2eTest, TheFirstSyncStoresOnTheCardWhateverItsName) {
  cv::test::WriteArticles(Articles(), 3, 800, kBase);
  for (const char* card : {"Storage Card", "\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0", "\xE3\x82\xAB\xE3\x83\xBC\xE3\x83\x89"}) {
    SCOPED_TRACE(card);
    fs::remove_all(HandheldRoot());
    Handheld handheld(HandheldRoot(), Socket(), {"--card", card});
    ASSERT_TRUE(handheld.Ready());
    {
      cv::devxfer::SyncEngineOptions options;
      options.socketPath = Socket().string();
      cv::devxfer::CCvSyncEngine engine(options);
      BOOL connected = FALSE;
      engine.InitiateSession(&connected);
      ASSERT_TRUE(connected);
      ASSERT_EQ(0u, engine.WriteRegDWORD(u"OnCard", 1));
    }
    std::string out;
    ASSERT_EQ(0, Sync(&out)) << out;
    EXPECT_NE(std::string::npos, out.find("InstallDeviceCab returned 0")) << out;
    EXPECT_NE(std::string::npos, out.find("RESULT 1")) << out;
    EXPECT_EQ((std::set<uint32_t>{800, 801, 802}), HandheldIds(HandheldRoot() / card / "CvData"));
    EXPECT_FALSE(fs::exists(Data()));
  }
}

// A relative articles folder is made absolute once by cvxfer: the pictures, found through it,
// all go with their articles.
TEST_F(DeviceSyncE2eTest, ARelativeArticlesFolderSendsEveryPicture) {
  cv::test::WriteArticles(Articles(), 4, 900, kBase, 24, 3600, 2);
  Handheld handheld(HandheldRoot(), Socket());
  ASSERT_TRUE(handheld.Ready());
  std::string out;
  const fs::path relative = fs::relative(Articles(), fs::current_path());
  ASSERT_TRUE(relative.is_relative());
  ASSERT_EQ(0, cv::test::RunCvxfer({"sync", relative.string(), "--socket", Socket().string()},
                                   roots_.Dir() / "cvxfer.out", &out))
      << out;
  for (uint32_t id = 900; id < 904; ++id)
    for (const char* index : {"_0", "_1"})
      EXPECT_TRUE(fs::is_regular_file(Data() / "Images" / (cv::test::Hex(id) + index))) << id << index << out;
}

TEST_F(DeviceSyncE2eTest, NoHandheldMeansResultZeroAndTheTraceInTheLog) {
  cv::test::WriteArticles(Articles(), 1, 1, kBase);
  std::string out;
  EXPECT_EQ(1, Sync(&out));
  EXPECT_NE(std::string::npos, out.find("Initiate session fail return")) << out;
  EXPECT_NE(std::string::npos, out.find("RESULT 0")) << out;
  EXPECT_NE(std::string::npos, ReadAll(Articles() / "logs" / "CvSyncLog.txt").find("Exitting from ConnectWithPPC."));
}

using cv::test::PollUntil;

class Owner : public cv::MessageTarget {
 public:
  cv::LRESULT OnMessage(cv::UINT msg, cv::WPARAM w, cv::LPARAM) override {
    if (msg == cv::devxfer::WM_DEVICE_CONNECTION) codes.push_back(int(w));
    return 0;
  }
  std::vector<int> codes;
};

TEST(DeviceConnectionWatcherTest, AHostComingAndGoingIsPostedToTheOwner) {
  cv::SetMainThread();
  cv::test::TempDir dir;
  Owner owner, first;
  cv::devxfer::CDeviceConnectionWatcher watcher((dir.Path() / "hh.sock").string());
  ASSERT_TRUE(watcher.Start(&first));
  ASSERT_TRUE(watcher.Start(&owner));  // replaces the first watch
  auto pumpUntil = [&](size_t n) {
    return PollUntil([&] {
      cv::PumpWaitingMessages();
      return owner.codes.size() >= n;
    });
  };
  {
    cv::test::Handheld handheld(dir.Path() / "hh", dir.Path() / "hh.sock");
    ASSERT_TRUE(handheld.Ready());
    ASSERT_TRUE(pumpUntil(1));
  }
  ASSERT_TRUE(pumpUntil(2));
  watcher.Stop();
  cv::PumpWaitingMessages();
  EXPECT_EQ((std::vector<int>{1, 3}), owner.codes);
  EXPECT_TRUE(first.codes.empty());
}

}  // namespace
