// Kill trials of a real synchronisation: cvxfer killed at random moments against a real cvdevice, run again, and
// what was lost counted (deletions made on the handheld; articles and their pictures on the handheld).
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <set>
#include <thread>

#include "handheld/sync/ArticleDbFormat.h"
#include "handheld/sync/DeviceStoreWriter.h"
#include "platform/RegistryKey.h"
#include "tests/devxfer/DeviceFixture.h"
#include "tests/handheld/StoreProbe.h"

using cv::store::CArticleStore;
using cv::store::kIndexFileName;
using cv::store::kSettingsKeyPath;

namespace fs = std::filesystem;
namespace db = cv::handheld::db;
using cv::test::Handheld;
using cv::test::Hex;
using cv::test::Process;

namespace {

constexpr std::time_t kBase = 1765900800;  // 2025-12-16 16:00 UTC

// Waits (bounded) until done() holds or the process has ended; true when done() holds.
template <typename F>
bool WaitForOrExit(Process& process, F done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!done()) {
    if (process.WaitFor(std::chrono::milliseconds(0)) || std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

std::string Digest(uint32_t id) {
  char digest[33];
  std::snprintf(digest, sizeof digest, "%032x", id);
  return digest;
}

class SyncKillE2eTest : public ::testing::Test {
 protected:
  SyncKillE2eTest() {
    fs::create_directories(HandheldRoot());
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    settings.WriteDWord("ppcArticleCount", 0);
    settings.WriteDWord("ppcSyncImages", 1);
  }
  fs::path Articles() const { return roots_.Dir() / "articles"; }
  fs::path HandheldRoot() const { return roots_.Dir() / "hh"; }
  fs::path Socket() const { return roots_.Dir() / "hh.sock"; }
  fs::path Data() const { return HandheldRoot() / "CvData"; }

  std::vector<std::string> SyncArgs() const {
    return {(cv::test::BinDir() / "cvxfer").string(), "sync", Articles().string(), "--socket", Socket().string()};
  }
  int SyncToTheEnd(std::string* out) {
    return cv::test::RunCvxfer({"sync", Articles().string(), "--socket", Socket().string()},
                               roots_.Dir() / "cvxfer.out", out);
  }
  void Install() {
    std::string out;
    ASSERT_EQ(0, cv::test::RunCvxfer({"install", Articles().string(), "--socket", Socket().string()},
                                     roots_.Dir() / "install.out", &out))
        << out;
  }
  std::set<uint32_t> HandheldIds() {
    std::set<uint32_t> ids;
    cv::test::StoreProbe probe(Data() / db::kVolumeFile);
    for (const auto& r : probe.Records(db::kCVDb)) ids.insert(r.Num(db::kArticleId));
    return ids;
  }
  // The saved index: its ids, and how many of its records have no article file.
  std::set<uint32_t> DesktopIds(int* withoutFile) {
    CArticleStore store;
    store.SetArticlesFolder(Articles());
    store.LoadIndex(Articles() / kIndexFileName);
    auto lock = store.Lock();
    std::set<uint32_t> ids;
    *withoutFile = 0;
    for (const auto* r : store.GetAllArticles()) {
      ids.insert(r->articleId);
      if (!fs::exists(Articles() / "aml" / r->fileName.view())) ++*withoutFile;
    }
    return ids;
  }

  cv::test::TempRoots roots_;
};

// Deletions made on the handheld, with the desktop killed at random moments of the run that applies
// them: once a later run has finished, every such article is gone from the desktop's index and its
// files, none comes back, and none is sent to the handheld again.
TEST_F(SyncKillE2eTest, HandheldDeletionsSurviveADesktopKilledAtAnyMoment) {
  cv::test::WriteArticles(Articles(), 60, 5000, kBase);
  Handheld handheld(HandheldRoot(), Socket());
  ASSERT_TRUE(handheld.Ready());
  Install();
  std::string out;
  ASSERT_EQ(0, SyncToTheEnd(&out)) << out;
  ASSERT_EQ(60u, HandheldIds().size());

  // Deletions made by the handheld's user: the articles go from its database and their ids join its list.
  std::set<uint32_t> deleted;
  uint32_t next = 5000;
  auto deleteOnHandheld = [&](int count) {
    std::vector<uint32_t> ids;
    for (int i = 0; i < count; ++i) ids.push_back(next++);
    cv::handheld::CDeviceStoreWriter writer{cv::handheld::DeviceRoot(HandheldRoot())};
    ASSERT_EQ(0, writer.Open(u"CvData"));
    std::vector<uint32_t> gone = ids;
    ASSERT_EQ(0, writer.DeleteArticles(gone));
    writer.Close();
    cv::test::StoreProbe probe(Data() / db::kVolumeFile);
    for (uint32_t id : ids) {
      ASSERT_NE(0u, probe.Add(db::kDeletedDB, {cv::cedb::PropVal::Number(db::kDeletedArticleId, id)}));
      deleted.insert(id);
    }
  };
  // How long a run takes here, so that random kill moments spread over a whole run.
  deleteOnHandheld(2);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(0, SyncToTheEnd(&out)) << out;
  const auto runLength = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

  std::mt19937 random(41);
  const int kTrials = 12;
  int killed = 0, killedInTheDeletion = 0;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const uint32_t first = next;
    deleteOnHandheld(4);
    Process sync(SyncArgs(), roots_.Dir() / "killed.out");
    if (trial % 2 == 0) {
      // Right when the desktop has begun to delete: the first article file of the batch goes.
      std::string name;
      for (const auto& e : fs::directory_iterator(Articles() / "aml"))
        if (e.path().filename().string().find(Digest(first)) != std::string::npos) name = e.path().filename();
      ASSERT_FALSE(name.empty());
      if (WaitForOrExit(sync, [&] { return !fs::exists(Articles() / "aml" / name); })) ++killedInTheDeletion;
    } else {
      // Anywhere in the run.
      const auto delay = std::chrono::microseconds(
          std::uniform_int_distribution<long long>(0, runLength.count())(random));
      const auto at = std::chrono::steady_clock::now() + delay;
      WaitForOrExit(sync, [&] { return std::chrono::steady_clock::now() >= at; });
    }
    // A run that ended by itself has been waited for (its pid is gone): only a live one is killed.
    if (sync.Pid() > 0 && ::kill(sync.Pid(), SIGKILL) == 0) ++killed;
    sync.Wait();
  }
  // The run after the kills.
  ASSERT_EQ(0, SyncToTheEnd(&out)) << out;

  int withoutFile = 0;
  const std::set<uint32_t> desktop = DesktopIds(&withoutFile);
  const std::set<uint32_t> onHandheld = HandheldIds();
  int back = 0, resent = 0;
  for (uint32_t id : deleted) {
    if (desktop.count(id)) ++back;
    if (onHandheld.count(id)) ++resent;
  }
  std::printf("deletion kill trials: %d runs killed (%d in the deletion step), %zu deletions made on the handheld: "
              "%d back on the desktop, %d sent again, %d index records without their file\n",
              killed, killedInTheDeletion, deleted.size(), back, resent, withoutFile);
  EXPECT_GT(killedInTheDeletion, 0);
  EXPECT_EQ(0, back);
  EXPECT_EQ(0, resent);
  EXPECT_EQ(0, withoutFile);
  EXPECT_EQ(60u - deleted.size(), desktop.size());
  EXPECT_EQ(desktop, onHandheld);
}

// 300 articles with 600 pictures, the desktop killed at random moments of the sending: after one
// more run every article is on the handheld with both its pictures whole.
TEST_F(SyncKillE2eTest, PicturesSurviveADesktopKilledMidwayThroughASync) {
  const int kArticles = 300;
  cv::test::WriteArticles(Articles(), kArticles, 7000, kBase, 24, 600, 2);
  Handheld handheld(HandheldRoot(), Socket());
  ASSERT_TRUE(handheld.Ready());
  Install();

  std::mt19937 random(10);
  const int kTrials = 6;
  int killed = 0;
  std::string lostPerTrial;
  for (int trial = 0; trial < kTrials; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    fs::remove_all(Data());
    // Killed once the handheld has begun this many picture files: anywhere in the sending.
    const size_t files = std::uniform_int_distribution<size_t>(1, 2 * kArticles - 10)(random);
    Process sync(SyncArgs(), roots_.Dir() / "killed.out");
    WaitForOrExit(sync, [&] {
      std::error_code ec;
      size_t n = 0;
      for (fs::directory_iterator it(Data() / "Images", ec), end; !ec && it != end; it.increment(ec)) ++n;
      return n >= files;
    });
    // A run that ended by itself has been waited for (its pid is gone): only a live one is killed.
    if (sync.Pid() > 0 && ::kill(sync.Pid(), SIGKILL) == 0) ++killed;
    sync.Wait();
    std::string out;
    ASSERT_EQ(0, SyncToTheEnd(&out)) << out;

    const std::set<uint32_t> onHandheld = HandheldIds();
    EXPECT_EQ(size_t(kArticles), onHandheld.size());
    int lost = 0;
    for (uint32_t id = 7000; id < 7000 + kArticles; ++id) {
      bool whole = onHandheld.count(id) != 0;
      for (int k = 1; k <= 2 && whole; ++k) {
        const fs::path sent = Data() / "Images" / (Hex(id) + "_" + std::to_string(k - 1));
        const fs::path source = Articles() / "images" / (Digest(id) + "_" + std::to_string(k));
        std::error_code ec;
        whole = fs::file_size(sent, ec) == fs::file_size(source) && !ec;
      }
      if (!whole) ++lost;
    }
    EXPECT_EQ(0, lost);
    lostPerTrial += (trial ? " " : "") + std::to_string(lost);
  }
  std::printf("picture kill trials: %d of %d runs killed at random moments; articles without a whole picture after "
              "the next run, per trial: %s\n",
              killed, kTrials, lostPerTrial.c_str());
  EXPECT_EQ(kTrials, killed);
}

}  // namespace
