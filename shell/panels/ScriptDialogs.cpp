// The script preferences and script manager dialogs of the page.
#include "shell/panels/ScriptDialogs.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <system_error>

#include "platform/paths.h"
#include "shell/panels/CallPage.h"
#include "update/ScriptNames.h"

using cv::update::CScriptRegistry;
using cv::update::ScriptRecord;
using cv::update::kScriptPattern;

namespace cv::shell {

namespace {

// The decimal number at the start of an answer; 0 when there is none.
int Number(const std::string& text) { return std::atoi(text.c_str()); }

// A pair cut short by the end of the text counts as its one digit ("f" gives 15), and strtol makes
// 0 of what is not hex. The mask keeps the result within one byte.
int HexPair(std::string_view text, size_t at) {
  if (text.size() <= at) return 0;
  const std::string pair(text.substr(at, 2));
  return static_cast<int>(std::strtol(pair.c_str(), nullptr, 16)) & 0xFF;
}

// The drop-down position of an updating period, the inverse of kPeriods in Apply: 24 gives 3. A
// period that is not listed shows as position 0.
int PeriodIndex(int32_t period) {
  switch (period) {
    case 1: return 1;
    case 6: return 2;
    case 24: return 3;
    default: return 0;
  }
}

}  // namespace

std::string ColourText(uint32_t colour) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  return text;
}

// The pairs start at 1, 3 and 5 because position 0 is taken to be the '#', which is not checked.
// "#102030" gives 0x302010, with red in the lowest byte.
uint32_t ColourFromText(std::string_view text) {
  const uint32_t red = static_cast<uint32_t>(HexPair(text, 1));
  const uint32_t green = static_cast<uint32_t>(HexPair(text, 3));
  const uint32_t blue = static_cast<uint32_t>(HexPair(text, 5));
  return (blue << 16) + (green << 8) + red;
}

void CScriptPreferencesDialog::Show() {
  if (!record_) return;
  // The page's box means "disable" while the record holds "enabled", so the value goes out
  // inverted; Apply turns it back.
  CallPage(page_, "CV_CheckSelection", {"ChangeScriptDisable", record_->enabled ? "0" : "1"});
  CallPage(page_, "CV_CheckSelection", {"ChangeScriptDownloadImages", record_->downloadImages ? "1" : "0"});
  CallPage(page_, "CV_SetColor", {ColourText(record_->colour)});
  CallPage(page_, "CV_SetDropDownSelection", {"ChangeScriptSelectHotKey", std::to_string(record_->hotKey)});
  CallPage(page_, "CV_SetDropDownSelection",
           {"ChangeScriptUpdatingFrequency", std::to_string(PeriodIndex(record_->updatePeriod))});
  CallPage(page_, "CVGUIMaster_ShowDlg", {"ChangeScriptPrefsDIV", "show"});
}

void CScriptPreferencesDialog::ShowFromSourceMenu(ScriptRecord* record) {
  SetRecord(record);
  SetOpenedFromSourceMenu(TRUE);
  Show();
}

BOOL CScriptPreferencesDialog::Apply() {
  if (!record_) return FALSE;
  // Tested before the first write, so a FALSE from here leaves the record untouched and the dialog
  // open.
  if (CallPage(page_, "CV_IsColorPickerShown", {}) == "true") return FALSE;
  const int index = Number(CallPage(page_, "CV_GetDropDownSelection", {"ChangeScriptUpdatingFrequency"}));
  record_->enabled = CallPage(page_, "CV_GetCheckSelection", {"ChangeScriptDisable"}) == "false" ? 1 : 0;
  record_->downloadImages = CallPage(page_, "CV_GetCheckSelection", {"ChangeScriptDownloadImages"}) == "true" ? 1 : 0;
  record_->hotKey = static_cast<uint8_t>(Number(CallPage(page_, "CV_GetDropDownSelection", {"ChangeScriptSelectHotKey"})));
  record_->colour = ColourFromText(CallPage(page_, "CV_GetColor", {}));
  static constexpr int32_t kPeriods[] = {0, 1, 6, 24};
  // A position outside the four entries keeps the record's old period; an empty answer reads as 0
  // and stores period 0.
  if (index >= 0 && index <= 3) record_->updatePeriod = kPeriods[index];
  CallPage(page_, "CVGUIMaster_ShowDlg", {"ChangeScriptPrefsDIV", "hide"});
  return TRUE;
}

std::string CManageScriptsDialog::Call(const std::string& name, const std::vector<std::string>& args) const {
  return CallPage(page_, name, args);
}

// A key standing in for a missing name loses one trailing underscore. Key "abc_", disabled, with
// hot key 3, gives "abc-DISABLED ( F3 )" in a rebuilt list and "abc - DISABLED ( F3 )" after the
// toggle.
std::string CManageScriptsDialog::RowText(const ScriptRecord& r, BOOL disabledByButton) {
  std::string label = r.name.empty() ? r.key : r.name;
  if (r.name.empty() && !label.empty() && label.back() == '_') label.pop_back();
  std::string text = label;
  if (!r.enabled) text += disabledByButton ? " - DISABLED" : "-DISABLED";
  if (r.hotKey != 0) text += " ( F" + std::to_string(r.hotKey) + " )";
  return text;
}

std::vector<std::string> CManageScriptsDialog::Rows() const {
  std::vector<std::string> rows;
  for (const auto& row : rows_) rows.push_back(row.first);
  return rows;
}

// Keeps a pointer to the caller's list, not a copy: the list must outlive the dialog's use, and
// the later actions change it in place.
void CManageScriptsDialog::Show(std::filesystem::path articlesFolder, std::vector<ScriptRecord>* scripts) {
  folder_ = std::move(articlesFolder);
  scripts_ = scripts;
  Refresh();
  Call("CVGUIMaster_ShowDlg", {"ManageScriptsDIV", "show"});
}

void CManageScriptsDialog::Refresh() {
  if (!scripts_) return;
  CScriptRegistry registry(scripts_, folder_);
  // The files on disk go through the registry before the rows are built, so a script it adds to
  // the list gets its row at once.
  for (const auto& file : cv::paths::FindFiles(registry.ScriptsFolder(), kScriptPattern)) {
    BOOL hasName = FALSE, images = FALSE;
    registry.FindOrAddScript(file.filename().string(), &hasName, &images, -1, TRUE, "", "");
  }
  rows_.clear();
  for (size_t i = 0; i < scripts_->size(); ++i) rows_.emplace_back(RowText((*scripts_)[i], FALSE), i);
  // Equal texts keep the order of their records. The comparison is by character code, so capitals
  // come before small letters.
  std::stable_sort(rows_.begin(), rows_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  // The page is emptied and refilled in the order of rows_, so a page row number is also an index
  // into rows_. Records "b" and "a" give page row 0 the text "a" and record index 1.
  Call("CV_ScriptManagementRemoveData", {});
  for (const auto& row : rows_) Call("CV_AddScriptManagementRow", {row.first});
}

int CManageScriptsDialog::SelectedRecord(std::string* pageRow) const {
  const std::string answer = Call("CV_ScriptManagementGetSelection", {});
  if (pageRow) *pageRow = answer;
  // Must come before Number, which would turn an empty answer into 0 and so select the first row.
  if (answer.empty()) return -1;
  const int row = Number(answer);
  if (row < 0 || row >= static_cast<int>(rows_.size())) return -1;
  return static_cast<int>(rows_[static_cast<size_t>(row)].second);
}

void CManageScriptsDialog::ToggleSelectedScript() {
  std::string pageRow;
  const int index = SelectedRecord(&pageRow);
  if (index < 0 || !scripts_) return;
  ScriptRecord& r = (*scripts_)[static_cast<size_t>(index)];
  CScriptRegistry registry(scripts_, folder_);
  const bool disable = r.enabled != 0;
  // The file is renamed first and the record follows only on success, so the flag keeps matching
  // the file.
  if (!registry.RenameScriptFile(r.key, disable ? TRUE : FALSE)) {
    // The row keeps its text: nothing changed.
    return;
  }
  r.enabled = disable ? 0 : 1;
  // The row is rewritten in its place without sorting again, so the page's row numbers still fit
  // rows_.
  Call("CV_ScriptManagementSetRow", {pageRow, RowText(r, TRUE)});
}

void CManageScriptsDialog::DeleteSelectedScript() {
  const int index = SelectedRecord(nullptr);
  if (index < 0 || !scripts_) return;
  CScriptRegistry registry(scripts_, folder_);
  const std::string file = registry.FindScriptFile((*scripts_)[static_cast<size_t>(index)].key);
  if (file.empty()) return;
  std::error_code ec;
  // The record goes only after its file is gone; with the file still there, Refresh would hand it
  // to the registry again.
  if (!std::filesystem::remove(registry.ScriptsFolder() / file, ec)) return;
  // The records behind the erased one move down by one, which makes the indexes in rows_ stale
  // until Refresh rebuilds them.
  scripts_->erase(scripts_->begin() + index);
  Refresh();
}

void CManageScriptsDialog::ShowSelectedPreferences(CScriptPreferencesDialog* preferences) {
  preferences_ = preferences;
  if (!preferences_) return;
  preferences_->SetOpenedFromSourceMenu(FALSE);
  const int index = SelectedRecord(nullptr);
  if (index < 0) return;
  editedIndex_ = index;
  // A copy taken before the preferences dialog edits the record in place; ApplyPreferences
  // compares against it to see what changed.
  snapshot_ = (*scripts_)[static_cast<size_t>(index)];
  preferences_->SetRecord(&(*scripts_)[static_cast<size_t>(index)]);
  preferences_->Show();
  Call("CV_ChangeDialogStatus", {"ManageScriptsDIV", "1"});
}

// Expects that the preferences dialog's Apply has already written the record. What is left is to
// carry a changed enabled flag to the file name and a changed hot key to the registry.
void CManageScriptsDialog::ApplyPreferences() {
  Call("CV_ChangeDialogStatus", {"ManageScriptsDIV", "0"});
  if (!scripts_ || editedIndex_ < 0 || editedIndex_ >= static_cast<int>(scripts_->size())) return;
  ScriptRecord& r = (*scripts_)[static_cast<size_t>(editedIndex_)];
  CScriptRegistry registry(scripts_, folder_);
  bool renamed = false;
  if ((r.enabled != 0) != (snapshot_.enabled != 0)) {
    renamed = registry.RenameScriptFile(r.key, r.enabled ? FALSE : TRUE) != FALSE;
    // The file kept its old name, so the flag goes back to match it.
    if (!renamed) r.enabled = snapshot_.enabled;
  }
  // One rebuild covers both changes. Refresh may add records and so move the vector's storage: r
  // must not be used after it. Colour, images and period are not part of a row's text and need no
  // rebuild.
  if (r.hotKey != snapshot_.hotKey) {
    registry.SetHotKey(static_cast<size_t>(editedIndex_), r.hotKey);
    Refresh();
  } else if (renamed) {
    Refresh();
  }
}

}  // namespace cv::shell
