// The handheld article database: database names, property identifiers and file-name forms.
#pragma once

#include <cstdint>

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

}  // namespace cv::handheld::db
