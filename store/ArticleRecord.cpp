// Names of the category kinds and the texts derived from an article file name.
#include "store/ArticleRecord.h"

#include <array>
#include <cstring>

namespace cv::store {

namespace {
// Entries stand in CategoryKind order, because CategoryKindName uses the kind's number as the
// index.
constexpr std::array<std::string_view, kCategoryKindCount> kKindNames = {
    "Author", "News Source", "Primary Category", "Secondary Category", "Region", "Date", "Year"};
// KindText returns a reference, so its answer for an unknown kind must be an object that outlives
// the call.
const CategoryText kEmpty;
}  // namespace

std::string_view CategoryKindName(int kind) {
  if (kind < 0 || kind >= kCategoryKindCount) return {};
  return kKindNames[static_cast<size_t>(kind)];
}

// The result points into fileName and lives no longer than its characters. In
// "202401021530_Herald_7.aml" the underscores are at 12 and 19, so 6 characters from 13 give
// "Herald".
std::string_view SourcePartOfFileName(std::string_view fileName) {
  const size_t first = fileName.find('_');
  if (first == std::string_view::npos) return {};
  const size_t second = fileName.find('_', first + 1);
  if (second == std::string_view::npos) return {};
  return fileName.substr(first + 1, second - first - 1);
}

// Writes no terminating NUL. The hyphens are written even when digits are missing: "2024" gives
// "2024--", length 6.
size_t DateTextFromFileName(std::string_view fileName, char* out) {
  // Short names give short parts rather than reading past the end.
  auto part = [&](size_t pos, size_t len) {
    // substr throws when pos is beyond the end, hence the test first.
    return pos < fileName.size() ? fileName.substr(pos, len) : std::string_view();
  };
  char* w = out;
  for (const std::string_view p : {part(0, 4), std::string_view("-"), part(4, 2), std::string_view("-"), part(6, 2)}) {
    // A missing part is a default view with a null pointer, which memcpy must not be given even
    // for zero bytes.
    if (p.empty()) continue;
    std::memcpy(w, p.data(), p.size());
    w += p.size();
  }
  return static_cast<size_t>(w - out);
}

std::string SourceFromFileName(std::string_view fileName) { return std::string(SourcePartOfFileName(fileName)); }

std::string YearFromFileName(std::string_view fileName) { return std::string(fileName.substr(0, 4)); }

std::string DateTextFromFileName(std::string_view fileName) {
  char text[10];
  return std::string(text, DateTextFromFileName(fileName, text));
}

void CArticleRecord::SetFileNameAndDerived(std::string_view name) {
  fileName = name;
  DeriveFromFileName();
}

// Overwrites all three texts, so a name with fewer than two underscores empties source.
void CArticleRecord::DeriveFromFileName() {
  const std::string_view name = fileName;
  source = SourcePartOfFileName(name);
  year = name.substr(0, 4);
  char text[10];
  dateText = std::string_view(text, DateTextFromFileName(name, text));
}

const CategoryText& CArticleRecord::KindText(int kind) const {
  switch (kind) {
    case kCategoryAuthor: return author;
    case kCategoryNewsSource: return source;
    case kCategoryPrimary: return primaryCategory;
    case kCategorySecondary: return secondaryCategory;
    case kCategoryRegion: return region;
    case kCategoryDate: return dateText;
    case kCategoryYear: return year;
    default: return kEmpty;
  }
}

}  // namespace cv::store
