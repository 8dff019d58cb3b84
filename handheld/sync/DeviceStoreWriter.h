// CDeviceStoreWriter: the sync library's writer of the handheld article database and its files.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "handheld/host/Device.h"
#include "handheld/sync/ArticleDbFormat.h"
#include "handheld/sync/DeviceFolder.h"
#include "platform/cedb/cedb.h"

namespace cv::handheld {

struct DeviceArticle {
  std::u16string title;
  uint32_t articleId = 0;
  std::u16string author, source, primaryCategory, secondaryCategory, region, iconName, logoName;
  uint32_t receivedDate = 0, articleDate = 0, readTime = 0;
  uint32_t readFlag = 0;
};

struct DeviceReadEntry {
  uint32_t articleId = 0;
  uint32_t readTime = 0;
  uint32_t readValue = 0;
};

// Win32 codes the writer reports besides those of the platform.
constexpr int kErrInternal = 1359;
constexpr int kErrNotEnoughMemory = 8;

// Opened for one export call and closed before it returns. What it learns of the volume (which
// lookup keys and article ids exist) it keeps only while it holds the volume's write transaction:
// the reader may change the same volume between transactions.
//
// Every change is made durable before it counts as done. A caller that makes many changes (the
// article stream) gathers them in a batch: the records go into one transaction, and the files
// are written beside their names; at the end of the batch (the durable point) the files are
// flushed, put in place, their folders flushed, and then the transaction commits. A crash before
// that commit leaves the files of the batch without records, which the next synchronisation
// sends and stores again; it never leaves a record whose files are missing. Without a batch each
// operation is its own batch.
class CDeviceStoreWriter {
 public:
  explicit CDeviceStoreWriter(DeviceRoot device);
  virtual ~CDeviceStoreWriter();
  CDeviceStoreWriter(const CDeviceStoreWriter&) = delete;
  CDeviceStoreWriter& operator=(const CDeviceStoreWriter&) = delete;

  int Open(std::u16string_view dataRoot);
  // Takes back a batch still open (its records and the files it wrote) and closes everything.
  void Close();

  bool BeginBatch();
  // The durable point; false when it failed, and then none of the batch's records stay (files
  // already put in place stay without records, as after a crash).
  bool EndBatch();
  void AbortBatch();
  bool InBatch() const { return batch_ != nullptr; }
  std::chrono::steady_clock::duration BatchAge() const;
  size_t PendingFiles() const { return pending_.size(); }

  // Either the whole article is written (records, lookup counts, sort keys) or nothing is.
  int InsertArticle(const DeviceArticle& article);
  // The article's records and its body file together: when the body cannot be written the
  // records are taken back, so the next synchronisation sends the article again.
  int StoreArticle(const DeviceArticle& article, std::string_view body);
  int DeleteArticles(std::vector<uint32_t>& ids);
  bool ApplyReadFlags(const std::vector<DeviceReadEntry>& entries);
  int GetUserDeletedIds(std::vector<uint32_t>& ids);
  int ClearUserDeleted();
  bool BeginIdScan();
  bool ReadNextIdEntry(uint32_t& id, uint32_t& readTime, uint32_t& readFlag);
  bool SetSortMode(uint32_t mode);

  bool IconExists(std::u16string_view iconName);
  bool LogoExists(std::u16string_view logoName);
  bool ArticleBodyExists(uint32_t articleId);
  // The article has its record and its body file. A body file without a record is what a crash
  // before a durable point leaves; such an article is stored again.
  bool ArticleIsStored(uint32_t articleId);
  bool WriteIcon(std::u16string_view iconName, const void* bytes, size_t length);
  bool WriteArticleBody(uint32_t articleId, std::string_view body);
  bool OpenImageFile(uint32_t articleId, uint32_t index);
  bool WriteImageData(const void* bytes, size_t length);
  bool CloseImageFile();
  bool OpenLogoFile(std::u16string_view logoName);
  bool WriteLogoData(const void* bytes, size_t length);
  bool CloseLogoFile();

  bool IsOpen() const { return volume_ != nullptr; }
  const std::filesystem::path& RootFolder() const { return rootFolder_; }

  static std::u16string MakeDescendingKey(uint32_t value, std::u16string_view title);
  static std::u16string MakeCascadeKey(uint32_t readTime, uint32_t receivedDate, std::u16string_view title);

 private:
  // A file written in full beside its name, put in place at the durable point.
  struct PendingFile {
    DeviceFolder* folder;
    std::string temporary;
    std::string name;
  };
  // A file being streamed in pieces: it becomes pending when it is closed.
  struct StreamedFile {
    DeviceFolder* folder = nullptr;
    std::string temporary, name;
    int fd = -1;
  };
  // What one database's lookup records hold, built once per transaction: key -> record.
  struct LookupIndex {
    bool loaded = false;
    std::map<std::u16string, cedb::CEOID> text;  // keys folded to one case
    std::unordered_map<uint32_t, cedb::CEOID> number;
  };

  int StoreInBatch(const DeviceArticle& article, std::string_view body);
  int InsertInBatch(const DeviceArticle& article);
  cedb::CEOID FindLookupRecord(cedb::Database& db, const cedb::PropVal& key);
  cedb::CEOID AddLookupReference(cedb::Database& db, const cedb::PropVal& key, const cedb::PropVal* extra = nullptr);
  bool ChangeLookupCount(cedb::Database& db, cedb::CEOID record, bool up);
  int DeleteArticleRecord(cedb::CEOID record, const std::vector<cedb::PropVal>& props);
  LookupIndex& IndexOf(cedb::Database& db);
  std::set<uint32_t>& ArticleIds();
  void ForgetVolumeKnowledge();

  // Files: a name resolved in its folder (empty when refused), existence that counts what the
  // batch wrote, and whole or streamed writes that join the batch.
  std::string NameIn(DeviceFolder& folder, std::string_view name);
  bool FileExists(DeviceFolder& folder, std::string_view name);
  bool WriteWholeFile(DeviceFolder& folder, std::string_view name, std::string_view data);
  bool OpenStreamed(StreamedFile& file, DeviceFolder& folder, std::string_view name);
  bool AppendStreamed(StreamedFile& file, const void* bytes, size_t length);
  bool CloseStreamed(StreamedFile& file);
  void DiscardStreamed(StreamedFile& file);
  void AddPending(DeviceFolder& folder, std::string temporary, std::string name);
  void DropPending();
  void DiscardImageFile();
  void DiscardLogoFile();

  DeviceRoot device_;
  std::unique_ptr<cedb::Volume> volume_;
  db::ArticleDatabases dbs_;
  std::filesystem::path rootFolder_;
  DeviceFolder aml_, images_, icons_, logos_;

  std::unique_ptr<cedb::Volume::Transaction> batch_;
  std::chrono::steady_clock::time_point batchStart_{};
  std::vector<PendingFile> pending_;
  std::map<std::pair<const DeviceFolder*, std::string>, size_t> pendingByName_;  // lower-case name -> pending_
  std::vector<std::pair<DeviceFolder*, std::string>> removals_;  // once the batch commits
  std::map<const cedb::Database*, LookupIndex> lookups_;
  std::optional<std::set<uint32_t>> articleIds_;

  StreamedFile image_, logo_;
};

}  // namespace cv::handheld
