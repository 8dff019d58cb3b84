// The frame services' desktop half on GTK.
#include "shell/desktop/ShellDesktopGtk.h"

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

bool CShellDesktopGtk::ChooseBookFile(std::string* path) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new("Save As", nullptr, GTK_FILE_CHOOSER_ACTION_SAVE, "_Cancel",
                                                  GTK_RESPONSE_CANCEL, "_Save", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_current_name(chooser, "Bv3News.bv3");
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, "BV3 files (*.bv3)");
  gtk_file_filter_add_pattern(filter, "*.bv3");
  gtk_file_chooser_add_filter(chooser, filter);
  bool chosen = false;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* file = gtk_file_chooser_get_filename(chooser)) {
      *path = file;
      // The default extension, as the save dialog of the book export always gave it.
      if (path->size() < 4 || g_ascii_strcasecmp(path->c_str() + path->size() - 4, ".bv3") != 0) *path += ".bv3";
      g_free(file);
      chosen = true;
    }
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
