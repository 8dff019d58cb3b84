// CDeviceStoreWriter: the sync library's writer of the handheld article database and its files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "handheld/host/Device.h"
#include "platform/cedb/cedb.h"
#include "platform/paths.h"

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

// Opened for one export call and closed before it returns. It deliberately keeps no cache:
// the reader may change the same volume between calls.
class CDeviceStoreWriter {
 public:
  explicit CDeviceStoreWriter(DeviceRoot device);
  virtual ~CDeviceStoreWriter();
  CDeviceStoreWriter(const CDeviceStoreWriter&) = delete;
  CDeviceStoreWriter& operator=(const CDeviceStoreWriter&) = delete;

  int Open(std::u16string_view dataRoot);
  void Close();
  int OpenOrCreateDatabase(const char* name, std::unique_ptr<cedb::Database>& handle,
                           const std::vector<cedb::SortOrder>& sortOrders, cedb::CEPROPID sortProp);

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

  bool IconExists(std::u16string_view iconName) const;
  bool LogoExists(std::u16string_view logoName) const;
  bool ArticleBodyExists(uint32_t articleId) const;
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
  std::filesystem::path BodyFile(uint32_t articleId) const;
  std::filesystem::path ImageFile(uint32_t articleId, uint32_t index) const;
  std::filesystem::path IconFile(std::u16string_view iconName) const;
  std::filesystem::path LogoFile(std::u16string_view logoName) const;

  static std::u16string MakeDescendingKey(uint32_t value, std::u16string_view title);
  static std::u16string MakeCascadeKey(uint32_t readTime, uint32_t receivedDate, std::u16string_view title);

 private:
  cedb::CEOID FindLookupRecord(cedb::Database& db, const cedb::PropVal& key);
  cedb::CEOID AddLookupReference(cedb::Database& db, const cedb::PropVal& key, const cedb::PropVal* extra = nullptr);
  bool ChangeLookupCount(cedb::Database& db, cedb::CEOID record, bool up);
  int DeleteArticleRecord(cedb::CEOID record, const std::vector<cedb::PropVal>& props);
  void DiscardImageFile();
  void DiscardLogoFile();
  std::filesystem::path Folder(const std::filesystem::path& folder, const std::string& name) const;

  DeviceRoot device_;
  std::unique_ptr<cedb::Volume> volume_;
  std::unique_ptr<cedb::Database> cvDb_, deletedDb_, dateDb_, authorDb_, srcDb_, pcatDb_, scatDb_, regionDb_,
      exSort1_, exSort2_, config_;
  std::filesystem::path rootFolder_, volumeFile_, amlFolder_, imagesFolder_, iconsFolder_, logosFolder_;
  std::unique_ptr<paths::AtomicFile> imageFile_;
  std::filesystem::path imagePath_;
  std::unique_ptr<paths::AtomicFile> logoFile_;
  std::filesystem::path logoPath_;
};

}  // namespace cv::handheld
