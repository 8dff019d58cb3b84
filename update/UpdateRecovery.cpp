// After a killed update: its temporary files removed, its unindexed article files taken back in.
#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/paths.h"
#include "store/ArticleStore.h"
#include "store/BigLog.h"
#include "update/NewsUpdateDialog.h"
#include "update/UpdateText.h"

using cv::store::AppendBigLog;
using cv::store::CArticleIndex;
using cv::store::CArticleRecord;

namespace cv::update {

namespace fs = std::filesystem;

namespace {

// The folders an update writes into.
constexpr const char* kWrittenFolders[] = {"", "aml", "images", "scripts", "logos", "Lozenge", "UploadData", "logs"};

// Undoes the writer's escaping of a category value: &quot; &lt; &gt;.
std::string DecodeFieldValue(std::string_view value) {
  // One pass from left to right, so a decoded character is never read again as part of another
  // entity; entities other than these three are copied unchanged.
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size();) {
    // compare shortens its length to what is left of the value, so an entity cut off at the end
    // matches nothing and is copied character by character.
    if (value.compare(i, 6, "&quot;") == 0) {
      out += '"';
      i += 6;
    } else if (value.compare(i, 4, "&lt;") == 0) {
      out += '<';
      i += 4;
    } else if (value.compare(i, 4, "&gt;") == 0) {
      out += '>';
      i += 4;
    } else {
      out += value[i++];
    }
  }
  return out;
}

std::string_view Unquoted(std::string_view text) {
  // The length check keeps a lone quote, which is both front and back, from being stripped.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

// A name the engine writes: twelve digits, "_", the source, "_", ... ".aml". Names the index
// load drops ("_000.aml") are left alone.
bool IsArticleFileName(std::string_view name) {
  // Eighteen is twelve digits, two underscores and the four characters of ".aml", so an empty
  // source still passes. The length is tested first because substr and name[12] rely on it.
  if (name.size() < 18 || name.substr(name.size() - 4) != ".aml" || name[12] != '_') return false;
  for (size_t i = 0; i < 12; ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return name.find('_', 13) != std::string_view::npos && name.find("_000.aml") == std::string_view::npos;
}

}  // namespace

// Reads only the first two lines: the title, then the category fields. Returns false with *article
// untouched when a line is missing, the title mark is absent or no Source field is found.
bool ReadArticleFileHead(const fs::path& file, UpdateArticle* article) {
  std::ifstream in(file, std::ios::binary);
  std::string titleLine, categoryLine;
  if (!in || !std::getline(in, titleLine) || !std::getline(in, categoryLine)) return false;
  // The file is opened in binary mode, so getline leaves the CR of a CR LF line end in place.
  for (std::string* line : {&titleLine, &categoryLine})
    if (!line->empty() && line->back() == '\r') line->pop_back();
  if (titleLine.compare(0, 5, "<new>") != 0) return false;

  UpdateArticle a;
  a.fileName = file.filename().string();
  // The title as the engine handed it on: the writer only escaped its angle brackets.
  a.title = DecodeFieldValue(std::string_view(titleLine).substr(5));
  constexpr std::string_view kOpen = "<catset>", kClose = "</catset>";
  bool sawSource = false;
  for (size_t at = categoryLine.find(kOpen); at != std::string::npos; at = categoryLine.find(kOpen, at)) {
    at += kOpen.size();
    const size_t end = categoryLine.find(kClose, at);
    // An element without its closing tag ends the reading, but the fields found before it are
    // kept.
    if (end == std::string::npos) break;
    const std::string_view element = std::string_view(categoryLine).substr(at, end - at);
    at = end + kClose.size();
    // The first equals sign divides key from value, so Author=a=b gives the value "a=b".
    const size_t equals = element.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Unquoted(element.substr(0, equals));
    const std::string value = DecodeFieldValue(Unquoted(element.substr(equals + 1)));
    if (key == "Source") {
      a.source = value;
      sawSource = true;
    } else if (key == "Primary Category") {
      a.primaryCategory = value;
    } else if (key == "Secondary Category") {
      a.secondaryCategory = value;
    } else if (key == "Region") {
      a.region = value;
    } else if (key == "Author") {
      a.author = value;
    }
  }
  if (!sawSource) return false;
  a.date = ArticleTimeFromFileName(a.fileName).value_or(0);
  *article = std::move(a);
  return true;
}

void CNewsUpdateDialog::RecoverAfterKill() {
  int temporary = 0;
  for (const char* sub : kWrittenFolders) temporary += cv::paths::RemoveStaleTempFiles(ArticlesFolder() / sub);
  if (temporary > 0) AppendBigLog("Removed " + std::to_string(temporary) + " temporary files of an ended program");

  {
    // Same order as in RegisterArticle: articleLock_, then the store's lock. The block releases
    // both before articleLock_, which is not recursive, is taken again below.
    std::lock_guard<std::mutex> lock(articleLock_);
    auto storeLock = store_->Lock();
    const CArticleIndex& all = store_->GetAllArticles();
    indexedNames_.reserve(static_cast<size_t>(all.GetSize()));
    for (const CArticleRecord* r : all) indexedNames_.insert(r->fileName.str());
  }
  std::vector<std::string> missing;
  std::error_code ec;
  // With the error code, a missing folder or a failed step ends the walk without an exception.
  // Names are collected first because RegisterArticle may delete files from this folder.
  for (fs::directory_iterator it(ArticlesFolder() / "aml", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (IsArticleFileName(name) && indexedNames_.count(name) == 0) missing.push_back(std::move(name));
  }
  // Oldest first, so that the newest ends at the front as if the articles had just arrived.
  std::sort(missing.begin(), missing.end());
  int taken = 0;
  for (const std::string& name : missing) {
    UpdateArticle article;
    if (!ReadArticleFileHead(ArticlesFolder() / "aml" / name, &article)) continue;
    std::lock_guard<std::mutex> lock(articleLock_);
    // RegisterArticle returns nothing and may drop the article as too old or as a duplicate of
    // title and source; only a changed counter shows that it was added. It expects articleLock_ to
    // be held, and the null job means no script's source is noted.
    const uint64_t before = registrations_;
    RegisterArticle(nullptr, article);
    if (registrations_ != before) ++taken;
  }
  recovered_ = taken;
  if (taken > 0) {
    Report("Taken back into the index: " + std::to_string(taken) + " articles of an update that was stopped");
  }
}

}  // namespace cv::update
