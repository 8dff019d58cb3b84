// CPocketPCSync: one Pocket PC synchronisation run over the article store, its queueing, sending and package installation.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "devxfer/DeviceSync.h"
#include "store/ArticleIndex.h"
#include "store/ArticleStore.h"

namespace cv::devxfer {

// What a run gives: the handheld was not reached; it was brought up to date; it was reached
// but not brought up to date (a call failed, it stopped answering, the run was stopped).
constexpr int kSyncNotConnected = 0;
constexpr int kSyncDone = 1;
constexpr int kSyncFailed = 2;

// The run works on the store through its public operations and its one lock; the store knows
// nothing of it. Only the device-sync thread runs SyncWithPPC, one run at a time.
class CPocketPCSync {
 public:
  explicit CPocketPCSync(store::CArticleStore& store) : store_(store) {}
  CPocketPCSync(const CPocketPCSync&) = delete;
  CPocketPCSync& operator=(const CPocketPCSync&) = delete;

  // kSyncDone, kSyncNotConnected, or kSyncFailed when the handheld was connected but the run
  // did not send everything (the reason is in the sync log, and the window is told).
  int SyncWithPPC(DeviceSyncContext& context);
  // Queues the article at index of the run's newest-first list when the date range (or force)
  // lets it go; id is its article number, 0x7FFFFFFF when none was queued.
  BOOL QueueForDevice(int index, CCvSyncEngine& engine, uint32_t* id, BOOL force);
  // Sends the queued articles that the store still holds, and empties the queue; FALSE when
  // an article was not stored or the stream failed.
  BOOL SendDeviceList(CCvSyncEngine& engine);
  // Installs the handheld package from "PPCData" of the program's folder; FALSE when there is none.
  BOOL InstallDeviceClient(CCvSyncEngine& engine, DeviceSyncContext& context);

 private:
  // A line of the store's sync log, also given to the run's echo.
  void Log(std::string_view text);

  store::CArticleStore& store_;
  std::function<void(const std::string&)> echo_;
  // All articles newest first while the run chooses (only under the store's lock), and the
  // article numbers it queued: a number whose article was deleted meanwhile is not sent.
  store::CArticleIndex deviceSync_{store::kSortNewestFirst};
  std::vector<uint32_t> deviceTransfer_;
};

}  // namespace cv::devxfer
