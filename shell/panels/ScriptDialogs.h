// The page's two script dialogs: one script's preferences, and the manager of all installed scripts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/pagehost/IPageHost.h"
#include "platform/wintypes.h"
#include "update/ScriptRegistry.h"

namespace cv::shell {

// "#rrggbb" of a COLORREF (red in the lowest byte), and back; missing digits read as 0.
std::string ColourText(uint32_t colour);
uint32_t ColourFromText(std::string_view text);

// The controller of "ChangeScriptPrefsDIV". It edits one record in place and saves nothing; the
// renaming of the script file and the hot key's uniqueness are the manager's part.
class CScriptPreferencesDialog {
 public:
  explicit CScriptPreferencesDialog(pagehost::IPageHost* page) : page_(page) {}
  virtual ~CScriptPreferencesDialog() = default;

  // Set by whoever opens the dialog, before Show.
  void SetRecord(update::ScriptRecord* record) { record_ = record; }
  update::ScriptRecord* Record() const { return record_; }
  void SetOpenedFromSourceMenu(BOOL fromMenu) { openedFromSourceMenu_ = fromMenu; }
  BOOL OpenedFromSourceMenu() const { return openedFromSourceMenu_; }

  void Show();
  // Shows the dialog on a news source's record, as the source's menu opens it.
  void ShowFromSourceMenu(update::ScriptRecord* record);
  // The dialog's OK; nothing while the colour picker is open (false then).
  BOOL Apply();

 private:
  pagehost::IPageHost* page_;
  update::ScriptRecord* record_ = nullptr;
  BOOL openedFromSourceMenu_ = FALSE;
};

// The controller of "ManageScriptsDIV": one row per installed script, sorted by its text.
class CManageScriptsDialog {
 public:
  explicit CManageScriptsDialog(pagehost::IPageHost* page) : page_(page) {}
  virtual ~CManageScriptsDialog() = default;

  void Show(std::filesystem::path articlesFolder, std::vector<update::ScriptRecord>* scripts);
  void ToggleSelectedScript();
  void DeleteSelectedScript();
  void ShowSelectedPreferences(CScriptPreferencesDialog* preferences);
  void ApplyPreferences();

  // The row texts in page order (for the owner and the tests).
  std::vector<std::string> Rows() const;
  // "label", "label ( F3 )", "label-DISABLED", "label - DISABLED ( F3 )" ...
  static std::string RowText(const update::ScriptRecord& record, BOOL disabledByButton);

 private:
  void Refresh();
  // The selected record's index in the script list; -1 without a selection.
  int SelectedRecord(std::string* pageRow) const;
  std::string Call(const std::string& name, const std::vector<std::string>& args) const;

  pagehost::IPageHost* page_;
  std::filesystem::path folder_;
  std::vector<update::ScriptRecord>* scripts_ = nullptr;
  std::vector<std::pair<std::string, size_t>> rows_;  // row text, record index
  int editedIndex_ = -1;
  update::ScriptRecord snapshot_;
  CScriptPreferencesDialog* preferences_ = nullptr;
};

}  // namespace cv::shell
