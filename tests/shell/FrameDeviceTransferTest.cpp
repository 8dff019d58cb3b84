// The main frame with its device transfer plugged in: a handheld host that comes up is seen by
// the connection watcher, the frame wakes its device-sync thread, and the run puts the desktop's
// articles on the handheld; a disconnect wakes nothing; the frame's end stops everything.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include <sqlite3.h>

#include "devxfer/palm/PalmDataStore.h"
#include "handheld/sync/ArticleDbFormat.h"
#include "platform/RegistryKey.h"
#include "platform/msgloop.h"
#include "platform/pagehost/FakePageHost.h"
#include "shell/desktop/DeviceTransferService.h"
#include "shell/view/FrameMessages.h"
#include "shell/frame/MainFrame.h"
#include "shell/services/ProgramState.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/handheld/StoreProbe.h"

using cv::store::CArticleStore;
using cv::store::kIndexFileName;
using cv::store::kSettingsKeyPath;
using cv::update::IPalmDeletions;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
namespace db = cv::handheld::db;

// Runs the frame's message loop until done() or the limit.
template <typename Done>
bool PumpUntil(Done done, std::chrono::seconds limit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    cv::PumpWaitingMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::set<uint32_t> HandheldIds(const fs::path& data) {
  std::set<uint32_t> ids;
  if (!fs::exists(data / db::kVolumeFile)) return ids;
  cv::test::StoreProbe probe(data / db::kVolumeFile);
  if (!probe.Ok()) return ids;
  for (const auto& r : probe.Records(db::kCVDb)) ids.insert(r.Num(db::kArticleId));
  return ids;
}

TEST(FrameDeviceTransfer, AConnectingHandheldIsSynchronisedThroughTheFramesDeviceSyncThread) {
  cv::SetMainThread();
  Program().Reset();
  cv::test::TempRoots roots;
  const fs::path articles = roots.Home() / "articles";
  const std::time_t now = std::time(nullptr);
  cv::test::WriteArticles(articles, 6, 3000, now - 600);
  {
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    settings.WriteDWord("ppcArticleCount", 0);
    settings.WriteDWord("ppcSyncImages", 1);
    // A known version: no update at once and no first-run steps.
    settings.WriteDWord("SavedVersionMajor", kSettingsVersionMajor);
    settings.WriteDWord("SavedVersionMinor", kSettingsVersionMinor);
  }
  const fs::path handheldRoot = roots.Dir() / "hh", socket = roots.Dir() / "hh.sock";
  fs::create_directories(handheldRoot);

  pagehost::FakePageHost host;
  FrameServices services = FrameServices::Absent();
  services.deviceTransfer = MakeDeviceTransfer({socket.string(), cv::test::BinDir(), nullptr});
  std::set<uint32_t> expected;
  for (uint32_t id = 3000; id < 3006; ++id) expected.insert(id);
  {
    CMainFrame frame(&host, nullptr, services);
    ASSERT_EQ(frame.OnCreate(), 0);  // starts the watcher, which gives the frame its handling
    frame.ContinueStartup();         // starts the device-sync thread, which waits for a wake-up
    ASSERT_TRUE(frame.DeviceSync().IsStarted());

    // Nothing runs before a handheld connects.
    cv::PumpWaitingMessages();
    EXPECT_FALSE(fs::exists(articles / "logs" / "CvSyncLog.txt"));

    {
      cv::test::Handheld handheld(handheldRoot, socket);
      ASSERT_TRUE(handheld.Ready());
      ASSERT_TRUE(PumpUntil([&] { return HandheldIds(handheldRoot / "CvData") == expected; }))
          << cv::test::ReadAll(articles / "logs" / "CvSyncLog.txt");
      ASSERT_TRUE(PumpUntil([&] { return !frame.DeviceSync().IsBusy(); }));
      EXPECT_FALSE(services.deviceTransfer->IsConnectionOpen());  // the run is over
      // The package went over in the same run, and the run wrote its log.
      EXPECT_TRUE(fs::exists(handheldRoot / "Windows"));
      EXPECT_NE(cv::test::ReadAll(articles / "logs" / "CvSyncLog.txt").find(" - SyncWithPPC start\r\n"),
                std::string::npos);
    }
    // The host went away: the disconnect reaches the frame and wakes nothing.
    const std::string logBefore = cv::test::ReadAll(articles / "logs" / "CvSyncLog.txt");
    const auto quiet = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    PumpUntil([&] { return std::chrono::steady_clock::now() > quiet; });
    EXPECT_FALSE(frame.DeviceSync().IsBusy());
    EXPECT_EQ(cv::test::ReadAll(articles / "logs" / "CvSyncLog.txt"), logBefore);
  }
  // The frame's end stopped its device-sync thread.
  Program().Reset();
}

TEST(FrameDeviceTransfer, OnlyAConnectNoticeWakesTheDeviceSyncThread) {
  cv::SetMainThread();
  Program().Reset();
  cv::test::TempRoots roots;
  pagehost::FakePageHost host;
  FrameServices services = FrameServices::Absent();
  struct CountingTransfer : IDeviceTransfer {
    std::atomic<int> runs{0};
    bool StartConnectionWatcher(MessageTarget*) override { return true; }
    void RunDeviceSync(CArticleStore&, const std::atomic<bool>&) override { ++runs; }
    bool IsConnectionOpen() override { return false; }
    bool PalmInit() override { return false; }
    void InstallPalmClient(MessageTarget*, BOOL) override {}
    void ConfigurePalm() override {}
    IPalmDeletions* PalmDeletions() override { return absent->PalmDeletions(); }
    std::shared_ptr<IDeviceTransfer> absent = AbsentDeviceTransfer();
  };
  auto transfer = std::make_shared<CountingTransfer>();
  services.deviceTransfer = transfer;
  {
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    settings.WriteDWord("SavedVersionMajor", kSettingsVersionMajor);
    settings.WriteDWord("SavedVersionMinor", kSettingsVersionMinor);
  }
  {
    CMainFrame frame(&host, nullptr, services);
    RegisterDeviceTransferHandlers(frame);
    ASSERT_EQ(frame.OnCreate(), 0);
    frame.ContinueStartup();
    for (WPARAM code : {0, 2, 3, 8}) EXPECT_EQ(cv::SendMessage(&frame, devxfer::WM_DEVICE_CONNECTION, code, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(transfer->runs.load(), 0);
    EXPECT_EQ(cv::SendMessage(&frame, devxfer::WM_DEVICE_CONNECTION, 1, 0), 0);
    EXPECT_TRUE(PumpUntil([&] { return transfer->runs.load() == 1; }, std::chrono::seconds(10)));
  }
  Program().Reset();
}

// The news update's Palm step through the frame's device transfer: articles deleted on the Palm
// come back as the desktop ids of the articles with those file names, once; the rows are marked
// applied only when the update closes the step.
TEST(FrameDeviceTransfer, PalmDeletionsAreTheDesktopIdsOfTheDeletedFilesOnce) {
  cv::test::TempRoots roots;
  const fs::path articles = roots.Home() / "articles";
  cv::test::WriteArticles(articles, 4, 500, std::time(nullptr) - 600);
  CArticleStore store;
  store.SetArticlesFolder(articles);
  store.LoadIndex(articles / kIndexFileName);
  std::string gone;  // on the Palm, but no longer on the desktop
  {
    auto lock = store.Lock();
    cv::devxfer::CPalmDataStore palm(articles);
    for (uint32_t id : {500u, 501u, 502u, 503u})
      ASSERT_TRUE(palm.AddArticle(store.GetAllArticles().GetAt(store.FindArticleById(id)), 10, FALSE));
    gone = store.GetAllArticles().GetAt(store.FindArticleById(503))->fileName;
    ASSERT_TRUE(store.RemoveArticle(store.GetAllArticles().GetAt(store.FindArticleById(503))));
  }
  auto fileOf = [&](uint32_t id) {
    auto lock = store.Lock();
    return store.GetAllArticles().GetAt(store.FindArticleById(id))->fileName.str();
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((cv::devxfer::DefaultPalmFolder() / "test.db").c_str(), &db), SQLITE_OK);
  for (const std::string& name : {fileOf(501), fileOf(502), gone}) {
    char* sql = sqlite3_mprintf("update tbl_palmData set dwRecordID = 9, deletedPalm = 1 where fileName = '%q'",
                                name.c_str());
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
  }
  sqlite3_close(db);

  auto transfer = MakeDeviceTransfer({"unused.sock", cv::test::BinDir(), [&] { return &store; }});
  IPalmDeletions* deletions = transfer->PalmDeletions();
  ASSERT_NE(deletions, nullptr);
  std::vector<uint32_t> ids = deletions->OpenAndTakeDeleted(articles);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<uint32_t>{501, 502}));
  deletions->Close();
  EXPECT_TRUE(deletions->OpenAndTakeDeleted(articles).empty());  // applied once
  deletions->Close();

  // Without a store given, the watching frame's store is used; before a frame watches there is
  // nothing to map the files to, and nothing is taken.
  {
    sqlite3* again = nullptr;
    ASSERT_EQ(sqlite3_open((cv::devxfer::DefaultPalmFolder() / "test.db").c_str(), &again), SQLITE_OK);
    char* sql = sqlite3_mprintf("update tbl_palmData set dwRecordID = 9, deletedPalm = 1 where fileName = '%q'",
                                fileOf(500).c_str());
    sqlite3_exec(again, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    sqlite3_close(again);
  }
  cv::SetMainThread();
  Program().Reset();
  auto viaFrame = MakeDeviceTransfer({(roots.Dir() / "none.sock").string(), cv::test::BinDir(), nullptr});
  EXPECT_TRUE(viaFrame->PalmDeletions()->OpenAndTakeDeleted(articles).empty());
  viaFrame->PalmDeletions()->Close();
  pagehost::FakePageHost host;
  FrameServices services = FrameServices::Absent();
  services.deviceTransfer = viaFrame;
  {
    CMainFrame frame(&host, nullptr, services);
    ASSERT_EQ(frame.OnCreate(), 0);
    EXPECT_EQ(viaFrame->PalmDeletions()->OpenAndTakeDeleted(articles), (std::vector<uint32_t>{500}));
    viaFrame->PalmDeletions()->Close();
  }
  Program().Reset();
}

}  // namespace
}  // namespace cv::shell
