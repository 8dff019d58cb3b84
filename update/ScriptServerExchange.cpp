// The script registry's daily exchange with the maker's script server: lists, new and newer scripts, images.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/HtmlEscape.h"
#include "platform/ascii.h"
#include "platform/paths.h"
#include "update/ScriptNames.h"
#include "update/ScriptRegistry.h"

namespace cv::update {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kRecordMark = "<NEWLINE>";
constexpr std::string_view kFieldEnd = "|||";
constexpr std::string_view kMappingFile = "categorymastermapping.txt";

// The records of a list reply, each cut into exactly `fields` fields. A field must end before the
// next record starts; a record that lacks one ends the reading and is dropped.
std::vector<std::vector<std::string>> ParseRecords(std::string_view reply, size_t fields) {
  std::vector<std::vector<std::string>> records;
  size_t mark = reply.find(kRecordMark);
  while (mark != std::string_view::npos) {
    size_t pos = mark + kRecordMark.size();
    const size_t next = reply.find(kRecordMark, pos);
    const size_t limit = next == std::string_view::npos ? reply.size() : next;
    std::vector<std::string> record;
    for (size_t i = 0; i < fields; ++i) {
      const size_t end = reply.substr(0, limit).find(kFieldEnd, pos);
      if (end == std::string_view::npos) return records;
      record.emplace_back(reply.substr(pos, end - pos));
      pos = end + kFieldEnd.size();
    }
    records.push_back(std::move(record));
    mark = next;
  }
  return records;
}

int32_t Number(const std::string& text) { return static_cast<int32_t>(std::atoi(text.c_str())); }

// A key from the server becomes part of a file name: one plain, short name without brackets.
bool IsSafeScriptKey(std::string_view key) {
  return !key.empty() && key.size() <= 200 && key.find_first_of("[]") == std::string_view::npos && key.find("..") == std::string_view::npos &&
         cv::paths::IsSafeFileName(key);
}

// The reply is stored as a text file: line ends become CR LF.
std::string AsTextFile(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 32);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

// The text between the first double quote at or after from and the next one, when the closing
// quote lies less than limit characters after the opening one.
bool QuotedValue(const std::string& text, size_t from, size_t limit, std::string* value) {
  const size_t open = text.find('"', from);
  if (open == std::string::npos) return false;
  const size_t close = text.find('"', open + 1);
  if (close == std::string::npos || close - open >= limit) return false;
  *value = text.substr(open + 1, close - open - 1);
  return true;
}

}  // namespace

std::vector<ServerCategory> ParseServerCategoryList(std::string_view reply) {
  std::vector<ServerCategory> categories;
  // A line break in a name would split the category file it is saved to.
  for (const auto& r : ParseRecords(reply, 3)) categories.push_back({Number(r[0]), OneLineText(r[1]), Number(r[2])});
  return categories;
}

std::vector<ScriptServerEntry> ParseServerScriptList(std::string_view reply) {
  std::vector<ScriptServerEntry> entries;
  for (const auto& r : ParseRecords(reply, 5)) {
    if (!cv::paths::IsSafeFileName(r[1])) continue;
    entries.push_back({OneLineText(r[0]), cv::AsciiLowerCopy(r[1]), Number(r[2]), Number(r[3]), Number(r[4])});
  }
  return entries;
}

void CScriptRegistry::SetScriptServer(std::string baseUrl, ServerFetch fetch, ServerFetchToFile fetchToFile) {
  while (!baseUrl.empty() && baseUrl.back() == '/') baseUrl.pop_back();
  serverBase_ = std::move(baseUrl);
  fetch_ = std::move(fetch);
  fetchToFile_ = std::move(fetchToFile);
}

void CScriptRegistry::Report(const std::string& text) {
  reportText_ = text;
  if (report_) report_(text);
}

BOOL CScriptRegistry::UpdateScriptsFromServer() {
  if (!fetch_ || serverBase_.empty() || !scripts_) return FALSE;
  if (!UpdateCategoriesFromServer()) return FALSE;
  std::string reply;
  if (!fetch_(serverBase_ + "/scriptstats_delmo.php", &reply)) return FALSE;
  ParseScriptList(reply);
  AddNewScripts();
  UpdateInstalledScripts();
  ApplyServerCategories();
  return TRUE;
}

BOOL CScriptRegistry::UpdateCategoriesFromServer() {
  if (!fetch_ || serverBase_.empty() || !categories_) return FALSE;
  const bool wasEmpty = categories_->empty();
  std::string reply;
  if (!fetch_(serverBase_ + "/categorystats_delmo.php", &reply)) return FALSE;
  for (const ServerCategory& s : ParseServerCategoryList(reply)) {
    const std::string group = s.type == 1 ? "Country" : "General";
    auto it = std::find_if(categories_->begin(), categories_->end(), [&](const auto& c) { return c.id == s.id; });
    if (it != categories_->end()) {
      it->name = s.name;
      it->type = s.type;
      it->group = group;
    } else {
      // A new user sees the first two categories; categories added later start hidden.
      categories_->push_back({s.name, group, s.id, s.type, (wasEmpty && (s.id == 1 || s.id == 2)) ? 1 : 0});
    }
  }
  std::stable_sort(categories_->begin(), categories_->end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return TRUE;
}

void CScriptRegistry::ParseScriptList(std::string_view reply) { serverScripts_ = ParseServerScriptList(reply); }

void CScriptRegistry::AddNewScripts() {
  for (const ScriptServerEntry& entry : serverScripts_) {
    if (cv::AsciiEqualsNoCase(entry.fileName, kMappingFile)) continue;
    const std::string key = ScriptKeyOf(entry.fileName);
    if (key.empty() || FindByKey(key)) continue;
    if (DownloadScript(entry, "")) Report("<i>" + EscapeHtml(entry.title) + " Added</i>");
  }
}

BOOL CScriptRegistry::UpdateInstalledScripts() {
  if (!scripts_) return FALSE;
  BOOL updated = FALSE;
  // DownloadScript may append records; a copy of the list keeps the walk stable.
  const std::vector<ScriptRecord> records = *scripts_;
  for (const ScriptRecord& r : records)
    if (UpdateScriptIfNewer(r)) updated = TRUE;
  return updated;
}

BOOL CScriptRegistry::UpdateScriptIfNewer(const ScriptRecord& record) {
  if (!record.enabled) return FALSE;
  BOOL updated = FALSE;
  for (const ScriptServerEntry& entry : serverScripts_) {
    if (ScriptKeyOf(entry.fileName) != record.key) continue;
    const std::string file = FindScriptFile(record.key);
    if (file.empty() || file.find('[') == std::string::npos || file.find(']') == std::string::npos) continue;
    const int installed = std::atoi(ScriptTagOf(file).c_str());
    const bool download = redownload_ ? installed <= entry.version : installed < entry.version;
    if (download && DownloadScript(entry, file)) {
      Report("<i>" + EscapeHtml(entry.title) + " Updated</i>");
      updated = TRUE;
    }
  }
  return updated;
}

void CScriptRegistry::ApplyServerCategories() {
  for (const ScriptServerEntry& entry : serverScripts_) {
    if (ScriptRecord* r = FindByKey(ScriptKeyOf(entry.fileName))) r->categoryId = static_cast<uint8_t>(entry.categoryId);
  }
}

BOOL CScriptRegistry::DownloadScript(const ScriptServerEntry& entry, const std::string& oldFileName) {
  lastStartUrl_.clear();
  lastSource_.clear();
  const std::string key = ScriptKeyOf(entry.fileName);
  if (!IsSafeScriptKey(key) || entry.version < 0 || !fetch_) return FALSE;
  char version[16];
  std::snprintf(version, sizeof version, "%.2d", entry.version);
  const std::string target = key + "[" + version + "]" + std::string(kScriptSuffix);
  std::string text;
  if (!fetch_(serverBase_ + "/HarvoScripts/" + entry.fileName, &text)) return FALSE;

  // The new version is in place before the old one goes, so a failed write loses nothing.
  if (cv::paths::WriteFileAtomic(ScriptsFolder() / target, AsTextFile(text)) && !oldFileName.empty() &&
      oldFileName != target) {
    std::error_code ec;
    fs::remove(ScriptsFolder() / oldFileName, ec);
  }

  const std::string lower = cv::AsciiLowerCopy(text);
  size_t at = lower.find("start_url");
  if (at != std::string::npos && QuotedValue(text, at, 1000, &lastStartUrl_)) lastStartUrl_ = OneLineText(lastStartUrl_);
  for (const char* mark : {"source=", "source =", "source "}) {
    at = lower.find(mark);
    if (at == std::string::npos) continue;
    // The source becomes the record's name, shown in the lists and written to the logs line by line.
    if (QuotedValue(text, at, 200, &lastSource_)) {
      lastSource_ = OneLineText(lastSource_);
    } else {
      lastSource_.clear();
    }
    break;
  }
  std::string image;
  at = lower.find("image_logo");
  if (at != std::string::npos && QuotedValue(text, at, 1000, &image)) DownloadScriptImages(image, lastSource_, FALSE);
  at = lower.find("image_favicon");
  if (at != std::string::npos && QuotedValue(text, at, 1000, &image)) DownloadScriptImages(image, lastSource_, TRUE);

  BOOL hasName = FALSE, images = FALSE;
  FindOrAddScript(entry.fileName, &hasName, &images, entry.categoryId, entry.enabled, lastSource_, lastStartUrl_);
  return TRUE;
}

BOOL CScriptRegistry::DownloadScriptImages(const std::string& url, const std::string& source, BOOL favicon) {
  if (!fetchToFile_) return FALSE;
  // The source name comes from a downloaded script: it names a file only when it is one plain name.
  const fs::path target = favicon ? cv::paths::SafeJoin(folder_ / "Lozenge", source + "loz.ico")
                                  : cv::paths::SafeJoin(folder_ / "logos", source);
  if (target.empty() || source.empty()) return FALSE;
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  // The old picture stays unless the new one arrived whole.
  fetchToFile_(url, target);
  return TRUE;
}

}  // namespace cv::update
