// CArticleStore::SyncWithPPC: one Pocket PC synchronisation run, its queueing, sending and package installation.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_set>

#include "devxfer/DesktopDeletion.h"
#include "devxfer/DeviceInstall.h"
#include "devxfer/DeviceSync.h"
#include "platform/RegistryKey.h"
#include "platform/paths.h"
#include "store/ArticleStore.h"

using cv::devxfer::CCvSyncEngine;
using cv::devxfer::DeviceReadEntry;
using cv::devxfer::DeviceSyncContext;
using cv::devxfer::DeviceSyncItem;
namespace paths = cv::paths;

namespace cv::devxfer {

// Runs one synchronisation between the article store and a handheld. SyncWithPPC opens the
// session, merges read marks, applies the handheld's deletions, removes articles the desktop lacks
// and then selects what to send, relying on the lists gathered in the earlier steps. The selection
// goes through QueueForDevice into deviceTransfer_, which SendDeviceList turns into plain items.
// The store's lock is held in short blocks, so the exchanges with the handheld run without it.
// DeviceSortMode maps the store's sort mode to the engine's number, with 1 for a mode it does not
// know.
DWORD DeviceSortMode(int storeMode) {
  switch (storeMode) {
    case kSortNewestFirst0:
      return 1;
    case kSortNewestFirst:
      return 2;
    case kSortTitle:
      return 0;
    case kSortSourceTitle:
    case kSortSourceNewest:
      return 3;
    case kSortSecondaryTitle:
      return 4;
    case kSortReadOrder:
      return 5;
    default:
      return 1;
  }
}

}  // namespace cv::devxfer

namespace {

constexpr char kErrorSource[] = "Corvane Error";

// The format must hold exactly one conversion for a long long, such as %lld; text beyond 127
// characters is cut.
std::string Format(const char* format, long long value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

// A file that does not exist counts as an empty list with ok true; ok is false only for a file
// that is there but cannot be read.
std::vector<uint32_t> ReadIds(const std::filesystem::path& file, bool* ok) {
  std::string bytes;
  std::vector<uint32_t> ids;
  *ok = paths::ReadFile(file, &bytes) || !std::filesystem::exists(file);
  // Ids are four bytes each, lowest byte first: 01 02 00 00 gives 1 + 2 * 256 = 513. One to three
  // bytes left over at the end are ignored.
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t(uint8_t(bytes[i + size_t(k)])) << (8 * k);
    ids.push_back(v);
  }
  return ids;
}

// Writes the byte order ReadIds expects and replaces the whole list; an empty vector leaves an
// empty file.
bool WriteIds(const std::filesystem::path& file, const std::vector<uint32_t>& ids) {
  std::string bytes;
  for (uint32_t id : ids)
    for (int k = 0; k < 4; ++k) bytes += char(id >> (8 * k));
  return paths::WriteFileAtomic(file, bytes);
}

}  // namespace

// Puts one record of deviceSync_ on the transfer list if the user's date range allows it.
// SyncWithPPC calls this with the store's lock already held, so Lock has to allow nesting. On
// refusal id keeps the value 0x7FFFFFFF, so callers go by the result.
BOOL CArticleStore::QueueForDevice(int index, CCvSyncEngine&, uint32_t* id, BOOL force) {
  auto lock = Lock();
  if (id) *id = 0x7FFFFFFF;
  CArticleRecord* record = deviceSync_.GetAtOrNull(index);
  if (!record) return FALSE;
  auto midnight = [](std::time_t t) {
    std::tm day{};
    localtime_r(&t, &day);
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    // Lets mktime work out whether daylight saving time applies at that midnight.
    day.tm_isdst = -1;
    return std::mktime(&day);
  };
  // Compares calendar days, not spans of 24 hours: an article received at 23:50 and checked at
  // 00:10 is 1 day old, which range 1 refuses and range 2 accepts.
  long long days = (midnight(Now()) - midnight(std::time_t(record->receivedTime))) / 86400;
  DWORD range = ppc_.syncRange, count = ppc_.articleCount;
  // An article count of 0 switches the date check off as well, not only a range of 0.
  bool passes = range == 0 || count == 0;
  if (!passes) {
    if (range == 1)
      passes = days == 0;
    else if (range == 2)
      passes = days <= 2;
    else if (range == 7)
      passes = days <= 6;
    else
      passes = true;
  }
  if (force) passes = true;
  // Comes after force on purpose of order: error pages stay on the desktop even when the user
  // asked for them.
  if (record->source == kErrorSource) passes = false;
  char line[128];
  std::snprintf(line, sizeof line, " Sync Range value - %d, span days - %d", int(range), int(days));
  AppendSyncLog(line);
  if (!passes) return FALSE;
  deviceTransfer_.Add(record);
  if (id) *id = record->articleId;
  return TRUE;
}

// Copies what the engine needs out of the records, so that no record pointer is used once the lock
// is released.
void CArticleStore::SendDeviceList(CCvSyncEngine& engine) {
  std::vector<DeviceSyncItem> items;
  DWORD mode = 0, sendPictures = 0;
  {
    auto lock = Lock();
    mode = cv::devxfer::DeviceSortMode(sortMode_);
    sendPictures = ppc_.syncImages;
    std::filesystem::path logos = articlesFolder_ / "logos";
    for (CArticleRecord* r : deviceTransfer_) {
      DeviceSyncItem item;
      item.articlePath = (articlesFolder_ / "aml" / r->fileName).string();
      item.logoPath = paths::SafeJoin(logos, r->source).string();
      std::filesystem::path icon = paths::SafeJoin(articlesFolder_ / "Lozenge", r->source + "loz.ico");
      std::error_code ec;
      if (!icon.empty() && std::filesystem::is_regular_file(icon, ec)) item.iconPath = icon.string();
      item.title = r->title;
      item.id = r->articleId;
      item.author = r->author;
      item.source = r->source;
      item.primaryCategory = r->primaryCategory;
      item.secondaryCategory = r->secondaryCategory;
      item.region = r->region;
      item.received = r->receivedTime;
      // An article without a date of its own is sent with the time it was received.
      item.articleDate = r->articleDate ? uint32_t(r->articleDate) : r->receivedTime;
      item.read = r->IsRead() ? 1 : 0;
      item.readTime = item.read ? r->lastViewed : 0;
      items.push_back(std::move(item));
    }
    deviceTransfer_.RemoveAll();
  }
  // The handheld is reached without the store's lock: the desktop stays usable meanwhile.
  engine.SetSortOrder(mode);
  for (const DeviceSyncItem& item : items) {
    char line[600];
    // The precision bounds the title to 500 bytes, so the line fits its buffer whatever the
    // title's length.
    std::snprintf(line, sizeof line, " ID - %u, %.500s", item.id, item.title.c_str());
    AppendSyncLog(line);
  }
  if (!items.empty()) SetLastDeviceUpdateTime(Now());
  // Called for an empty list too. SyncArticle also returns FALSE when the run was cancelled or the
  // handheld could not store an article, so this log line need not mean a broken stream.
  if (!engine.SyncArticle(items, sendPictures)) AppendSyncLog("cvSyncEngine.SyncArticle failed");
}

// TRUE means that an installation was attempted, not that it succeeded; FALSE means there was no
// package folder.
BOOL CArticleStore::InstallDeviceClient(CCvSyncEngine& engine, DeviceSyncContext& context) {
  // The package lies in "PPCData" beside the program; without it there is nothing to install
  // (where the Windows program asked whether the CE application manager was registered).
  std::filesystem::path folder = context.programFolder / "PPCData";
  std::error_code ec;
  if (context.programFolder.empty() || !std::filesystem::is_directory(folder, ec)) {
    AppendSyncLog("No handheld package to install");
    return FALSE;
  }
  uint32_t code = cv::devxfer::InstallDeviceCab(engine.Session(), folder);
  AppendSyncLog(Format("InstallDeviceCab returned %lld", code));
  // Only a finished installation is announced; a failed one shows again at the next run.
  if (code == cv::devxfer::kInstallOk && context.post) context.post(cv::devxfer::WM_DEVICE_CLIENT_INSTALLED, 0, 0);
  return TRUE;
}

// Returns 0 when no session could be opened and 1 in the other cases, including a run that was
// stopped or whose sending failed.
int CArticleStore::SyncWithPPC(DeviceSyncContext& context) {
  // The echo is read by AppendSyncLog under the lock, from any thread.
  {
    auto lock = Lock();
    syncLogEcho_ = context.echo;
  }
  // A destructor does the reset so that each return below, early ones included, leaves no echo
  // behind.
  struct EchoReset {
    CArticleStore& store;
    ~EchoReset() {
      auto lock = store.Lock();
      store.syncLogEcho_ = nullptr;
    }
  } echoReset{*this};
  // The stop flag is optional. It is looked at here only between steps; during the sending
  // SyncArticle checks for itself before each article.
  auto stopping = [&] { return context.engine.stop && context.engine.stop->load(); };

  TrimSyncLog();
  AppendSyncLog("SyncWithPPC start");
  {
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    std::string palmUser = settings.ReadString("PalmUserName", "NoneInPalm");
    if (palmUser != "NoneInPalm" && settings.ReadDWord("SyncingData", 0) == 0) {
      settings.WriteDWord("SyncingData", 1);
      settings.WriteDWord("SyncingData", 0);
    }
  }
  CCvSyncEngine engine(context.engine);
  engine.SetArticlesFolder(GetArticlesFolder());
  {
    auto lock = Lock();
    // Drops anything an earlier run left queued, so it is not sent with this one's selection.
    deviceTransfer_.RemoveAll();
  }
  BOOL connected = FALSE;
  engine.InitiateSession(&connected);
  if (connected) engine.SetDeviceTime();
  if (!connected) {
    context.syncActive = false;
    AppendSyncLog("Initiate session fail return");
    AppendSyncLog(engine.GetTrace());
    return 0;
  }
  AppendSyncLog("PPC Session initiated");
  AppendSyncLog("GetVersionInfo start");
  uint32_t protocol = 0;
  if (!engine.GetVersion(&protocol, nullptr, nullptr)) {
    if (engine.GetLastError() == cv::devxfer::kErrorFileNotFound) {
      InstallDeviceClient(engine, context);
      AppendSyncLog("GetVersionInfo start error return");
      context.syncActive = false;
    }
  } else if (protocol != cv::devxfer::kDeviceProtocol) {
    AppendSyncLog("DLL Version incompatibility");
    InstallDeviceClient(engine, context);
  }
  AppendSyncLog("DLL Version compatible");
  context.syncActive = true;
  std::time_t now = Now();
  SetLastDeviceUpdateTime(now);
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("updateppctime", DWORD(now));
  if (context.post) context.post(cv::devxfer::WM_UPDATE_TOOLTIP, cv::WPARAM(now), 0);

  // Shared by the early exits and the normal end. A stopped run therefore clears the user's
  // requests too, while the return for a failed connection does not pass through here.
  auto finish = [&] {
    engine.Disconnect();
    ClearDeviceRequests();
    context.syncActive = false;
    return 1;
  };
  if (stopping()) return finish();

  // The handheld's articles, then the read marks merged both ways.
  std::vector<DeviceReadEntry> handheld, readFlags;
  engine.GetIDList(handheld);
  {
    auto lock = Lock();
    for (const DeviceReadEntry& e : handheld) {
      CArticleRecord* r = all_.GetAtOrNull(FindArticleById(e.id));
      if (!r) continue;
      // Read on either side wins: an unread mark from the handheld never makes a read article
      // unread again.
      if (e.read == 1 && !r->IsRead()) r->flags &= ~kArticleUnread;
      uint32_t t = r->IsRead() ? r->lastViewed : 0;
      // The later reading time wins. Desktop 100 and handheld 150 store 150 and send 150 back; an
      // article still unread counts as 0 and takes the handheld's time.
      if (t <= e.readTime) {
        r->lastViewed = e.readTime;
        t = e.readTime;
      }
      readFlags.push_back({e.id, t, r->IsRead() ? 1u : 0u});
    }
  }

  // Deletions made on the handheld: kept in "ppcdeleted" until the desktop has applied them.
  std::filesystem::path ppcDeleted = GetArticlesFolder() / "ppcdeleted";
  std::vector<uint32_t> fetched;
  engine.GetUserDeletedArticles(fetched);
  bool readable = false;
  std::vector<uint32_t> deleted = ReadIds(ppcDeleted, &readable);
  if (!readable) deleted.clear();
  AppendSyncLog(Format("deleted size - %lld", (long long)fetched.size()));
  deleted.insert(deleted.end(), fetched.begin(), fetched.end());
  // The joined list is saved before anything is deleted, so an interrupted run can pick it up
  // again. An unreadable file is not overwritten, as that would lose the ids in it.
  bool fileOk = readable && WriteIds(ppcDeleted, deleted);
  std::vector<uint32_t> pending;
  if (!deleted.empty()) {
    auto lock = Lock();
    for (uint32_t id : deleted) cv::devxfer::DeleteArticleFromDesktop(*this, all_.GetAtOrNull(FindArticleById(id)));
    // Applied once: an id whose article is gone leaves the list, so a later article that is
    // given the same number is never deleted for it.
    for (uint32_t id : deleted)
      if (FindArticleById(id) >= 0) pending.push_back(id);
  }
  // Shrinks the file to what is still to do: with 12 and 30 listed and only 12 deleted, 30 remains
  // for the next run.
  if (fileOk) WriteIds(ppcDeleted, pending);
  engine.ClearUserDeletedArticles();
  AppendSyncLog("user deleted list cleared");
  AppendSyncLog(Format("articles in PPC - %lld", (long long)handheld.size()));

  // Articles the user asked for win over deletions.
  std::unordered_set<uint32_t> requested;
  {
    auto lock = Lock();
    for (const CArticleRecord* r : deviceRequests_) requested.insert(r->articleId);
  }
  // Erasing can only shrink the two lists, so a changed sum shows that a requested id was in one
  // of them.
  size_t before = deleted.size() + pending.size();
  // Out of deleted, the id no longer lands in the skip set of the selection; out of pending, it is
  // not deleted at the next run.
  std::erase_if(deleted, [&](uint32_t id) { return requested.count(id) != 0; });
  std::erase_if(pending, [&](uint32_t id) { return requested.count(id) != 0; });
  if (deleted.size() + pending.size() != before) {
    if (fileOk) WriteIds(ppcDeleted, pending);
  } else {
    AppendSyncLog("bReWriteDB false");
  }
  AppendSyncLog(Format("nPPCArticleSize - %lld", (long long)handheld.size()));

  // Articles the desktop no longer has go from the handheld.
  std::vector<uint32_t> gone;
  {
    auto lock = Lock();
    // This also catches articles deleted from the desktop a moment ago, in the step above.
    for (const DeviceReadEntry& e : handheld)
      if (FindArticleById(e.id) < 0) gone.push_back(e.id);
  }
  engine.DeleteArticles(gone);
  if (stopping()) return finish();

  // The selection, newest first, within the user's limits; then what the user asked for.
  {
    auto lock = Lock();
    deviceSync_.RemoveAll();
    for (CArticleRecord* r : all_) deviceSync_.Add(r);
    deviceSync_.SetSortMode(kSortNewestFirst);
    deviceSync_.Sort();
    AppendSyncLog(Format("sync article count = %lld", deviceSync_.GetSize()));
    std::unordered_set<uint32_t> onHandheld, skip(deleted.begin(), deleted.end()), queued;
    for (const DeviceReadEntry& e : handheld) onHandheld.insert(e.id);
    DWORD limit = ppc_.articleCount;
    DWORD count = 0;
    // Articles already on the handheld use up the limit without being sent. With a limit of 3 and,
    // newest first, A there, B new, C there and D new, B is queued and the loop ends at D.
    // Articles refused by the date range do not count.
    for (int i = 0; i < deviceSync_.GetSize(); ++i) {
      uint32_t id = deviceSync_.GetAt(i)->articleId;
      if (skip.count(id)) continue;
      if (onHandheld.count(id)) {
        ++count;
        continue;
      }
      if (limit != 0 && count >= limit) break;
      uint32_t queuedId = 0;
      if (QueueForDevice(i, engine, &queuedId, FALSE)) {
        ++count;
        queued.insert(queuedId);
      }
    }
    // Requests ignore the date range and the limit. The queued set keeps an article that the
    // selection already took from entering the transfer list twice.
    for (CArticleRecord* r : deviceRequests_) {
      if (queued.count(r->articleId) || onHandheld.count(r->articleId)) continue;
      int at = deviceSync_.IndexOfRecord(r);
      uint32_t queuedId = 0;
      if (at >= 0 && QueueForDevice(at, engine, &queuedId, TRUE)) queued.insert(queuedId);
    }
    deviceSync_.RemoveAll();
  }
  SendDeviceList(engine);
  engine.SetReadFlags(readFlags);
  AppendSyncLog(Format("bytes sent - %lld", (long long)engine.Stats().bytesSent));
  {
    auto lock = Lock();
    // The merged read marks can change this order, so the visible list is sorted again.
    if (sortMode_ == kSortReadOrder) view_.Sort();
  }
  return finish();
}
