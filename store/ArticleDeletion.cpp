// Deleting articles from the store and the disk: one, the selection, a source, a date range, by age.
#include <algorithm>
#include <system_error>

#include "platform/paths.h"
#include "store/ArticleStore.h"

namespace cv::store {

namespace fs = std::filesystem;

namespace {

// The picture stem of an article file name: the 32 hexadecimal digits after its last underscore.
std::string PictureStem(std::string_view fileName) {
  const size_t underscore = fileName.rfind('_');
  // 33 is the underscore itself plus 32 digits: with the underscore at index 8 the name needs at
  // least 41 characters. A name without a full stem gives an empty string, which callers take as
  // "no pictures".
  if (underscore == std::string_view::npos || fileName.size() < underscore + 33) return {};
  const std::string_view stem = fileName.substr(underscore + 1, 32);
  for (char c : stem) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return {};
  }
  return std::string(stem);
}

}  // namespace

void CArticleStore::SetPalmDeletionMarker(std::function<void(const std::string&)> marker) {
  auto lock = Lock();
  palmMarker_ = std::move(marker);
}

void CArticleStore::DeleteArticleFiles(std::string_view fileName) {
  const std::string stem = PictureStem(fileName);
  if (stem.empty()) return;
  // The stem is checked, so the pattern can match only this article's pictures.
  for (const fs::path& picture : cv::paths::FindFiles(GetArticlesFolder() / "images", stem + "_*")) {
    std::error_code ec;
    fs::remove(picture, ec);
  }
}

bool CArticleStore::DeleteArticleFileAndPictures(const std::string& fileName, bool mark) {
  // Names from the index or a handheld become a path only as one plain file name.
  const fs::path file = cv::paths::SafeJoin(GetArticlesFolder() / "aml", fileName);
  std::error_code ec;
  // Removing the article file decides the rest. If the name is refused, the file is missing or the
  // removal fails, the pictures stay and the marker is not called.
  if (file.empty() || !fs::remove(file, ec)) return false;
  DeleteArticleFiles(fileName);
  if (mark && palmMarker_) palmMarker_(fileName);
  return true;
}

void CArticleStore::DeleteSelected() {
  auto lock = Lock();
  // The names are copied first because RemoveArticle changes the lists, the selection among them,
  // and frees the record. Looking each name up again also skips one that has already gone.
  std::vector<std::string> names;
  for (const CArticleRecord* r : selection_) names.push_back(r->fileName.str());
  for (const std::string& name : names) {
    CArticleRecord* r = FindArticleByFileName(name);
    if (!r) continue;
    RemoveArticle(r);  // out of every list of the store before it is freed
    DeleteArticleFileAndPictures(name, TRUE);
  }
}

// The pointers are read only while the names are collected, null ones being skipped; afterwards
// each record is found again by name, so a record listed twice does no harm. Unlike
// DeleteSelected, this passes FALSE and the marker is not told.
void CArticleStore::DeleteArticles(const std::vector<CArticleRecord*>& records) {
  auto lock = Lock();
  std::vector<std::string> names;
  for (const CArticleRecord* r : records)
    if (r) names.push_back(r->fileName.str());
  for (const std::string& name : names) {
    CArticleRecord* r = FindArticleByFileName(name);
    if (!r) continue;
    RemoveArticle(r);
    DeleteArticleFileAndPictures(name, FALSE);
  }
}

int CArticleStore::DeleteArticleById(uint32_t id) {
  auto lock = Lock();
  const int index = FindArticleById(id);
  if (index < 0) return 0;
  // DeleteArticles takes the lock again while it is held here, so the lock must allow the same
  // thread to enter twice.
  DeleteArticles({all_.GetAt(index)});
  return 1;
}

// The text behind source must not belong to one of the matching records: it is compared again for
// the value list after they have been freed.
BOOL CArticleStore::DeleteSourceArticles(std::string_view source) {
  auto lock = Lock();
  if (source.empty()) return FALSE;
  std::vector<CArticleRecord*> matching;
  for (CArticleRecord* r : all_)
    if (r->source == source) matching.push_back(r);
  for (CArticleRecord* r : matching) {
    const std::string name = r->fileName.str();
    RemoveArticle(r);
    const fs::path file = cv::paths::SafeJoin(articlesFolder_ / "aml", name);
    std::error_code ec;
    if (!file.empty()) fs::remove(file, ec);
  }
  if (matching.empty()) return FALSE;
  // The source's value goes; the list keeps the others in their order.
  CategoryValueList& sources = values_[kCategoryNewsSource];
  // Values are copied out before Clear, since the list is rebuilt from them.
  const std::vector<std::string> kept = sources.Values();
  sources.Clear();
  for (const std::string& value : kept)
    if (value != source) sources.Append(value);
  return TRUE;
}

void CArticleStore::PurgeArticles(std::string_view from, std::string_view to, int sourceIndex, BOOL onlyRead,
                                  IPurgeProgress* progress) {
  // Only the names outlive the locked block. The slow file work and the message pumping below run
  // without this lock, when the records are already gone.
  std::vector<std::string> names;
  {
    auto lock = Lock();
    // sourceIndex counts from 1, and 0 or less means every source: 3 picks value 2 of the list.
    const std::string source =
        sourceIndex > 0 ? GetValue(kCategoryNewsSource, sourceIndex - 1) : std::string();
    std::vector<CArticleRecord*> matching;
    for (CArticleRecord* r : all_) {
      bool match;
      if (onlyRead) {
        // With onlyRead set, the date range and the source play no part.
        match = r->IsRead();
      } else {
        // The name starts with year, month and day as eight digits, so comparing text compares
        // dates. Both ends count: "20240131" is inside a range that ends on "20240131".
        const std::string_view day = std::string_view(r->fileName).substr(0, 8);
        match = day >= from && day <= to && (sourceIndex <= 0 || r->source == source);
      }
      if (match) matching.push_back(r);
    }
    for (CArticleRecord* r : matching) {
      names.push_back(r->fileName.str());
      RemoveArticle(r);
    }
    ClearFilters(FALSE);
  }
  if (progress) {
    progress->RefreshSubjectList();
    progress->PumpWaitingMessages();
    progress->ShowPanel();
  }
  const int total = static_cast<int>(names.size());
  for (int i = 0; i < total; ++i) {
    // A file that was not removed leaves the progress where it was; the next success jumps to its
    // own i + 1.
    if (!DeleteArticleFileAndPictures(names[static_cast<size_t>(i)], TRUE)) continue;
    if (progress) {
      progress->PumpWaitingMessages();
      progress->Progress(i + 1, total);
    }
  }
  if (progress) progress->HidePanel();
}

void CArticleStore::AutoPurge(DWORD setting, IPurgeProgress* progress) {
  std::time_t age;
  // The ages are in seconds: 3, 7, 14 and 31 days. Any other setting except 0 gives age 0, which
  // makes today the cut and takes every article dated up to and including today.
  switch (setting) {
    case 0: return;
    case 1: age = 259200; break;
    case 2: age = 604800; break;
    case 3: age = 1209600; break;
    case 4: age = 2678400; break;
    default: age = 0; break;
  }
  std::vector<std::string> names;
  {
    auto lock = Lock();
    const std::time_t cut = Now() - age;
    std::tm tm{};
    localtime_r(&cut, &tm);
    char day[48];
    // The padding to two digits keeps the text comparable with the file names. Setting 1 at noon
    // on 15 March 2024 gives "20240312": articles of the 12th go, those of the 13th stay.
    std::snprintf(day, sizeof day, "%d%.2d%.2d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    std::vector<CArticleRecord*> old;
    for (CArticleRecord* r : all_)
      if (std::string_view(r->fileName).substr(0, 8) <= std::string_view(day)) old.push_back(r);
    // The records leave the store (every list of it) before any file goes, in one turn of the lock.
    for (CArticleRecord* r : old) {
      names.push_back(r->fileName.str());
      RemoveArticle(r);
    }
  }
  // With nothing old enough, the panel is not shown at all.
  if (names.empty()) return;
  if (progress) {
    progress->PumpWaitingMessages();
    progress->ShowPanel();
  }
  const int total = static_cast<int>(names.size());
  for (int done = 0; done < total; ++done) {
    DeleteArticleFileAndPictures(names[static_cast<size_t>(done)], TRUE);
    if (progress) {
      progress->PumpWaitingMessages();
      progress->Progress(done, total);
    }
  }
  if (progress) {
    progress->RefreshSubjectList();
    progress->HidePanel();
  }
}

}  // namespace cv::store
