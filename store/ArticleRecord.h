// One article known to the desktop program, and the seven ways of grouping articles.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "store/RecordText.h"

namespace cv::store {

// Bits of CArticleRecord::flags; the other bits are kept and stored unchanged.
using ArticleFlags = uint32_t;
inline constexpr ArticleFlags kArticleUnread = 0x80000000u;
inline constexpr ArticleFlags kArticleInSearchCorpus = 0x40000000u;

// Numbers the category list, the filters and the usage counters share.
enum CategoryKind : int {
  kCategoryAuthor = 0,
  kCategoryNewsSource = 1,
  kCategoryPrimary = 2,
  kCategorySecondary = 3,
  kCategoryRegion = 4,
  kCategoryDate = 5,
  kCategoryYear = 6,
};
constexpr int kCategoryKindCount = 7;

// "Author", "News Source", ...; "" for a value outside 0-6.
std::string_view CategoryKindName(int kind);

// The parts the store derives from an article file name ("yyyymmddhhmm_source_....aml").
// source: between the first and the second underscore, "" with fewer than two.
std::string SourceFromFileName(std::string_view fileName);
// year: the first four characters.
std::string YearFromFileName(std::string_view fileName);
// dateText: characters 1-4, 5-6 and 7-8 joined by "-".
std::string DateTextFromFileName(std::string_view fileName);
// The same without copies: source as a part of fileName, dateText written to out (at most 10
// characters), returning its length.
std::string_view SourcePartOfFileName(std::string_view fileName);
size_t DateTextFromFileName(std::string_view fileName, char* out);

// A plain record: no behaviour beyond keeping its texts; the store owns every record and the
// indexes only point at them.
struct CArticleRecord {
  RecordText fileName;
  CategoryText source;
  RecordText title;
  CategoryText secondaryCategory;
  CategoryText author;
  CategoryText dateText;
  CategoryText year;
  CategoryText region;
  CategoryText primaryCategory;
  std::time_t articleDate = 0;  // memory only, never stored in the index file
  uint32_t receivedTime = 0;
  uint32_t lastViewed = 0;      // 0 = never shown
  uint32_t articleId = 0;
  uint32_t flags = 0;

  void SetFileName(std::string_view text) { fileName = text; }
  void SetSource(std::string_view text) { source = text; }
  void SetTitle(std::string_view text) { title = text; }
  void SetSecondaryCategory(std::string_view text) { secondaryCategory = text; }
  void SetAuthor(std::string_view text) { author = text; }
  void SetDateText(std::string_view text) { dateText = text; }
  void SetYear(std::string_view text) { year = text; }
  void SetRegion(std::string_view text) { region = text; }
  void SetPrimaryCategory(std::string_view text) { primaryCategory = text; }

  const std::string& GetSource() const { return source; }

  // Sets fileName and the three texts derived from it.
  void SetFileNameAndDerived(std::string_view name);
  // Sets source, year and dateText from fileName.
  void DeriveFromFileName();

  // The text of one CategoryKind field; "" for a kind outside 0-6.
  const std::string& KindValue(int kind) const { return KindText(kind).str(); }
  const CategoryText& KindText(int kind) const;

  bool IsRead() const { return (flags & kArticleUnread) == 0; }

  // Flags of a newly registered article: unread, not yet in the search corpus.
  static uint32_t NewArticleFlags(uint32_t old) {
    return (old & ~(kArticleUnread | kArticleInSearchCorpus)) | kArticleUnread;
  }
};

}  // namespace cv::store
