// The steps of a news update that later subsystems fill in, as interfaces with do-nothing defaults.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace cv::store {
class CArticleStore;
}  // namespace cv::store

namespace cv::update {

class CScriptRegistry;
struct ScriptRecord;

// How a step reports a line to the news-updating panel and the big log.
using UpdateReport = std::function<void(const std::string& text)>;

// The articles the user deleted on the Palm handheld; the update deletes them from the store.
class IPalmDeletions {
 public:
  virtual ~IPalmDeletions() = default;
  // Opens the Palm article data of the folder; the ids deleted there since the last update.
  virtual std::vector<uint32_t> OpenAndTakeDeleted(const std::filesystem::path& articlesFolder) = 0;
  // Marks the taken deletions applied and closes: only once an index without their articles is
  // saved, or a stop would bring them back from the old index without their files.
  virtual void Close() = 0;
  // Closes and leaves the taken deletions to be taken again (the index could not be saved). A step
  // that takes nothing has nothing to keep.
  virtual void CloseKeepingDeletions() {}
};

// The daily exchange with the maker's script server: new and newer scripts, categories and the
// internal script.
class IScriptExchange {
 public:
  virtual ~IScriptExchange() = default;
  virtual void UpdateScriptsFromServer(CScriptRegistry& registry, bool redownload, const UpdateReport& report) = 0;
  virtual void CheckInternalScripts(CScriptRegistry& registry, bool fullUpdate, const UpdateReport& report) = 0;
};

// Publishing the new articles to the user's web site by FTP.
class IUpdatePublisher {
 public:
  virtual ~IUpdatePublisher() = default;
  // Connects, queues the pages of the new articles and uploads them; the number of uploaded pages.
  // The pages come from the store's articles folder.
  virtual int Publish(store::CArticleStore& store, const UpdateReport& report) = 0;
  // ftpHomePage and ftpCVFolder joined by "/", for the statistics.
  virtual std::string PublishedSiteUrl() = 0;
  // Stores the upload count and time (ftpLastUpCount, ftpLastDate).
  virtual void NoteUpload(int count, std::time_t when) = 0;
  // Why the last Publish stopped part-way (a transfer timed out); empty when it did not.
  virtual std::string FailureReason() { return std::string(); }
};

// The usage statistics sent to the maker once a day and after a publication.
class IUsageReporter {
 public:
  virtual ~IUsageReporter() = default;
  virtual void SendUsageStatistics(const std::vector<ScriptRecord>& scripts, bool usage) = 0;
  virtual void ReportPublishedSite(const std::string& url) = 0;
};

// The maker's web check page that can stop updates.
class IRemoteStopPage {
 public:
  virtual ~IRemoteStopPage() = default;
  // False only when the page was read and carries the stop keyword.
  virtual bool PageAllowsUpdates() = 0;
};

// The services one update uses; every pointer is valid (the defaults do nothing).
struct UpdateServices {
  IPalmDeletions* palm;
  IScriptExchange* exchange;
  IUpdatePublisher* publisher;
  IUsageReporter* statistics;
  IRemoteStopPage* remoteStop;

  // Services that do nothing: no Palm deletions, no server exchange, nothing published, no
  // statistics sent, and a check page that always allows.
  static UpdateServices None();
};

}  // namespace cv::update
