// CXFolderDialog: the folder chooser, its history row, the accessibility check and the result.
#include "uictl/XFolderDialog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace cv::uictl {

// Runs a folder chooser in which the text of the extra combo box, not the chooser's own selection,
// decides the result. Browsing copies the chooser's folder into path_ and the box, while picking a
// remembered folder sends the chooser there. DoModal builds the dialog on its first call and
// repeats it until OnOK accepts the text or the user leaves. history_ works on the raw pointer of
// profile_, so profile_ must stay declared before it: it is then built first and destroyed last.
CXFolderDialog::CXFolderDialog(std::string initialFolder, unsigned flags, GtkWindow* parent,
                               std::unique_ptr<IProfileStore> profile)
    : initialFolder_(std::move(initialFolder)),
      flags_(flags),
      parent_(parent),
      profile_(std::move(profile)),
      history_(profile_.get()) {
  // dialog_ is still null here; the lambda reads it when a message is shown, by which time the
  // dialog exists.
  messageBox_ = [this](const std::string& text) {
    // The text goes in as an argument of "%s", so a percent sign in a folder name is not taken for
    // a format.
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(dialog_), GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK,
                                            "%s", text.c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  };
}

CXFolderDialog::~CXFolderDialog() {
  if (dialog_) gtk_widget_destroy(dialog_);
}

GtkEntry* CXFolderDialog::FolderEntry() const {
  // Null until OnInitDialog has made the combo, which turns an early SetComboText into a no-op.
  return combo_ ? GTK_ENTRY(gtk_bin_get_child(GTK_BIN(combo_))) : nullptr;
}

void CXFolderDialog::SetComboText(const std::string& text) {
  if (GtkEntry* entry = FolderEntry()) gtk_entry_set_text(entry, text.c_str());
}

void CXFolderDialog::FillCombo() {
  // The combo's "changed" handler returns at once while this is set, so rebuilding the list can't
  // move the chooser.
  filling_ = true;
  gtk_combo_box_text_remove_all(GTK_COMBO_BOX_TEXT(combo_));
  for (const std::string& folder : history_.Entries())
    gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo_), folder.c_str());
  filling_ = false;
}

// Runs once per object, so a title set after the first DoModal has no effect. The handlers are
// connected last, after the list and the starting folder are in place.
void CXFolderDialog::OnInitDialog() {
  dialog_ = gtk_file_chooser_dialog_new(title_.empty() ? "Select Folder" : title_.c_str(), parent_,
                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel", GTK_RESPONSE_CANCEL, "_OK",
                                        GTK_RESPONSE_OK, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog_), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(dialog_), 720, 480);

  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  GtkWidget* label = gtk_label_new_with_mnemonic("Folder _name:");
  combo_ = gtk_combo_box_text_new_with_entry();
  gtk_label_set_mnemonic_widget(GTK_LABEL(label), combo_);
  // Enter in the box triggers the default response, which is OK.
  gtk_entry_set_activates_default(FolderEntry(), TRUE);
  gtk_box_pack_start(GTK_BOX(row), label, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), combo_, TRUE, TRUE, 0);
  gtk_widget_set_hexpand(row, TRUE);
  gtk_widget_show_all(row);
  gtk_file_chooser_set_extra_widget(GTK_FILE_CHOOSER(dialog_), row);

  history_.SetMaxHistory(50);
  history_.SetCheckExistence(true);
  history_.LoadHistory("FolderHistory", "Folder", true, "");
  FillCombo();
  if (!history_.Entries().empty()) SetComboText(history_.Entries().front());
  if (!initialFolder_.empty()) {
    gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog_), initialFolder_.c_str());
    path_ = initialFolder_;
  }

  // The box follows the folder the user browses to or selects.
  auto follow = +[](GtkFileChooser* chooser, gpointer data) {
    auto* self = static_cast<CXFolderDialog*>(data);
    char* folder = gtk_file_chooser_get_filename(chooser);
    // With nothing selected there is no file name, and the folder being shown counts instead.
    // Either string is newly allocated and freed below.
    if (!folder) folder = gtk_file_chooser_get_current_folder(chooser);
    // The chooser repeats its folder at times (on OK too); only a new folder replaces typed text.
    if (folder && self->path_ != folder) {
      self->path_ = folder;
      self->SetComboText(folder);
    }
    g_free(folder);
  };
  g_signal_connect(dialog_, "current-folder-changed", G_CALLBACK(follow), this);
  g_signal_connect(dialog_, "selection-changed", G_CALLBACK(follow), this);
  // Picking a remembered folder opens it.
  g_signal_connect(combo_, "changed", G_CALLBACK(+[](GtkComboBox* combo, gpointer data) {
                     auto* self = static_cast<CXFolderDialog*>(data);
                     // Typing in the entry also emits "changed", but with no active row (-1), so
                     // half-typed paths are not opened.
                     if (self->filling_ || gtk_combo_box_get_active(combo) < 0) return;
                     char* text = gtk_combo_box_text_get_active_text(GTK_COMBO_BOX_TEXT(combo));
                     std::error_code ec;
                     // A remembered folder that has since disappeared leaves the chooser where it
                     // is; with the error code the test doesn't throw.
                     if (text && *text && std::filesystem::is_directory(text, ec))
                       gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(self->dialog_), text);
                     g_free(text);
                   }),
                   this);
}

bool CXFolderDialog::OnOK() {
  const std::string text = gtk_entry_get_text(FolderEntry());
  std::error_code ec;
  // The error-code form answers false when the path can't be examined, so that case also ends in
  // the message rather than in an exception.
  if (text.empty() || !std::filesystem::exists(text, ec)) {
    messageBox_("The folder '" + text + "' isn't accessible.");
    return false;
  }
  // Reached only with an accepted text, so refused entries never enter the history.
  history_.SetEditText(text);
  history_.SaveHistory(true);
  // The folder typed and confirmed is the answer, not the one the browser last showed.
  path_ = text;
  return true;
}

// The dialog is hidden, not destroyed, between calls, so a later call continues with the same
// widgets. path_ also follows browsing, so GetPath is the user's choice only after IDOK.
int CXFolderDialog::DoModal() {
  if (!dialog_) OnInitDialog();
  // Shown before the size check because the monitor lookup needs the dialog's GDK window, which
  // doesn't exist until then.
  gtk_widget_show(dialog_);
  // The chooser sizes itself from its saved size or its fonts; keep it within the screen.
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(),
                                                              gtk_widget_get_window(dialog_))) {
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(dialog_), &width, &height);
    // If either side is too large, both are limited to nine tenths of the work area: 1200 by 600
    // on an area of 1000 by 700 becomes 900 by 600.
    if (width > area.width || height > area.height)
      gtk_window_resize(GTK_WINDOW(dialog_), std::min(width, area.width * 9 / 10), std::min(height, area.height * 9 / 10));
  }
  for (;;) {
    const int response = gtk_dialog_run(GTK_DIALOG(dialog_));
    // Cancel, Escape and closing the window all end here; a refused OK goes round again with the
    // typed text intact.
    if (response != GTK_RESPONSE_OK && response != GTK_RESPONSE_ACCEPT) break;
    if (OnOK()) {
      gtk_widget_hide(dialog_);
      return IDOK;
    }
  }
  gtk_widget_hide(dialog_);
  return IDCANCEL;
}

}  // namespace cv::uictl
