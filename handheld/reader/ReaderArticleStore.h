// CReaderArticleStore: the reader's access to the handheld article database the sync library writes.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "handheld/host/Device.h"
#include "handheld/reader/DibSection.h"
#include "handheld/reader/ReaderInterfaces.h"
#include "handheld/sync/ArticleDbFormat.h"
#include "platform/cedb/cedb.h"

namespace cv::reader {

using cedb::CEOID;

// Parameters of the change notifications the frame receives.
constexpr int kNotifyArticles = 1000;  // CVDb
constexpr int kNotifyConfig = 1001;    // Config

// Results of Open besides the Win32 codes of the failing step.
constexpr int kOpenNoCard = 2;

// One instance, on the reader's only thread. It keeps the databases open between calls; the
// sync library may write the same volume meanwhile, so every list read seeks afresh and the
// frame polls for changes (PollNotifications) the way the engine's notifications would arrive.
class CReaderArticleStore {
 public:
  explicit CReaderArticleStore(handheld::DeviceRoot device);
  ~CReaderArticleStore();
  CReaderArticleStore(const CReaderArticleStore&) = delete;
  CReaderArticleStore& operator=(const CReaderArticleStore&) = delete;

  int Open(bool onCard);
  void Close();
  bool IsOpen() const { return volume_ != nullptr; }
  bool OnCard() const { return onCard_; }

  uint32_t GetArticleCount() const;
  uint32_t GetSourceCount() const;
  uint32_t GetListCount() const;

  void SetSortMode(uint32_t mode, IProgress* progress);
  void LoadSortMode(IProgress* progress = nullptr);
  uint32_t SortMode() const { return sortMode_; }

  CEOID SeekListPosition(uint32_t position);
  bool FindListPosition(CEOID record, uint32_t& position);

  struct Article {
    CEOID record = 0;
    uint32_t articleId = 0;
    std::u16string title;
    std::filesystem::path file;
    std::u16string logoName;
    CEOID source = 0;
    uint32_t date = 0;
  };
  bool ReadArticleAt(uint32_t position, Article& out);

  // The title in UTF-8 (valid until the next row read), or null when the row cannot be read.
  const char* GetRowTitle(uint32_t position, const CDibSection*& icon, bool& read);

  bool ReadSourceByRecord(CEOID record, std::u16string& name, std::u16string& logo);
  bool ReadSourceAt(uint32_t position, std::u16string& name, std::u16string& logo);
  CEOID GetSourceRecordAt(uint32_t position);

  const std::filesystem::path& GetImagesFolder() const { return imagesFolder_; }
  const std::filesystem::path& GetLogosFolder() const { return logosFolder_; }
  const std::filesystem::path& GetRootFolder() const { return rootFolder_; }
  // A picture named by the page: the article's picture n, or the logo of a source; empty when
  // the name is refused.
  std::filesystem::path ArticlePictureFile(uint32_t articleId, uint32_t index) const;
  std::filesystem::path LogoFile(const std::string& logoName) const;

  bool GetStorageCardName(std::string& name) const;

  bool MarkReadAt(uint32_t position, bool flag);
  bool DeleteArticle(CEOID record);
  bool DeleteSelected(const std::vector<uint32_t>& positions, IProgress* progress);
  int DeleteAllRead(IProgress* progress);

  void FilterBySource(CEOID source, IProgress* progress, bool exclude);
  void ClearFilter();
  bool FilterActive() const { return filterSource_ != 0; }
  CEOID FilterSource() const { return filterSource_; }
  bool FilterExcludes() const { return filterExclude_; }

  // Moves the data between main memory and the card. Unlike a plain copy, the store switches
  // only after every file arrived intact: the result is 0 when the data now lives at the new
  // place, else a Win32 code and the store is open at the old place again (kOpenNoCard when
  // there is no card).
  int MoveData(bool toCard, IReaderPrompt& prompt, IProgress* progress);

  // The databases' change notifications, collected since the last call: kNotifyArticles,
  // kNotifyConfig, in that order.
  std::vector<int> PollNotifications();

  // Reader's Cascade key: read time, then the received date as it is, then the title.
  static std::u16string MakeReaderCascadeKey(uint32_t readTime, uint32_t receivedDate, std::u16string_view title);

  // Tests fix the clock.
  void SetClock(std::function<uint32_t()> now) { now_ = std::move(now); }

 private:
  void ApplySortMode(uint32_t mode, IProgress* progress);
  cedb::Database* OrderDatabase() const;
  bool ReadRecord(cedb::Database& db, const std::vector<cedb::CEPROPID>& which, std::vector<cedb::PropVal>& props,
                  CEOID* oid = nullptr);
  bool SetReadFlag(CEOID record, bool flag);
  void UpdateCascadeKey(CEOID record);
  bool DeleteRecords(CEOID record);
  void ReleaseLookup(cedb::Database* db, CEOID record);
  void LoadIconCache();
  void AddIcon(const std::filesystem::path& file);
  std::string DataRootFor(bool onCard, bool& ok) const;
  static uint32_t CountOf(cedb::Database* db);

  handheld::DeviceRoot device_;
  bool onCard_ = false;
  std::unique_ptr<cedb::Volume> volume_;
  handheld::db::ArticleDatabases dbs_;
  uint32_t sortMode_ = 0;
  std::filesystem::path rootFolder_, amlFolder_, imagesFolder_, iconsFolder_, logosFolder_;
  std::unique_ptr<cedb::ChangeWatch> articlesWatch_, configWatch_;
  std::vector<CEOID> filter_;
  CEOID filterSource_ = 0;
  bool filterExclude_ = false;
  std::map<std::string, std::unique_ptr<CDibSection>> icons_;
  std::string rowTitle_;
  std::function<uint32_t()> now_;
};

}  // namespace cv::reader
