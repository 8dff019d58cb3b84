// The desktop program itself with a handheld: CVNewUI runs on a folder of 30 articles, a cvdevice
// started on an empty folder connects and gets the newest articles with their pictures, logos and
// icons (and the handheld package); its user reads two and deletes one, and when it connects again
// the program applies both, and sends the next article in place of the deleted one.
#include <gtest/gtest.h>

#include <glib.h>

#include <chrono>
#include <set>
#include <thread>

#include "handheld/sync/ArticleDbFormat.h"
#include "handheld/sync/DeviceStoreWriter.h"
#include "platform/RegistryKey.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/support/PollWait.h"
#include "tests/handheld/StoreProbe.h"
#include "tests/shell/PipeReader.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::kIndexFileName;
using cv::store::kSettingsKeyPath;

namespace {

namespace fs = std::filesystem;
namespace db = cv::handheld::db;
using cv::test::Hex;
using cv::test::ReadAll;

using cv::test::PollUntil;

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class ProgramDeviceSync : public ::testing::Test {
 protected:
  void SetUp() override {
    if (cv::test::BinDir().empty()) GTEST_SKIP() << "run through ctest, which says where the program is";
    setenv("XDG_RUNTIME_DIR", runtime_.Path().c_str(), 1);
    setenv("XDG_CACHE_HOME", (runtime_.Path() / "cache").c_str(), 1);
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    key.WriteDWord("AutoUpdate", 0);
    key.WriteDWord("purgeVal", 0);
    key.WriteDWord("SavedVersionMajor", 1);
    key.WriteDWord("SavedVersionMinor", 26);
    key.WriteDWord("WinStart", 0);
    key.WriteDWord("ppcArticleCount", 10);
    key.WriteDWord("ppcSyncRange", 0);
    key.WriteDWord("ppcSyncImages", 1);
    key.WriteString("HandheldSocket", Socket().string());
  }
  void TearDown() override {
    if (pid_ > 0) Terminate();
    unsetenv("XDG_RUNTIME_DIR");
  }

  fs::path Articles() const { return roots_.Home() / "articles"; }
  fs::path HandheldRoot() const { return roots_.Dir() / "hh"; }
  fs::path Socket() const { return roots_.Dir() / "hh.sock"; }
  fs::path Data() const { return HandheldRoot() / "CvData"; }
  std::string SyncLog() const { return ReadAll(Articles() / "logs" / "CvSyncLog.txt"); }

  std::set<uint32_t> HandheldIds() const {
    std::set<uint32_t> ids;
    if (!fs::exists(Data() / db::kVolumeFile)) return ids;
    cv::test::StoreProbe probe(Data() / db::kVolumeFile);
    if (!probe.Ok()) return ids;
    for (const auto& r : probe.Records(db::kCVDb)) ids.insert(r.Num(db::kArticleId));
    return ids;
  }

  bool StartProgram() {
    const std::string program = (cv::test::BinDir() / "CVNewUI").string();
    std::vector<gchar*> argv{const_cast<gchar*>(program.c_str()), const_cast<gchar*>("-nologo"), nullptr};
    int err = -1;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid_,
                                  nullptr, nullptr, &err, nullptr))
      return false;
    log_ = std::make_unique<cv::test::PipeReader>(err);
    return true;
  }
  int Terminate() {
    kill(pid_, SIGTERM);
    int status = -1;
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void Screenshot(const std::string& name) {
    if (const char* dir = std::getenv("CORVANE_SCREENSHOTS"))
      std::system(("import -window root '" + (fs::path(dir) / name).string() + "'").c_str());
  }

  cv::test::TempRoots roots_;
  cv::test::TempDir runtime_;
  GPid pid_ = 0;
  std::unique_ptr<cv::test::PipeReader> log_;
};

TEST_F(ProgramDeviceSync, AConnectingHandheldGetsTheNewestArticlesAndItsChangesComeBack) {
  // 30 articles an hour apart, the newest (5000) a minute old.
  cv::test::WriteArticles(Articles(), 30, 5000, std::time(nullptr) - 60);
  ASSERT_TRUE(StartProgram());
  ASSERT_TRUE(log_->WaitFor("FRAME page set up")) << log_->All();
  ASSERT_NE(log_->All().find("FRAME index 30"), std::string::npos) << log_->All();
  EXPECT_FALSE(fs::exists(Articles() / "logs" / "CvSyncLog.txt")) << "no run before a handheld connects";

  std::set<uint32_t> newest;
  for (uint32_t id = 5000; id < 5010; ++id) newest.insert(id);
  {
    cv::test::Handheld handheld(HandheldRoot(), Socket());
    ASSERT_TRUE(handheld.Ready());
    // A run has ended and the handheld holds what it was to get. Not "one run": a busy machine
    // can make the watcher's greeting time out, and its reconnection starts a second run (which
    // finds nothing to send) that may end before the count of runs was ever seen at one.
    ASSERT_TRUE(PollUntil([&] { return Count(SyncLog(), " - bytes sent - ") >= 1 && HandheldIds() == newest; }))
        << "sync log:\n" << SyncLog() << "program:\n" << log_->All();
    Screenshot("program-handheld-synchronised.png");
  }
  // The package went over first: the library and the reader lie where the installer puts them.
  EXPECT_TRUE(fs::is_regular_file(HandheldRoot() / "Windows" / "libCorvaneSync.so")) << SyncLog();
  const std::string log = SyncLog();
  EXPECT_NE(log.find(" - InstallDeviceCab returned 0\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" - sync article count = 30\r\n"), std::string::npos) << log;
  // Pictures, logos and icons of the articles went with them.
  EXPECT_TRUE(fs::is_regular_file(Data() / "Images" / (Hex(5000) + "_0")));
  for (const char* source : {"Src0", "Src1", "Src2"}) {
    EXPECT_EQ(ReadAll(Articles() / "logos" / source), ReadAll(Data() / "Logos" / (std::string(source) + ".logo")));
    EXPECT_TRUE(fs::is_regular_file(Data() / "Icons" / (std::string(source) + "loz.bmp")));
  }

  // Away from the desktop, the handheld's user reads two articles and deletes one.
  const uint32_t readAt = uint32_t(std::time(nullptr));
  {
    cv::handheld::CDeviceStoreWriter writer{cv::handheld::DeviceRoot(HandheldRoot())};
    ASSERT_EQ(0, writer.Open(u"CvData"));
    ASSERT_TRUE(writer.ApplyReadFlags({{5001, readAt, 1}, {5002, readAt, 1}}));
    std::vector<uint32_t> gone{5003};
    ASSERT_EQ(0, writer.DeleteArticles(gone));
  }
  {
    cv::test::StoreProbe probe(Data() / db::kVolumeFile);
    ASSERT_NE(0u, probe.Add(db::kDeletedDB, {cv::cedb::PropVal::Number(db::kDeletedArticleId, 5003)}));
  }
  {
    const size_t runs = Count(SyncLog(), " - bytes sent - ");
    // Ten again: the next newest article takes the deleted one's place.
    std::set<uint32_t> expected = newest;
    expected.erase(5003);
    expected.insert(5010);
    cv::test::Handheld handheld(HandheldRoot(), Socket());
    ASSERT_TRUE(handheld.Ready());
    ASSERT_TRUE(PollUntil([&] { return Count(SyncLog(), " - bytes sent - ") > runs && HandheldIds() == expected; }))
        << "sync log:\n" << SyncLog() << "program:\n" << log_->All();
    EXPECT_NE(SyncLog().find(" - deleted size - 1\r\n"), std::string::npos) << SyncLog();
  }

  // The program saves what the handheld changed when it ends.
  ASSERT_EQ(Terminate(), 0);
  CArticleStore store;
  store.SetArticlesFolder(Articles());
  std::string error;
  store.LoadIndex(Articles() / kIndexFileName, &error);
  ASSERT_TRUE(error.empty()) << error;
  auto lock = store.Lock();
  EXPECT_LT(store.FindArticleById(5003), 0) << "deleted on the handheld";
  EXPECT_FALSE(fs::exists(Articles() / "ppcdeleted") && !ReadAll(Articles() / "ppcdeleted").empty())
      << "applied once";
  for (uint32_t id : {5001u, 5002u}) {
    const CArticleRecord* r = store.GetAllArticles().GetAt(store.FindArticleById(id));
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(r->IsRead()) << id;
    EXPECT_EQ(r->lastViewed, readAt) << id;
  }
  EXPECT_FALSE(store.GetAllArticles().GetAt(store.FindArticleById(5004))->IsRead());
}

}  // namespace
