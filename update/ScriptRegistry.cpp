// The script registry's records: look-ups, the due test, renames, versions and source icons.
#include "update/ScriptRegistry.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <map>
#include <vector>

#include "platform/ascii.h"
#include "platform/paths.h"
#include "update/ScriptNames.h"

namespace cv::update {

namespace fs = std::filesystem;

namespace {

// Renames within one folder without replacing an existing file, as the Windows rename did.
bool RenameNoReplace(const fs::path& from, const fs::path& to) {
  // The kernel tests for the target and renames in one step here, so no other process can create
  // the target in between. An existing target makes the call fail with EEXIST.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only "flag not supported" (EINVAL) and "no such system call" (ENOSYS) lead to the fallback.
  // Errors such as EEXIST or ENOENT are final.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the flag: check first, accepting the small race.
  std::error_code ec;
  if (fs::exists(to, ec)) return false;
  fs::rename(from, to, ec);
  return !ec;
}

// An icon file starts with reserved 0, type 1 and at least one image.
bool LooksLikeIcon(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  unsigned char head[6] = {};
  const size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // The header is three little-endian 16-bit words, so 00 00 01 00 02 00 passes as an icon with
  // two images, while 00 00 01 00 00 00 fails for having none. A file shorter than six bytes fails
  // on n.
  return n == 6 && head[0] == 0 && head[1] == 0 && head[2] == 1 && head[3] == 0 && (head[4] | head[5]) != 0;
}

}  // namespace

CScriptRegistry::CScriptRegistry(std::vector<ScriptRecord>* scripts, std::vector<ScriptCategory>* categories,
                                 fs::path articlesFolder)
    : scripts_(scripts), categories_(categories), folder_(std::move(articlesFolder)) {}

// categories_ stays null in this form, so IsScriptDue skips its hidden-category test and the
// category methods return without doing anything.
CScriptRegistry::CScriptRegistry(std::vector<ScriptRecord>* scripts, fs::path articlesFolder)
    : scripts_(scripts), folder_(std::move(articlesFolder)) {}

// Only the script list and the folder change; the category list, the clock and the controller stay
// as they were set.
void CScriptRegistry::Attach(std::vector<ScriptRecord>* scripts, fs::path articlesFolder) {
  scripts_ = scripts;
  folder_ = std::move(articlesFolder);
}

std::string CScriptRegistry::GetScriptKey(std::string_view fileName) { return ScriptKeyOf(fileName); }

// The comparison is exact, so the key must be spelt as ScriptKeyOf gives it. The result points
// into the vector and is valid only until the list grows or is replaced, for example by the
// push_back in FindOrAddScript.
ScriptRecord* CScriptRegistry::FindByKey(std::string_view key) {
  if (!scripts_ || key.empty()) return nullptr;
  for (ScriptRecord& r : *scripts_)
    if (r.key == key) return &r;
  return nullptr;
}

const ScriptRecord* CScriptRegistry::FindByKey(std::string_view key) const {
  return const_cast<CScriptRegistry*>(this)->FindByKey(key);
}

std::string CScriptRegistry::FindScriptFile(std::string_view key) const {
  if (key.empty()) return {};
  // The pattern "<key>*harvo.txt" alone would let the key abc find the file of abcd.
  const std::string pattern = std::string(key) + std::string(kScriptPattern);
  for (const auto& file : cv::paths::FindFiles(ScriptsFolder(), pattern)) {
    const std::string name = file.filename().string();
    if (ScriptKeyOf(name) == key) return name;
  }
  return {};
}

// TRUE means the record was there already. FALSE means it was added now, or that there was no key
// or no list to work with. Both outputs get their defaults first, so they are defined on every
// path.
BOOL CScriptRegistry::FindOrAddScript(std::string_view scriptFile, BOOL* hasName, BOOL* downloadImages,
                                      int categoryId, BOOL enabled, std::string_view name,
                                      std::string_view siteUrl) {
  if (downloadImages) *downloadImages = TRUE;
  if (hasName) *hasName = FALSE;
  const std::string key = ScriptKeyOf(scriptFile);
  if (key.empty() || !scripts_) return FALSE;
  if (ScriptRecord* r = FindByKey(key)) {
    // A record without a name has not met its news source yet, so the caller keeps the defaults
    // (no name, download images) whatever the record stores. GetDownloadImages follows the same
    // rule.
    if (!r->name.empty()) {
      if (hasName) *hasName = TRUE;
      if (downloadImages) *downloadImages = r->downloadImages;
    }
    // For a known record an empty address and a category of -1 mean "leave as it is"; the name and
    // enabled arguments apply to new records only.
    if (!siteUrl.empty()) r->siteUrl.assign(siteUrl);
    if (categoryId != -1) r->categoryId = static_cast<uint8_t>(categoryId);
    return TRUE;
  }
  ScriptRecord r;
  r.key = key;
  r.name.assign(name);
  r.lozenge.assign(name);
  r.siteUrl.assign(siteUrl);
  r.enabled = enabled ? 1 : 0;
  r.downloadImages = 1;
  r.categoryId = categoryId == -1 ? 0 : static_cast<uint8_t>(categoryId);
  scripts_->push_back(std::move(r));
  return FALSE;
}

// A script without a record is due, a disabled one is not. The test has a side effect: a due
// answer starts the next period, so asking again straight away gives FALSE for a script with a
// period of 1 to 24 hours.
BOOL CScriptRegistry::IsScriptDue(std::string_view scriptFile) {
  ScriptRecord* r = FindByKey(ScriptKeyOf(scriptFile));
  if (!r) return TRUE;
  if (!r->enabled) return FALSE;
  const std::time_t now = Now();
  bool due;
  if (r->lastUpdateTime == 0 || r->updatePeriod == 0 || r->updatePeriod > 24) {
    due = true;
  } else {
    // Whole hours count, the rest is cut off. With a period of 3 and a last run at 10,000, the
    // time 20,799 gives 2 hours (not due) and 20,800 gives 3 (due). The signed 64-bit difference
    // turns a last run in the future into a negative number, not a huge one.
    const long long hours = (static_cast<long long>(now) - static_cast<long long>(r->lastUpdateTime)) / 3600;
    due = hours >= r->updatePeriod;
  }
  if (!due) return FALSE;
  // The time advances before the category test: a hidden category's script counts from now too.
  r->lastUpdateTime = static_cast<uint32_t>(now);
  if (categories_) {
    for (const ScriptCategory& c : *categories_)
      if (c.id == r->categoryId && c.shown == 0) return FALSE;
  }
  return TRUE;
}

// The loop does not stop at the first match, so among records sharing a name the last one decides.
// An unknown name counts as enabled.
BOOL CScriptRegistry::IsScriptEnabled(std::string_view name) const {
  BOOL enabled = TRUE;
  if (!scripts_) return enabled;
  for (const ScriptRecord& r : *scripts_)
    if (cv::AsciiEqualsNoCase(r.name, name)) enabled = r.enabled ? TRUE : FALSE;
  return enabled;
}

// Unlike IsScriptEnabled and GetSiteUrl, this compares the name with regard to case. 0 is the
// answer both for an unknown name and for a record without a colour.
uint32_t CScriptRegistry::GetScriptColour(std::string_view name) const {
  if (!scripts_) return 0;
  for (const ScriptRecord& r : *scripts_)
    if (r.name == name) return r.colour;
  return 0;
}

// *url is written only when a record matches, so the caller must give it a starting value.
void CScriptRegistry::GetSiteUrl(std::string_view name, std::string* url) const {
  if (!scripts_) return;
  for (const ScriptRecord& r : *scripts_) {
    if (cv::AsciiEqualsNoCase(r.name, name)) {
      *url = r.siteUrl;
      return;
    }
  }
}

BOOL CScriptRegistry::GetDownloadImages(std::string_view scriptFile) const {
  const std::string key = ScriptKeyOf(scriptFile);
  if (key.empty()) return FALSE;
  const ScriptRecord* r = FindByKey(key);
  if (!r || r->name.empty()) return TRUE;
  return r->downloadImages ? TRUE : FALSE;
}

void CScriptRegistry::SetHotKey(size_t recordIndex, uint8_t hotKey) {
  if (!scripts_ || recordIndex >= scripts_->size()) return;
  (*scripts_)[recordIndex].hotKey = hotKey;
  // 0 takes the key away and concerns no other record. Any other key belongs to one record at a
  // time: giving 3 to record 5 resets a record 2 that held 3 to 0.
  if (hotKey == 0) return;
  for (size_t i = 0; i < scripts_->size(); ++i)
    if (i != recordIndex && (*scripts_)[i].hotKey == hotKey) (*scripts_)[i].hotKey = 0;
}

// TRUE means the file is in the wanted state afterwards, whether it was renamed now or needed no
// rename.
BOOL CScriptRegistry::RenameScriptFile(std::string_view key, BOOL disable) {
  const std::string file = FindScriptFile(cv::AsciiLowerCopy(key));
  if (file.empty()) return FALSE;
  std::string target;
  if (disable) {
    target = DisabledScriptName(file);
    // An empty target means there is no new name to give; that is a success only if the file's tag
    // already marks it as disabled.
    if (target.empty()) return IsDisabledTag(ScriptTagOf(file)) ? TRUE : FALSE;
  } else {
    bool refused = false;
    target = EnabledScriptName(file, &refused);
    // refused must be tested before the empty target, because an empty target without a refusal
    // counts as "already enabled".
    if (refused) return FALSE;
    if (target.empty()) return TRUE;
  }
  return RenameNoReplace(ScriptsFolder() / file, ScriptsFolder() / target) ? TRUE : FALSE;
}

void CScriptRegistry::ToggleScriptEnabled(std::string_view name, BOOL* nowEnabled) {
  if (nowEnabled) *nowEnabled = TRUE;
  if (!scripts_) return;
  for (ScriptRecord& r : *scripts_) {
    if (!cv::AsciiEqualsNoCase(r.name, name)) continue;
    if (r.enabled) {
      // The file is renamed first and the flag follows only on success, so the record never claims
      // a state its file did not take. All records with this name are switched, as the loop has no
      // break.
      if (RenameScriptFile(r.key, TRUE)) {
        r.enabled = 0;
        if (nowEnabled) *nowEnabled = FALSE;
      }
    } else if (RenameScriptFile(r.key, FALSE)) {
      r.enabled = 1;
    }
  }
}

void CScriptRegistry::RemoveOlderScriptVersions() {
  // Per key (the text before the first "["), the greatest tag as text stays: two-digit versions
  // order correctly and a disabled "999NN" counts as newest, whatever order the folder lists.
  struct Newest {
    std::string tag;
    std::string name;
  };
  std::map<std::string, Newest> newest;
  std::vector<std::pair<std::string, std::string>> versioned;  // key, file name
  for (const auto& file : cv::paths::FindFiles(ScriptsFolder(), kScriptPattern)) {
    const std::string name = file.filename().string();
    // Key and tag are compared in lower case, but the name is kept as spelt on disk, since the
    // removal below needs the real spelling on a case-sensitive file system.
    const std::string lower = cv::AsciiLowerCopy(name);
    const size_t open = lower.find('[');
    // A file without "[" carries no version and is never a candidate for deletion.
    if (open == std::string::npos) continue;
    const std::string key = lower.substr(0, open);
    const std::string tag = ScriptTagOf(lower);
    versioned.emplace_back(key, name);
    auto it = newest.find(key);
    // With equal tags the file found first stays, because only a strictly greater tag replaces it.
    if (it == newest.end() || it->second.tag < tag) newest[key] = {tag, name};
  }
  // Deleting needs a second pass: the newest version of a key is known only after the whole folder
  // has been read.
  for (const auto& [key, name] : versioned) {
    if (newest[key].name == name) continue;
    std::error_code ec;
    // The error code keeps a file that cannot be removed from throwing, so the remaining ones are
    // still handled.
    fs::remove(ScriptsFolder() / name, ec);
  }
}

void CScriptRegistry::NoteScriptSource(std::string_view scriptFile, std::string_view source,
                                       std::string_view lozenge) {
  const std::string lowerSource = cv::AsciiLowerCopy(source);
  ScriptRecord* r = FindByKey(ScriptKeyOf(scriptFile));
  if (!r) return;
  if (r->name.empty()) {
    // The name is stored in lower case, and SetLozengeName relies on this when it compares records
    // with its lower-cased source.
    r->name = lowerSource;
    r->lozenge.assign(lozenge);
  }
  // The generic icon is only a placeholder and gives way to a better one. This must come after the
  // naming above, because GetLozengeIconPathByName finds the record by its name.
  if (r->lozenge.empty() || r->lozenge.find("genericloz") != std::string::npos) {
    r->lozenge = lozenge.empty() ? GetLozengeIconPathByName(source) : std::string(lozenge);
  }
}

BOOL CScriptRegistry::SetLozengeName(std::string_view source, std::string_view lozenge) {
  if (!scripts_) return FALSE;
  const std::string lower = cv::AsciiLowerCopy(source);
  for (ScriptRecord& r : *scripts_) {
    if (r.name != lower) continue;
    // FALSE also means "nothing changed", so TRUE tells the caller that the record now differs.
    if (cv::AsciiEqualsNoCase(r.lozenge, lozenge)) return FALSE;
    r.lozenge = cv::AsciiLowerCopy(lozenge);
    return TRUE;
  }
  return FALSE;
}

fs::path CScriptRegistry::FindSourceIcon(std::string_view source) const {
  // The engine and the script exchange write the icon under the source as the script spells it,
  // and that is the name looked for first. A caller that knows only another spelling (the
  // lower-cased record name), or an icon written under one, still finds it: the folder is searched
  // once without regard to case, in name order.
  const std::string fileName = std::string(source) + "loz.ico";
  const fs::path exact = cv::paths::SafeJoin(folder_ / "Lozenge", fileName);
  // An empty path means SafeJoin refused the name; the folder is then not searched either.
  if (exact.empty()) return {};
  if (LooksLikeIcon(exact)) return exact;
  std::vector<fs::path> candidates;
  std::error_code ec;
  for (fs::directory_iterator it(folder_ / "Lozenge", ec), end; !ec && it != end; it.increment(ec)) {
    if (cv::AsciiEqualsNoCase(it->path().filename().string(), fileName)) candidates.push_back(it->path());
  }
  // A directory lists its entries in no fixed order; sorting makes the same file win every time.
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path& candidate : candidates) {
    if (LooksLikeIcon(candidate)) return candidate;
  }
  return {};
}

std::string CScriptRegistry::GenericIconPath() const {
  const fs::path generic = folder_ / "Lozenge" / "genericloz.ico";
  std::error_code ec;
  return fs::exists(generic, ec) ? generic.string() : std::string();
}

// The order is the source's own icon file, then the file the record's lozenge text names, then the
// generic icon. A name without a record goes straight to the generic one.
std::string CScriptRegistry::GetLozengeIconPathByName(std::string_view name) const {
  const std::string lower = cv::AsciiLowerCopy(name);
  if (!scripts_) return {};
  const ScriptRecord* found = nullptr;
  for (const ScriptRecord& r : *scripts_) {
    if (cv::AsciiLowerCopy(r.name) == lower) {
      found = &r;
      break;
    }
  }
  if (!found) return GenericIconPath();
  // Source names and lozenge texts come from downloaded scripts and pages: they name a file only
  // when they are one plain file name.
  const fs::path own = FindSourceIcon(name);
  if (!own.empty()) return own.string();
  if (!found->lozenge.empty()) {
    const fs::path named = cv::paths::SafeJoin(folder_ / "Lozenge", found->lozenge);
    if (!named.empty()) return named.string();
  }
  return GenericIconPath();
}

// Blanks are taken out of the stored names only, so "South America" is found by "southamerica" but
// not by "south america".
void CScriptRegistry::SetCategoryShown(std::string_view nameWithoutBlanks, BOOL shown) {
  if (!categories_) return;
  for (ScriptCategory& c : *categories_) {
    std::string squeezed;
    for (char ch : c.name)
      if (ch != ' ') squeezed += ch;
    if (cv::AsciiEqualsNoCase(squeezed, nameWithoutBlanks)) c.shown = shown ? 1 : 0;
  }
}

void CScriptRegistry::EnableCategoryScripts(std::string_view categoryName, BOOL enable) {
  if (!categories_ || !scripts_) return;
  const ScriptCategory* category = nullptr;
  for (const ScriptCategory& c : *categories_) {
    if (cv::AsciiEqualsNoCase(c.name, categoryName)) {
      category = &c;
      break;
    }
  }
  if (!category) return;
  // Collect the names first: toggling renames files and changes records while we walk.
  std::vector<std::string> names;
  for (const ScriptRecord& r : *scripts_) {
    // Only records not yet in the wanted state are collected, because ToggleScriptEnabled flips
    // whatever state it finds. Both sides are reduced to true or false first, as any non-zero
    // number means enabled.
    if (r.categoryId == category->id && (r.enabled != 0) != (enable != 0)) names.push_back(r.name);
  }
  for (const std::string& name : names) {
    BOOL now = TRUE;
    ToggleScriptEnabled(name, &now);
  }
}

}  // namespace cv::update
