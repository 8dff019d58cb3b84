// The frame services' desktop half on GTK.
#include "shell/desktop/ShellDesktopGtk.h"

#include <filesystem>

#include "platform/RegistryKey.h"
#include "shell/services/WindowPlacement.h"

#include "shell/view/MailLink.h"
#include "shell/view/PageState.h"
#include "shell/panels/TitleEditDialog.h"

namespace cv::shell {

bool CShellDesktopGtk::ReadClipboardText(std::string* text) {
  gchar* data = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
  if (!data) return false;
  *text = data;
  g_free(data);
  return true;
}

namespace {

// Where the last book was saved (the folder of the save dialog's next start).
constexpr char kBookFolderValue[] = "BookFolder";

std::string StartFolderOfBookDialog() {
  std::error_code ec;
  const std::string last = CRegistryKey(HKEY_CURRENT_USER, kProfileKey).ReadString(kBookFolderValue, "");
  if (!last.empty() && std::filesystem::is_directory(last, ec)) return last;
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (documents != nullptr && std::filesystem::is_directory(documents, ec)) return documents;
  return g_get_home_dir();
}

// The name the export writes: the default extension is added to a name typed without it.
std::string BookFileToWrite(std::string path) {
  if (path.size() < 4 || g_ascii_strcasecmp(path.c_str() + path.size() - 4, ".bv3") != 0) path += ".bv3";
  return path;
}

// The overwrite question, about the file that will be replaced; No is the default answer.
bool ConfirmReplace(GtkWindow* parent, const std::filesystem::path& file) {
  GtkWidget* box = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                          "%s already exists.", file.filename().c_str());
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(box), "Do you want to replace %s?", file.c_str());
  gtk_window_set_title(GTK_WINDOW(box), "Confirm Save As");
  gtk_dialog_set_default_response(GTK_DIALOG(box), GTK_RESPONSE_NO);
  const bool yes = gtk_dialog_run(GTK_DIALOG(box)) == GTK_RESPONSE_YES;
  gtk_widget_destroy(box);
  return yes;
}

}  // namespace

bool CShellDesktopGtk::ChooseBookFile(std::string* path) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Save As", Owner(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  // The chooser would ask about the name as typed; the question is asked below about the name
  // that is written, with its extension.
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
  gtk_file_chooser_set_current_folder(chooser, StartFolderOfBookDialog().c_str());
  gtk_file_chooser_set_current_name(chooser, "Bv3News.bv3");
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "BV3 files (*.bv3)");
  gtk_file_filter_add_pattern(filter, "*.bv3");
  gtk_file_chooser_add_filter(chooser, filter);
  bool chosen = false;
  while (!chosen && gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(chooser);
    if (file == nullptr) continue;
    const std::filesystem::path book = BookFileToWrite(file);
    g_free(file);
    std::error_code ec;
    if (std::filesystem::exists(book, ec) && !ConfirmReplace(GTK_WINDOW(dialog), book)) continue;
    *path = book.string();
    CRegistryKey(HKEY_CURRENT_USER, kProfileKey).WriteString(kBookFolderValue, book.parent_path().string());
    chosen = true;
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

bool CShellDesktopGtk::EditPostingTitle(std::string* title) {
  CTitleEditDialog dialog;
  dialog.SetTitle(*title);
  if (dialog.DoModal(Owner()) != IDOK) return false;
  *title = dialog.GetTitle();
  return true;
}

bool CShellDesktopGtk::OpenLink(const std::string& url) { return OpenExternalLink(url); }

void CShellDesktopGtk::Tell(const std::string& text, const std::string& caption) {
  GtkWidget* box =
      gtk_message_dialog_new(Owner(), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace cv::shell
