// The folder history: reading, adding and writing the profile's numbered entries.
#include "uictl/FolderHistory.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/ascii.h"
#include "platform/registry.h"

namespace cv::uictl {

namespace {

// Keeps a list of folders in memory and mirrors it in a profile store under numbered keys, with
// the last folder under a key of its own. LoadHistory comes first: it sets the section and prefix
// that AddToHistory and SaveHistory depend on. AddToHistory reorders the list in memory, and
// SaveHistory writes it out, so key 0000 holds the newest entry. Select ties the chosen entry to
// the edit text.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Pads to four digits, so prefix "Dir" and 7 give "Dir0007".
std::string NumberedKey(const std::string& prefix, int i) {
  char number[16];
  std::snprintf(number, sizeof number, "%04d", i);
  return prefix + number;
}

bool Exists(const std::string& path) {
  // The error_code overload makes an unreadable path count as missing instead of throwing.
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

bool EqualNoCase(const std::string& a, const std::string& b) { return AsciiEqualsNoCase(a, b); }

}  // namespace

std::optional<std::string> RegistryProfileStore::Read(std::string_view section, std::string_view key) {
  auto k = reg::Key::Open(reg::Root::CurrentUser, profileKey_ + "\\" + std::string(section), false);
  return k ? k->GetString(key) : std::nullopt;
}

void RegistryProfileStore::Write(std::string_view section, std::string_view key, std::string_view value) {
  if (auto k = reg::Key::Open(reg::Root::CurrentUser, profileKey_ + "\\" + std::string(section), true))
    k->SetString(key, value);
}

bool RegistryProfileStore::Delete(std::string_view section, std::string_view key) {
  auto k = reg::Key::Open(reg::Root::CurrentUser, profileKey_ + "\\" + std::string(section), false);
  return k && k->DeleteValue(key);
}

std::string CFolderHistoryCombo::LastKey() const {
  if (!lastKey_.empty()) return lastKey_;
  return prefix_.empty() ? "Last" : prefix_;
}

// An index out of range clears the selection but leaves the edit text alone.
void CFolderHistoryCombo::Select(int index) {
  if (index < 0 || index >= static_cast<int>(entries_.size())) {
    selected_ = -1;
    return;
  }
  selected_ = index;
  editText_ = entries_[static_cast<size_t>(index)];
}

std::string CFolderHistoryCombo::LoadHistory(const std::string& section, const std::string& prefix, bool saveLast,
                                        const std::string& lastKey) {
  section_ = section;
  prefix_ = prefix;
  saveLast_ = saveLast;
  lastKey_ = lastKey;
  // The settings above are stored even so, and the present entries stay.
  if (section.empty() || prefix.empty()) return {};
  entries_.clear();
  selected_ = -1;
  // The limit counts kept entries, not keys read: with a maximum of 2 and the folder of 0000 gone,
  // keys 0001 and 0002 still fill the list.
  for (int i = 0; static_cast<int>(entries_.size()) < maxEntries_; ++i) {
    const std::optional<std::string> value = profile_->Read(section, NumberedKey(prefix, i));
    if (!value || value->empty()) break;
    if (checkExistence_ && !Exists(*value)) continue;  // a folder that went away is not offered
    entries_.push_back(*value);
  }
  std::string last;
  if (saveLast) {
    last = profile_->Read(section, LastKey()).value_or("");
    int found = -1;
    for (size_t i = 0; i < entries_.size() && found < 0; ++i)
      if (EqualNoCase(entries_[i], Trim(last))) found = static_cast<int>(i);
    if (found >= 0) {
      Select(found);
    } else {
      editText_ = last;
    }
  }
  return last;
}

int CFolderHistoryCombo::AddToHistory(const std::string& text) {
  const std::string value = Trim(text);
  if (value.empty()) return -1;
  // This path neither removes duplicates nor applies the maximum, and it leaves the selection as
  // it was.
  if (section_.empty() || prefix_.empty()) {
    entries_.push_back(value);
    return static_cast<int>(entries_.size()) - 1;
  }
  // Erasing before the insert keeps a folder from appearing twice and lets the newest spelling
  // win: adding "c:\a" to "D:\b", "C:\A" gives "c:\a", "D:\b".
  for (size_t i = 0; i < entries_.size(); ++i) {
    if (EqualNoCase(entries_[i], value)) {
      entries_.erase(entries_.begin() + static_cast<long>(i));
      break;
    }
  }
  entries_.insert(entries_.begin(), value);
  if (static_cast<int>(entries_.size()) > maxEntries_) entries_.resize(static_cast<size_t>(maxEntries_));
  Select(0);
  return 0;
}

void CFolderHistoryCombo::SetMaxHistory(int count) {
  maxEntries_ = count < 0 ? 0 : count;
  // Cuts from the end, where the oldest entries are.
  if (static_cast<int>(entries_.size()) > maxEntries_) entries_.resize(static_cast<size_t>(maxEntries_));
}

void CFolderHistoryCombo::SaveHistory(bool addCurrent) {
  if (section_.empty()) return;
  // Copied because AddToHistory, through Select, replaces editText_ with the trimmed text. The
  // last-folder key gets the text as it was typed, which is why LoadHistory trims it before
  // comparing.
  const std::string edit = editText_;
  if (addCurrent) AddToHistory(edit);
  const int count = std::min(static_cast<int>(entries_.size()), maxEntries_ + 1);
  for (int i = 0; i < count; ++i) profile_->Write(section_, NumberedKey(prefix_, i), entries_[static_cast<size_t>(i)]);
  // Entries of a longer earlier list would come back at the next load.
  for (int i = count; i < 1000; ++i)
    if (!profile_->Delete(section_, NumberedKey(prefix_, i))) break;
  // Goes under a key without a number, so the clean-up of numbered keys above does not touch it.
  if (saveLast_) profile_->Write(section_, LastKey(), edit);
}

}  // namespace cv::uictl
