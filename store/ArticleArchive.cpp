// The store's archive writers: a date range of the store as book mark-up, the view as a BV2 book.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "bookc/BookExportText.h"
#include "bookc/BookSourceExporter.h"
#include "platform/paths.h"
#include "store/ArticleStore.h"

namespace cv::store {

namespace fs = std::filesystem;

namespace {

// Clears the export-running flag however the writer returns.
class ExportRunningScope {
 public:
  explicit ExportRunningScope(CArticleStore& store) : store_(store) { store_.SetExportRunning(TRUE); }
  ~ExportRunningScope() { store_.SetExportRunning(FALSE); }
  ExportRunningScope(const ExportRunningScope&) = delete;
  ExportRunningScope& operator=(const ExportRunningScope&) = delete;

 private:
  CArticleStore& store_;
};

BOOL Fail(std::string* error, std::string why) {
  if (error != nullptr) *error = std::move(why);
  return FALSE;
}

// Renames from to to unless to exists (an older archive of that name is never replaced).
bool RenameNoReplace(const fs::path& from, const fs::path& to, std::string& why) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno == EINVAL || errno == ENOSYS) {
    // A file system without the flag: a hard link fails the same way when to exists.
    if (link(from.c_str(), to.c_str()) == 0) {
      unlink(from.c_str());
      return true;
    }
  }
  why = std::strerror(errno);
  return false;
}

bool EnsureFolder(const fs::path& folder, std::string& why) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (fs::is_directory(folder, ec)) return true;
  why = "cannot create " + folder.string();
  return false;
}

}  // namespace

BOOL CArticleStore::WriteArchiveBookSource(std::string& outName, std::string_view from, std::string_view to,
                                           int sourceIndex, std::string* error) {
  auto lock = Lock();
  if (all_.GetSize() == 0) return Fail(error, "the store holds no articles");
  ExportRunningScope running(*this);
  const fs::path archive = articlesFolder_ / "archive";
  const fs::path aml = articlesFolder_ / "aml";
  const fs::path temp = archive / "temp.txt";
  std::string why;
  if (!EnsureFolder(archive, why)) return Fail(error, why);
  std::FILE* out = std::fopen(temp.c_str(), "wb");
  if (out == nullptr) return Fail(error, "cannot create " + temp.string() + ": " + std::strerror(errno));
  auto put = [out](const std::string& s) { return std::fwrite(s.data(), 1, s.size(), out) == s.size(); };
  const std::string& header = cv::bookc::BookMarkupHeader();
  bool ok = put(cv::bookc::ToTextModeLine(std::string_view(header).substr(0, header.size() - 1)));
  const std::string source = sourceIndex > 0 ? GetValue(1, sourceIndex - 1) : std::string();
  std::string first, last, text;
  // Every article of the range from the store, whatever the list shows (a quick find, a category):
  // the run then deletes the range, and must delete only what this file holds.
  for (const CArticleRecord* r : all_) {
    if (!ok) break;
    const std::string_view date = r->fileName.substr(0, 8);
    if (date < from || date > to) continue;
    if (sourceIndex > 0 && r->source != source) continue;
    const fs::path file = cv::paths::SafeJoin(aml, r->fileName);
    if (file.empty() || !cv::paths::ReadFile(file, &text)) {
      // A record whose file is gone loses nothing by going; a file that is there but cannot be
      // read would be deleted unarchived, so nothing is archived or deleted.
      std::error_code ec;
      if (file.empty() || !fs::exists(file, ec)) continue;
      std::fclose(out);
      fs::remove(temp);
      return Fail(error, "cannot read " + file.string());
    }
    if (first.empty()) first = r->fileName.substr(0, 12);
    last = r->fileName.substr(0, 12);
    for (std::string& line : cv::bookc::SplitTextLines(text)) {
      if (line.find("<catset>") != std::string::npos) cv::bookc::NormaliseArchiveCategoryLine(line);
      ok = ok && put(cv::bookc::ToTextModeLine(line));
    }
  }
  ok = std::fflush(out) == 0 && ok;
  ok = std::fclose(out) == 0 && ok;
  if (!ok) {
    fs::remove(temp);
    return Fail(error, "cannot write " + temp.string());
  }
  const std::string name = first + "_TO_" + last + ".txt";
  if (!RenameNoReplace(temp, archive / name, why)) {
    fs::remove(temp);
    return Fail(error, "cannot name the archive " + name + ": " + why);
  }
  outName = name;
  return TRUE;
}

BOOL CArticleStore::WriteArchiveBv2Book(std::string& outPath, std::string* error) {
  auto lock = Lock();
  const int count = view_.GetSize();
  if (count == 0) return Fail(error, "the view is empty");
  ExportRunningScope running(*this);
  const fs::path archive = articlesFolder_ / "archive";
  const fs::path aml = articlesFolder_ / "aml";
  const std::string name =
      std::string(view_.GetAt(count - 1)->fileName.substr(0, 12)) + "_TO_" +
      std::string(view_.GetAt(0)->fileName.substr(0, 12)) + ".bv";
  const fs::path path = archive / name;
  std::string why;
  if (!EnsureFolder(archive, why)) return Fail(error, why);

  std::vector<std::string> names;
  for (const CArticleRecord* r : view_) names.push_back(r->fileName.str());
  if (!cv::bookc::WriteArticlesBv2Book(aml, names, path, &why)) return Fail(error, why);
  outPath = path.string();
  return TRUE;
}

}  // namespace cv::store
