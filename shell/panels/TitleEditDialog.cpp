// The title dialog of the news posting.
#include "shell/panels/TitleEditDialog.h"

#include <gdk/gdkkeysyms.h>

#include "shell/view/PageState.h"

namespace cv::shell {

namespace {

// TRUE ends the handling of the key; FALSE passes other keys on, so typing, Enter and Escape still
// work.
gboolean OnKey(GtkWidget* dialog, GdkEventKey* event, gpointer) {
  if (event->keyval == GDK_KEY_F9) {
    gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    return TRUE;
  }
  return FALSE;
}

}  // namespace

int CTitleEditDialog::DoModal(GtkWindow* owner, std::function<void(GtkWidget*, GtkWidget*)> onShown) {
  GtkWidget* dialog = gtk_dialog_new_with_buttons(kCaption, owner, GTK_DIALOG_MODAL, "_OK", GTK_RESPONSE_OK,
                                                  "_Cancel", GTK_RESPONSE_CANCEL, nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  GtkWidget* entry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(entry), title_.c_str());
  // Enter in the entry triggers the default response, which is why OK is made the default above.
  gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
  gtk_entry_set_width_chars(GTK_ENTRY(entry), 60);
  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog));
  gtk_container_set_border_width(GTK_CONTAINER(content), 8);
  gtk_box_pack_start(GTK_BOX(content), entry, TRUE, TRUE, 0);
  g_signal_connect(dialog, "key-press-event", G_CALLBACK(OnKey), nullptr);
  gtk_widget_show_all(dialog);
  if (onShown) onShown(dialog, entry);
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  // Closing the window or pressing Escape gives another response and counts as Cancel.
  const bool ok = response == GTK_RESPONSE_OK;
  // The text belongs to the entry, so it must be copied before the dialog is destroyed.
  if (ok) title_ = gtk_entry_get_text(GTK_ENTRY(entry));
  gtk_widget_destroy(dialog);
  return ok ? IDOK : IDCANCEL;
}

}  // namespace cv::shell
