// The handheld article database: database names, property identifiers, file-name forms, and its table list.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/cedb/cedb.h"

namespace cv::handheld::db {

using cedb::CEVT_BOOL;
using cedb::CEVT_LPWSTR;
using cedb::CEVT_UI4;
using cedb::MakePropId;

constexpr const char* kVolumeFile = "CvData.ndb";
constexpr const char* kAmlFolder = "Aml";
constexpr const char* kImagesFolder = "Images";
constexpr const char* kIconsFolder = "Icons";
constexpr const char* kLogosFolder = "Logos";
constexpr const char* kMainMemoryRoot = "CvData";

constexpr const char* kCVDb = "CVDb";
constexpr const char* kDeletedDB = "DeletedDB";
constexpr const char* kDateDB = "DateDB";
constexpr const char* kAuthorDB = "AuthorDB";
constexpr const char* kSrcDB = "SrcDB";
constexpr const char* kPCatDB = "PCatDB";
constexpr const char* kSCatDB = "SCatDB";
constexpr const char* kRegion = "Region";
constexpr const char* kExSort1 = "ExSort1";
constexpr const char* kExSort2 = "ExSort2";
constexpr const char* kConfig = "Config";

// CVDb
constexpr uint32_t kTitle = MakePropId(0, CEVT_LPWSTR);
constexpr uint32_t kReadFlag = MakePropId(1, CEVT_BOOL);
constexpr uint32_t kArticleId = MakePropId(2, CEVT_UI4);
constexpr uint32_t kIconName = MakePropId(3, CEVT_LPWSTR);
constexpr uint32_t kAuthorRef = MakePropId(4, CEVT_UI4);
constexpr uint32_t kSourceRef = MakePropId(5, CEVT_UI4);
constexpr uint32_t kPrimaryCategoryRef = MakePropId(6, CEVT_UI4);
constexpr uint32_t kSecondaryCategoryRef = MakePropId(7, CEVT_UI4);
constexpr uint32_t kRegionRef = MakePropId(8, CEVT_UI4);
constexpr uint32_t kReceivedDate = MakePropId(9, CEVT_UI4);
constexpr uint32_t kArticleDate = MakePropId(10, CEVT_UI4);
constexpr uint32_t kDateRef = MakePropId(11, CEVT_UI4);
constexpr uint32_t kExSort1Ref = MakePropId(12, CEVT_UI4);
constexpr uint32_t kLogoName = MakePropId(13, CEVT_LPWSTR);
constexpr uint32_t kExSort2Ref = MakePropId(14, CEVT_UI4);
constexpr uint32_t kReadTime = MakePropId(15, CEVT_UI4);

// Lookup databases: the key (unsigned in DateDB, text elsewhere), the reference count, and in
// SrcDB the logo name of the source's first article.
constexpr uint32_t kLookupKeyText = MakePropId(0, CEVT_LPWSTR);
constexpr uint32_t kLookupKeyNumber = MakePropId(0, CEVT_UI4);
constexpr uint32_t kLookupCount = MakePropId(1, CEVT_UI4);
constexpr uint32_t kSourceLogoName = MakePropId(2, CEVT_LPWSTR);

// ExSort1 and ExSort2
constexpr uint32_t kSortRecordRef = MakePropId(0, CEVT_UI4);
constexpr uint32_t kSortBySource = MakePropId(1, CEVT_LPWSTR);
constexpr uint32_t kSortByCategory = MakePropId(2, CEVT_LPWSTR);
constexpr uint32_t kSortByReceived = MakePropId(3, CEVT_LPWSTR);
constexpr uint32_t kSortByArticleDate = MakePropId(4, CEVT_LPWSTR);
constexpr uint32_t kCascadeKey = MakePropId(1, CEVT_LPWSTR);

// Config and DeletedDB
constexpr uint32_t kSortMode = MakePropId(0, CEVT_UI4);
constexpr uint32_t kDeletedArticleId = MakePropId(2, CEVT_UI4);

// Creation description flags (name valid, type valid, no compression) and the sort flag used
// for every sort order (case-insensitive, ascending).
constexpr uint32_t kCreateFlags = 0x00010003;
constexpr uint32_t kSortFlags = cedb::CEDB_SORT_CASEINSENSITIVE;

// The handheld registry key of the article data.
constexpr const char* kRegistryKey = "SOFTWARE\\Veltrane Ltd.\\Corvame";
constexpr const char* kOnCardValue = "OnCard";

enum ListSortMode : uint32_t { Alphabetically = 0, ArticleDate = 1, ReceivedDate = 2, Source = 3, Category = 4, CascadeBrowsing = 5 };

// Handles on the volume's eleven databases; the reader and the sync writer each hold one set.
struct ArticleDatabases {
  std::unique_ptr<cedb::Database> cvDb, deletedDb, dateDb, authorDb, srcDb, pcatDb, scatDb, regionDb, exSort1,
      exSort2, config;

  void CloseAll() {
    for (auto* handle : {&cvDb, &deletedDb, &dateDb, &authorDb, &srcDb, &pcatDb, &scatDb, &regionDb, &exSort1,
                         &exSort2, &config})
      handle->reset();
  }
};

// One database of the volume: its name, where its handle is kept, the sort orders it is created
// with, and the property its handle walks in (0: its first sort order).
struct ArticleTable {
  const char* name;
  std::unique_ptr<cedb::Database> ArticleDatabases::*handle;
  std::vector<cedb::SortOrder> sorts;
  cedb::CEPROPID sortProp;
};

// The volume's databases, in the order they are opened.
inline const std::vector<ArticleTable>& ArticleTables() {
  using cedb::SortOrder;
  static const SortOrder byText{kLookupKeyText, kSortFlags};
  static const std::vector<ArticleTable> tables = {
      {kCVDb, &ArticleDatabases::cvDb, {{kTitle, kSortFlags}}, kTitle},
      {kDeletedDB, &ArticleDatabases::deletedDb, {}, 0},
      {kDateDB, &ArticleDatabases::dateDb, {{kLookupKeyNumber, kSortFlags}}, 0},
      {kAuthorDB, &ArticleDatabases::authorDb, {byText}, 0},
      {kSrcDB, &ArticleDatabases::srcDb, {byText}, 0},
      {kPCatDB, &ArticleDatabases::pcatDb, {byText}, 0},
      {kSCatDB, &ArticleDatabases::scatDb, {byText}, 0},
      {kRegion, &ArticleDatabases::regionDb, {byText}, 0},
      {kExSort1,
       &ArticleDatabases::exSort1,
       {{kSortBySource, kSortFlags},
        {kSortByCategory, kSortFlags},
        {kSortByReceived, kSortFlags},
        {kSortByArticleDate, kSortFlags}},
       0},
      {kExSort2, &ArticleDatabases::exSort2, {{kCascadeKey, kSortFlags}}, 0},
      {kConfig, &ArticleDatabases::config, {}, 0},
  };
  return tables;
}

// Opens one database of the volume into its handle, creating it first when it is not there.
// 0, or the volume's error code; running out of memory is answered as it is, with no creation.
inline int OpenOrCreateTable(cedb::Volume& volume, const ArticleTable& table, ArticleDatabases& handles) {
  constexpr int kErrNotEnoughMemory = 8;
  std::unique_ptr<cedb::Database>& handle = handles.*table.handle;
  int code = cedb::Database::Open(volume, table.name, table.sortProp, cedb::CEDB_AUTOINCREMENT, handle);
  if (code == 0 || code == kErrNotEnoughMemory) return code;
  cedb::DatabaseInfo info;
  info.name = table.name;
  info.sortOrders.assign(table.sorts.begin(),
                         table.sorts.begin() + std::min(table.sorts.size(), cedb::kMaxSortOrders));
  cedb::CEOID oid = 0;
  code = volume.CreateDatabase(info, oid);
  if (code) return code;
  return cedb::Database::OpenByOid(volume, oid, table.sortProp, cedb::CEDB_AUTOINCREMENT, handle);
}

}  // namespace cv::handheld::db
