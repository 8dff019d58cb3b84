// CFolderHistoryCombo: the recently chosen folders of the folder chooser, kept in the application profile.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::uictl {

// The application profile: named sections of named string values.
class IProfileStore {
 public:
  virtual ~IProfileStore() = default;
  virtual std::optional<std::string> Read(std::string_view section, std::string_view key) = 0;
  virtual void Write(std::string_view section, std::string_view key, std::string_view value) = 0;
  // False when there was no such value.
  virtual bool Delete(std::string_view section, std::string_view key) = 0;
};

// The desktop program's profile in the registry store: HKEY_CURRENT_USER, one key per section
// below the program's profile key.
class RegistryProfileStore : public IProfileStore {
 public:
  explicit RegistryProfileStore(std::string profileKey = kDesktopProfileKey) : profileKey_(std::move(profileKey)) {}
  std::optional<std::string> Read(std::string_view section, std::string_view key) override;
  void Write(std::string_view section, std::string_view key, std::string_view value) override;
  bool Delete(std::string_view section, std::string_view key) override;

  // The desktop program's profile key (the one its window placement uses).
  static constexpr char kDesktopProfileKey[] = "Software\\Local AppWizard-Generated Applications\\CVNewUI";

 private:
  std::string profileKey_;
};

// The list and edit text of the history combo box, without the box: entries newest first, at most
// the maximum, each folder once whatever the case of its letters. The combo shows Entries() and
// EditText().
class CFolderHistoryCombo {
 public:
  explicit CFolderHistoryCombo(IProfileStore* profile) : profile_(profile) {}

  // Reads "<prefix>0000", "<prefix>0001", ... until the first empty value or the maximum; with
  // check-existence only folders that exist. With saveLast, the last folder (under lastKey, else
  // the prefix, else "Last") is selected when listed, else becomes the edit text. Returns it.
  std::string LoadHistory(const std::string& section, const std::string& prefix, bool saveLast,
                          const std::string& lastKey);
  // Writes the entries (after adding the trimmed edit text when addCurrent) and removes the stale
  // keys after them; with saveLast the edit text goes under the last-folder key.
  void SaveHistory(bool addCurrent);
  // Puts the trimmed text at the top (an equal older entry goes) and selects it; 0, or -1 for an
  // empty text. Without a section and prefix the text is simply appended.
  int AddToHistory(const std::string& text);
  void SetMaxHistory(int count);
  void SetCheckExistence(bool on) { checkExistence_ = on; }

  const std::vector<std::string>& Entries() const { return entries_; }
  const std::string& EditText() const { return editText_; }
  void SetEditText(std::string text) { editText_ = std::move(text); }
  int Selected() const { return selected_; }
  // Selects an entry, which becomes the edit text, as the combo box's list does.
  void Select(int index);

 private:
  std::string LastKey() const;

  IProfileStore* profile_;
  std::vector<std::string> entries_;
  std::string editText_;
  int selected_ = -1;
  std::string section_, prefix_, lastKey_;
  bool saveLast_ = true;
  int maxEntries_ = 100;
  bool checkExistence_ = false;
};

}  // namespace cv::uictl
