// CXFolderDialog: choosing a folder, with a "Folder name" box that remembers the folders chosen before.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <string>

#include "uictl/FolderHistory.h"

namespace cv::uictl {

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// A GTK folder chooser with an extra row: the "Folder name:" combo box with the history of the
// profile section "FolderHistory". OK accepts the folder in that box when it exists; the chosen
// folder is then GetPath() and joins the history.
class CXFolderDialog {
 public:
  CXFolderDialog(std::string initialFolder, unsigned flags, GtkWindow* parent,
                 std::unique_ptr<IProfileStore> profile = std::make_unique<RegistryProfileStore>());
  ~CXFolderDialog();
  CXFolderDialog(const CXFolderDialog&) = delete;
  CXFolderDialog& operator=(const CXFolderDialog&) = delete;

  void SetTitle(std::string title) { title_ = std::move(title); }
  // IDOK when a folder was chosen, IDCANCEL otherwise.
  int DoModal();
  const std::string& GetPath() const { return path_; }

  // For tests that play the user while DoModal runs: the dialog, and the combo's entry.
  GtkWidget* Dialog() const { return dialog_; }
  GtkEntry* FolderEntry() const;
  // Message boxes go here; a modal GTK message box unless set.
  void SetMessageBox(std::function<void(const std::string&)> box) { messageBox_ = std::move(box); }

 private:
  void OnInitDialog();
  bool OnOK();  // false keeps the dialog open
  void FillCombo();
  void SetComboText(const std::string& text);

  std::string initialFolder_;
  unsigned flags_;
  GtkWindow* parent_;
  std::unique_ptr<IProfileStore> profile_;
  CFolderHistoryCombo history_;
  std::string title_;
  std::string path_;
  GtkWidget* dialog_ = nullptr;
  GtkWidget* combo_ = nullptr;
  bool filling_ = false;
  std::function<void(const std::string&)> messageBox_;
};

}  // namespace cv::uictl
