// Names of the category kinds and the texts derived from an article file name.
#include "store/ArticleRecord.h"

#include <array>

namespace cv::store {

namespace {
constexpr std::array<std::string_view, kCategoryKindCount> kKindNames = {
    "Author", "News Source", "Primary Category", "Secondary Category", "Region", "Date", "Year"};
const std::string kEmpty;
}  // namespace

std::string_view CategoryKindName(int kind) {
  if (kind < 0 || kind >= kCategoryKindCount) return {};
  return kKindNames[static_cast<size_t>(kind)];
}

std::string SourceFromFileName(std::string_view fileName) {
  const size_t first = fileName.find('_');
  if (first == std::string_view::npos) return {};
  const size_t second = fileName.find('_', first + 1);
  if (second == std::string_view::npos) return {};
  return std::string(fileName.substr(first + 1, second - first - 1));
}

std::string YearFromFileName(std::string_view fileName) { return std::string(fileName.substr(0, 4)); }

std::string DateTextFromFileName(std::string_view fileName) {
  // Short names give short parts rather than reading past the end.
  auto part = [&](size_t pos, size_t len) {
    return pos < fileName.size() ? fileName.substr(pos, len) : std::string_view();
  };
  std::string out;
  out.reserve(10);
  out.append(part(0, 4)).append(1, '-').append(part(4, 2)).append(1, '-').append(part(6, 2));
  return out;
}

void CArticleRecord::SetFileNameAndDerived(std::string_view name) {
  fileName.assign(name);
  DeriveFromFileName();
}

void CArticleRecord::DeriveFromFileName() {
  source = SourceFromFileName(fileName);
  year = YearFromFileName(fileName);
  dateText = DateTextFromFileName(fileName);
}

const std::string& CArticleRecord::KindValue(int kind) const {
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
