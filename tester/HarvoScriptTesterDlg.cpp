// CHarvoScriptTesterDlg: building the window, the Test and Clear buttons, the About box and the run's rows.
#include "tester/HarvoScriptTesterDlg.h"

namespace cv::tester {

namespace {

// Shows a GTK window that lists the test scripts of a folder, runs the selected one and collects
// its output rows. The constructor builds the widgets and fills the script list; OnTestScript
// passes the dialog itself to RunTestScript, while AppendRow adds output and Pump lets pending
// events through. Because events can arrive in the middle of a run, running_ blocks a second run
// and closeAfterRun_ postpones closing until the run has returned.
GtkWidget* OneColumnList(GtkListStore* store, bool grid) {
  GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
  gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
  gtk_tree_view_append_column(GTK_TREE_VIEW(view), gtk_tree_view_column_new_with_attributes(
                                                       "", gtk_cell_renderer_text_new(), "text", 0, nullptr));
  if (grid) gtk_tree_view_set_grid_lines(GTK_TREE_VIEW(view), GTK_TREE_VIEW_GRID_LINES_HORIZONTAL);
  return view;
}

GtkWidget* Scrolled(GtkWidget* child) {
  GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
  gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scrolled), GTK_SHADOW_IN);
  gtk_container_add(GTK_CONTAINER(scrolled), child);
  return scrolled;
}

std::vector<std::string> Rows(GtkListStore* store) {
  std::vector<std::string> rows;
  GtkTreeIter it;
  for (gboolean ok = gtk_tree_model_get_iter_first(GTK_TREE_MODEL(store), &it); ok;
       ok = gtk_tree_model_iter_next(GTK_TREE_MODEL(store), &it)) {
    gchar* text = nullptr;
    // GTK hands out a newly allocated copy of the string, so each one is freed here. An unset cell
    // gives null, which must not reach the std::string constructor.
    gtk_tree_model_get(GTK_TREE_MODEL(store), &it, 0, &text, -1);
    rows.emplace_back(text ? text : "");
    g_free(text);
  }
  return rows;
}

}  // namespace

CHarvoScriptTesterDlg::CHarvoScriptTesterDlg(std::filesystem::path folder) : folder_(std::move(folder)) {
  // The lambda reads window_ when it is called, so it can be set before the window exists.
  // gtk_dialog_run blocks in a nested main loop until the box is answered. The "%s" format keeps
  // percent signs in the text literal.
  messageBox_ = [this](const std::string& text) {
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(window_), GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK,
                                            "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(box), "HarvoScriptTester");
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  };

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  // Takes a reference of the dialog's own, so window_ stays a valid object until the destructor
  // releases it, even once the widget has been destroyed.
  g_object_ref_sink(window_);
  gtk_window_set_default_size(GTK_WINDOW(window_), 760, 440);
  gtk_window_set_icon_name(GTK_WINDOW(window_), "system-run");
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);

  // The window menu of the title bar holds the About entry.
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), "HarvoScriptTester");
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* about = gtk_menu_item_new_with_mnemonic("_About HarvoScriptTester...");
  // The swapped connect passes this as the first argument. The plus turns the captureless lambda
  // into a plain function pointer, which G_CALLBACK can cast.
  g_signal_connect_swapped(about, "activate", G_CALLBACK(+[](CHarvoScriptTesterDlg* self) { self->OnAbout(); }), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), about);
  // The menu pops up in a window of its own, so showing the main window's children would not show
  // its items.
  gtk_widget_show_all(menu);
  GtkWidget* menuButton = gtk_menu_button_new();
  gtk_menu_button_set_popup(GTK_MENU_BUTTON(menuButton), menu);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(header), menuButton);
  gtk_window_set_titlebar(GTK_WINDOW(window_), header);

  scriptStore_ = gtk_list_store_new(1, G_TYPE_STRING);
  outputStore_ = gtk_list_store_new(1, G_TYPE_STRING);
  scriptList_ = OneColumnList(scriptStore_, true);
  outputList_ = OneColumnList(outputStore_, false);

  testButton_ = gtk_button_new_with_label("Test Harvo Script");
  GtkWidget* clear = gtk_button_new_with_label("Clear");
  g_signal_connect_swapped(testButton_, "clicked",
                           G_CALLBACK(+[](CHarvoScriptTesterDlg* self) { self->OnTestScript(); }), this);
  g_signal_connect_swapped(clear, "clicked", G_CALLBACK(+[](CHarvoScriptTesterDlg* self) { self->OnClear(); }), this);

  GtkWidget* left = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  GtkWidget* scripts = Scrolled(scriptList_);
  // Asks for at least 240 pixels of width; -1 leaves the height to the layout.
  gtk_widget_set_size_request(scripts, 240, -1);
  gtk_box_pack_start(GTK_BOX(left), scripts, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(left), testButton_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(left), clear, FALSE, FALSE, 0);
  GtkWidget* body = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  gtk_container_set_border_width(GTK_CONTAINER(body), 8);
  gtk_box_pack_start(GTK_BOX(body), left, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(body), Scrolled(outputList_), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), body);
  // Comes last because it fills scriptStore_. The constructor does not show the window itself.
  OnInitDialog();
}

CHarvoScriptTesterDlg::~CHarvoScriptTesterDlg() {
  // Destroying the window tears down its child widgets; the unrefs then drop the references this
  // dialog holds. The views have their own references to the stores, so each side releases its
  // own.
  gtk_widget_destroy(window_);
  g_object_unref(window_);
  g_object_unref(scriptStore_);
  g_object_unref(outputStore_);
}

// Clears the store before filling it, so a repeated call lists the folder afresh without duplicate
// rows. Position -1 appends, and the last -1 ends the column list.
void CHarvoScriptTesterDlg::OnInitDialog() {
  scripts_ = ListTestScripts(folder_);
  gtk_list_store_clear(scriptStore_);
  for (const std::string& name : scripts_) gtk_list_store_insert_with_values(scriptStore_, nullptr, -1, 0, name.c_str(), -1);
}

// A negative row clears the selection, after which OnTestScript only reports that nothing is
// selected.
void CHarvoScriptTesterDlg::SelectScript(int row) {
  if (row < 0) {
    gtk_tree_selection_unselect_all(gtk_tree_view_get_selection(GTK_TREE_VIEW(scriptList_)));
    return;
  }
  GtkTreePath* path = gtk_tree_path_new_from_indices(row, -1);
  gtk_tree_selection_select_path(gtk_tree_view_get_selection(GTK_TREE_VIEW(scriptList_)), path);
  gtk_tree_path_free(path);
}

void CHarvoScriptTesterDlg::OnTestScript() {
  // The button is disabled during a run, but this test also stops calls that do not come from the
  // button.
  if (running_) return;
  GtkTreeModel* model = nullptr;
  GtkTreeIter it;
  if (!gtk_tree_selection_get_selected(gtk_tree_view_get_selection(GTK_TREE_VIEW(scriptList_)), &model, &it)) {
    messageBox_("No items were selected!");
    return;
  }
  gchar* name = nullptr;
  gtk_tree_model_get(model, &it, 0, &name, -1);
  const std::string script = name ? name : "";
  g_free(name);

  running_ = true;
  gtk_widget_set_sensitive(testButton_, FALSE);
  RunTestScript(folder_, script, this);
  running_ = false;
  gtk_widget_set_sensitive(testButton_, TRUE);
  // A close request came in during the run: the window is hidden now and the "Done !" box is
  // skipped. No member is touched after Closed, since onClosed_ runs caller code.
  if (closeAfterRun_) {
    Closed();
    return;
  }
  messageBox_("Done !");
}

void CHarvoScriptTesterDlg::OnClear() { gtk_list_store_clear(outputStore_); }

void CHarvoScriptTesterDlg::OnAbout() {
  GtkWidget* box = gtk_dialog_new_with_buttons("About HarvoScriptTester", GTK_WINDOW(window_), GTK_DIALOG_MODAL, "OK",
                                               GTK_RESPONSE_OK, nullptr);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_icon_name("system-run", GTK_ICON_SIZE_DIALOG), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new("HarvoScriptTester Version 1.0"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), row, TRUE, TRUE, 0);
  gtk_widget_show_all(box);
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

std::vector<std::string> CHarvoScriptTesterDlg::ScriptRows() const { return Rows(scriptStore_); }
std::vector<std::string> CHarvoScriptTesterDlg::OutputRows() const { return Rows(outputStore_); }

// The insert fills it with the new row's position, from which the path for scrolling is made.
// Without alignment the list scrolls only as far as needed to show the row. The path belongs to
// this method and is freed here.
void CHarvoScriptTesterDlg::AppendRow(const std::string& text) {
  GtkTreeIter it;
  gtk_list_store_insert_with_values(outputStore_, &it, -1, 0, text.c_str(), -1);
  GtkTreePath* path = gtk_tree_model_get_path(GTK_TREE_MODEL(outputStore_), &it);
  gtk_tree_view_scroll_to_cell(GTK_TREE_VIEW(outputList_), path, nullptr, FALSE, 0, 0);
  gtk_tree_path_free(path);
}

// Handles what is already queued and returns without waiting, as FALSE means do not block.
// Handlers such as OnDelete can therefore run inside a script run.
void CHarvoScriptTesterDlg::Pump() {
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

gboolean CHarvoScriptTesterDlg::OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* dlg = static_cast<CHarvoScriptTesterDlg*>(self);
  if (dlg->running_) {
    dlg->closeAfterRun_ = true;  // the run still uses the window; it closes when the run ends
  } else {
    dlg->Closed();
  }
  // TRUE stops GTK's default handling, which would destroy the window; it is only hidden, and the
  // destructor destroys it.
  return TRUE;
}

void CHarvoScriptTesterDlg::Closed() {
  gtk_widget_hide(window_);
  // The callback is optional and comes last, after the window is hidden.
  if (onClosed_) onClosed_();
}

}  // namespace cv::tester
