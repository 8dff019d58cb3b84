// CPocketPCSync: one Pocket PC synchronisation run, its queueing, sending and package installation.
#include "devxfer/PocketPCSync.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

#include "devxfer/DesktopDeletion.h"
#include "devxfer/DeviceInstall.h"
#include "platform/RegistryKey.h"
#include "platform/paths.h"

using cv::store::CArticleRecord;
using cv::store::PpcTransferSettings;
using cv::store::kArticleUnread;
using cv::store::kSettingsKeyPath;
using enum cv::store::ArticleSortMode;

namespace paths = cv::paths;

namespace cv::devxfer {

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

namespace {

constexpr char kErrorSource[] = "Corvane Error";

std::string Format(const char* format, long long value) {
  char text[128];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::vector<uint32_t> ReadIds(const std::filesystem::path& file, bool* ok) {
  std::string bytes;
  std::vector<uint32_t> ids;
  *ok = paths::ReadFile(file, &bytes) || !std::filesystem::exists(file);
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t(uint8_t(bytes[i + size_t(k)])) << (8 * k);
    ids.push_back(v);
  }
  return ids;
}

bool WriteIds(const std::filesystem::path& file, const std::vector<uint32_t>& ids) {
  std::string bytes;
  for (uint32_t id : ids)
    for (int k = 0; k < 4; ++k) bytes += char(id >> (8 * k));
  return paths::WriteFileAtomic(file, bytes);
}

}  // namespace

void CPocketPCSync::Log(std::string_view text) {
  store_.AppendSyncLog(text);
  if (echo_) echo_(std::string(text));
}

BOOL CPocketPCSync::QueueForDevice(int index, CCvSyncEngine&, uint32_t* id, BOOL force) {
  auto lock = store_.Lock();
  if (id) *id = 0x7FFFFFFF;
  CArticleRecord* record = deviceSync_.GetAtOrNull(index);
  if (!record) return FALSE;
  auto midnight = [](std::time_t t) {
    std::tm day{};
    localtime_r(&t, &day);
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    day.tm_isdst = -1;
    return std::mktime(&day);
  };
  long long days = (midnight(store_.Now()) - midnight(std::time_t(record->receivedTime))) / 86400;
  const PpcTransferSettings ppc = store_.GetPpcTransferSettings();
  DWORD range = ppc.syncRange, count = ppc.articleCount;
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
  if (record->source == kErrorSource) passes = false;
  char line[128];
  std::snprintf(line, sizeof line, " Sync Range value - %d, span days - %d", int(range), int(days));
  Log(line);
  if (!passes) return FALSE;
  deviceTransfer_.push_back(record->articleId);
  if (id) *id = record->articleId;
  return TRUE;
}

BOOL CPocketPCSync::SendDeviceList(CCvSyncEngine& engine) {
  std::vector<DeviceSyncItem> items;
  DWORD mode = 0, sendPictures = 0;
  {
    auto lock = store_.Lock();
    mode = DeviceSortMode(store_.GetSortMode());
    sendPictures = store_.GetPpcTransferSettings().syncImages;
    const std::filesystem::path folder = store_.GetArticlesFolder();
    const std::filesystem::path logos = folder / "logos";
    // The queue holds numbers, not records: an article deleted since it was queued is not sent.
    std::unordered_map<uint32_t, const CArticleRecord*> byId;
    if (!deviceTransfer_.empty())
      for (const CArticleRecord* r : store_.GetAllArticles()) byId.emplace(r->articleId, r);
    for (uint32_t queued : deviceTransfer_) {
      const auto found = byId.find(queued);
      if (found == byId.end()) continue;
      const CArticleRecord* r = found->second;
      DeviceSyncItem item;
      item.articlePath = (folder / "aml" / r->fileName.view()).string();
      item.logoPath = paths::SafeJoin(logos, r->source).string();
      std::filesystem::path icon = paths::SafeJoin(folder / "Lozenge", r->source + "loz.ico");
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
      item.articleDate = r->articleDate ? uint32_t(r->articleDate) : r->receivedTime;
      item.read = r->IsRead() ? 1 : 0;
      item.readTime = item.read ? r->lastViewed : 0;
      items.push_back(std::move(item));
    }
    deviceTransfer_.clear();
  }
  // The handheld is reached without the store's lock: the desktop stays usable meanwhile.
  engine.SetSortOrder(mode);
  for (const DeviceSyncItem& item : items) {
    char line[600];
    std::snprintf(line, sizeof line, " ID - %u, %.500s", item.id, item.title.c_str());
    Log(line);
  }
  const BOOL sent = engine.SyncArticle(items, sendPictures);
  for (const std::string& notice : engine.TakeNotices()) Log(notice);
  if (!sent) Log("cvSyncEngine.SyncArticle failed");
  return sent;
}

BOOL CPocketPCSync::InstallDeviceClient(CCvSyncEngine& engine, DeviceSyncContext& context) {
  // The package lies in "PPCData" beside the program; without it there is nothing to install
  // (where the Windows program asked whether the CE application manager was registered).
  std::filesystem::path folder = context.programFolder / "PPCData";
  std::error_code ec;
  if (context.programFolder.empty() || !std::filesystem::is_directory(folder, ec)) {
    Log("No handheld package to install");
    return FALSE;
  }
  uint32_t code = InstallDeviceCab(engine.Session(), folder);
  Log(Format("InstallDeviceCab returned %lld", code));
  // Only a finished installation is announced; a failed one shows again at the next run.
  if (code == kInstallOk && context.post) context.post(WM_DEVICE_CLIENT_INSTALLED, 0, 0);
  // The card list comes from the library just installed: a handheld that keeps its articles on
  // a card had no data root before it.
  if (code == kInstallOk && engine.GetDataRoot().empty() && engine.ChooseDataRoot())
    Log("Data root chosen after installation");
  return TRUE;
}

int CPocketPCSync::SyncWithPPC(DeviceSyncContext& context) {
  echo_ = context.echo;
  auto stopping = [&] { return context.engine.stop && context.engine.stop->load(); };

  store_.TrimSyncLog();
  Log("SyncWithPPC start");
  {
    CRegistryKey settings(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    std::string palmUser = settings.ReadString("PalmUserName", "NoneInPalm");
    if (palmUser != "NoneInPalm" && settings.ReadDWord("SyncingData", 0) == 0) {
      settings.WriteDWord("SyncingData", 1);
      settings.WriteDWord("SyncingData", 0);
    }
  }
  CCvSyncEngine engine(context.engine);
  engine.SetArticlesFolder(store_.GetArticlesFolder());
  deviceTransfer_.clear();
  BOOL connected = FALSE;
  const BOOL session = engine.InitiateSession(&connected);
  if (connected) engine.SetDeviceTime();
  if (!connected) {
    context.syncActive = false;
    Log("Initiate session fail return");
    Log(engine.GetTrace());
    return kSyncNotConnected;
  }
  // The first reason this run did not bring the handheld up to date; empty while it does.
  std::string failure;
  auto failed = [&](const std::string& reason) {
    if (failure.empty()) failure = reason;
  };
  if (!session) failed(Format("the handheld's data folder could not be chosen (code %lld)", engine.GetLastError()));
  Log("PPC Session initiated");
  Log("GetVersionInfo start");
  uint32_t protocol = 0;
  if (!engine.GetVersion(&protocol, nullptr, nullptr)) {
    if (engine.GetLastError() == kErrorFileNotFound) {
      InstallDeviceClient(engine, context);
      Log("GetVersionInfo start error return");
      context.syncActive = false;
    }
  } else if (protocol != kDeviceProtocol) {
    Log("DLL Version incompatibility");
    InstallDeviceClient(engine, context);
  }
  Log("DLL Version compatible");
  context.syncActive = true;
  if (!session && !engine.GetDataRoot().empty()) failure.clear();  // chosen after the installation
  const std::time_t now = store_.Now();

  // The last-sync time and the user's requests stay until a run has sent everything: a run
  // that failed or was stopped leaves them for the next one, and a failed one is told to the
  // window.
  auto finish = [&] {
    if (stopping()) failed("stopped");
    engine.Disconnect();
    context.syncActive = false;
    if (!failure.empty()) {
      Log("Sync failed: " + failure);
      // A stop comes from the program ending: there is no window left to tell.
      if (context.post && !stopping()) context.post(WM_DEVICE_SYNC_FAILED, 0, 0);
      return kSyncFailed;
    }
    store_.ClearDeviceRequests();
    store_.SetLastDeviceUpdateTime(now);
    CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("updateppctime", DWORD(now));
    if (context.post) context.post(WM_UPDATE_TOOLTIP, cv::WPARAM(now), 0);
    return kSyncDone;
  };
  // A call the handheld never answered: it died or stalled, and nothing after it can reach it.
  auto answered = [&](BOOL ok, const char* call) {
    if (!ok && engine.GetLastError() == kErrorRapi)
      failed(std::string("the handheld stopped answering (") + call + ")");
    return ok;
  };
  if (!failure.empty() || stopping()) return finish();

  // The handheld's articles, then the read marks merged both ways.
  std::vector<DeviceReadEntry> handheld, readFlags;
  answered(engine.GetIDList(handheld), "GetIDList");
  {
    auto lock = store_.Lock();
    for (const DeviceReadEntry& e : handheld) {
      CArticleRecord* r = store_.GetAllArticles().GetAtOrNull(store_.FindArticleById(e.id));
      if (!r) continue;
      if (e.read == 1 && !r->IsRead()) r->flags &= ~kArticleUnread;
      uint32_t t = r->IsRead() ? r->lastViewed : 0;
      if (t <= e.readTime) {
        r->lastViewed = e.readTime;
        t = e.readTime;
      }
      readFlags.push_back({e.id, t, r->IsRead() ? 1u : 0u});
    }
  }

  // Deletions made on the handheld: kept in "ppcdeleted" until the desktop has applied them.
  std::filesystem::path ppcDeleted = store_.GetArticlesFolder() / "ppcdeleted";
  std::vector<uint32_t> fetched;
  answered(engine.GetUserDeletedArticles(fetched), "GetUserDeletedArticles");
  bool readable = false;
  std::vector<uint32_t> deleted = ReadIds(ppcDeleted, &readable);
  if (!readable) deleted.clear();
  Log(Format("deleted size - %lld", (long long)fetched.size()));
  deleted.insert(deleted.end(), fetched.begin(), fetched.end());
  bool fileOk = readable && WriteIds(ppcDeleted, deleted);
  std::vector<uint32_t> pending;
  if (!deleted.empty()) {
    auto lock = store_.Lock();
    bool removed = false;
    for (uint32_t id : deleted) {
      CArticleRecord* record = store_.GetAllArticles().GetAtOrNull(store_.FindArticleById(id));
      removed = removed || record != nullptr;
      DeleteArticleFromDesktop(store_, record);
    }
    // Applied once: an id whose article is gone leaves the list, so a later article that is
    // given the same number is never deleted for it. It leaves only once the saved index no
    // longer holds the article: until then a stop would bring the article back from the index
    // without its files, and only the id kept here has it deleted again at the next run.
    std::string error;
    const bool indexSaved =
        !removed || store_.SaveIndex(store_.GetArticlesFolder() / std::string(store::kIndexFileName), &error);
    if (!indexSaved) Log("index not saved, deletions kept for the next run: " + error);
    for (uint32_t id : deleted)
      if (!indexSaved || store_.FindArticleById(id) >= 0) pending.push_back(id);
  }
  if (fileOk) WriteIds(ppcDeleted, pending);
  answered(engine.ClearUserDeletedArticles(), "ClearUserDeletedArticles");
  Log("user deleted list cleared");
  Log(Format("articles in PPC - %lld", (long long)handheld.size()));

  // Articles the user asked for win over deletions.
  std::unordered_set<uint32_t> requested;
  {
    auto lock = store_.Lock();
    for (const CArticleRecord* r : store_.GetDeviceRequests()) requested.insert(r->articleId);
  }
  size_t before = deleted.size() + pending.size();
  std::erase_if(deleted, [&](uint32_t id) { return requested.count(id) != 0; });
  std::erase_if(pending, [&](uint32_t id) { return requested.count(id) != 0; });
  if (deleted.size() + pending.size() != before) {
    if (fileOk) WriteIds(ppcDeleted, pending);
  } else {
    Log("bReWriteDB false");
  }
  Log(Format("nPPCArticleSize - %lld", (long long)handheld.size()));

  // Articles the desktop no longer has go from the handheld.
  std::vector<uint32_t> gone;
  {
    auto lock = store_.Lock();
    for (const DeviceReadEntry& e : handheld)
      if (store_.FindArticleById(e.id) < 0) gone.push_back(e.id);
  }
  answered(engine.DeleteArticles(gone), "DeleteArticles");
  if (!failure.empty() || stopping()) return finish();

  // The selection, newest first, within the user's limits; then what the user asked for.
  {
    auto lock = store_.Lock();
    deviceSync_.RemoveAll();
    for (CArticleRecord* r : store_.GetAllArticles()) deviceSync_.Add(r);
    deviceSync_.SetSortMode(kSortNewestFirst);
    deviceSync_.Sort();
    Log(Format("sync article count = %lld", deviceSync_.GetSize()));
    std::unordered_set<uint32_t> onHandheld, skip(deleted.begin(), deleted.end()), queued;
    for (const DeviceReadEntry& e : handheld) onHandheld.insert(e.id);
    DWORD limit = store_.GetPpcTransferSettings().articleCount;
    DWORD count = 0;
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
    for (CArticleRecord* r : store_.GetDeviceRequests()) {
      if (queued.count(r->articleId) || onHandheld.count(r->articleId)) continue;
      int at = deviceSync_.IndexOfRecord(r);
      uint32_t queuedId = 0;
      if (at >= 0 && QueueForDevice(at, engine, &queuedId, TRUE)) queued.insert(queuedId);
    }
    deviceSync_.RemoveAll();
  }
  if (!SendDeviceList(engine))
    failed(Format("the articles were not all sent (code %lld)", engine.GetLastError()));
  if (!answered(engine.SetReadFlags(readFlags), "SetReadFlags")) failed("the read marks were not sent");
  Log(Format("bytes sent - %lld", (long long)engine.Stats().bytesSent));
  {
    // Read marks the handheld sent may have changed the read order.
    auto lock = store_.Lock();
    if (store_.GetSortMode() == kSortReadOrder) store_.SetSortMode(kSortReadOrder);
  }
  return finish();
}

}  // namespace cv::devxfer
