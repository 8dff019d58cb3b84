// CSaverSettingsDialog: building the controls, filling them from the settings and writing them back.
#include "saver/SaverSettingsDialog.h"

#include <initializer_list>

namespace cv::saver {

namespace {

// Builds the preferences window from small layout helpers and moves the settings between the
// registry and its controls. The constructor creates the controls and then loads them through
// OnInitDialog. DoModal runs the window and, on OK, stores what Values collects. settings_ is the
// shared base: it holds the articles folder, which has no control of its own, and the numbers to
// fall back on where a list has no selection. List positions double as stored values, except for
// the timeout, which goes through the converters.
GtkWidget* DropDown(std::initializer_list<const char*> entries) {
  GtkWidget* combo = gtk_combo_box_text_new();
  for (const char* entry : entries) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), entry);
  return combo;
}

// A label over its drop-down, in the grid of a group.
void AddLabelled(GtkGrid* grid, int row, const char* label, GtkWidget* control) {
  GtkWidget* text = gtk_label_new(label);
  gtk_widget_set_halign(text, GTK_ALIGN_START);
  gtk_grid_attach(grid, text, 0, row, 1, 1);
  gtk_grid_attach(grid, control, 1, row, 1, 1);
}

GtkWidget* Group(const char* title, GtkWidget* content) {
  GtkWidget* frame = gtk_frame_new(title);
  // The border belongs to the content, so the gap appears inside the frame rather than around it.
  gtk_container_set_border_width(GTK_CONTAINER(content), 8);
  gtk_container_add(GTK_CONTAINER(frame), content);
  return frame;
}

// GTK reports -1 when nothing is selected. Passing the earlier value as keep stops that from being
// stored as a huge unsigned number.
uint32_t Index(GtkWidget* combo, uint32_t keep) {
  const int active = gtk_combo_box_get_active(GTK_COMBO_BOX(combo));
  return active < 0 ? keep : static_cast<uint32_t>(active);
}

}  // namespace

// Builds everything in code, without showing it. The signal handlers hold a plain pointer to this
// object, so the widgets must not outlive it; the destructor sees to that.
CSaverSettingsDialog::CSaverSettingsDialog() {
  dialog_ = gtk_dialog_new_with_buttons("Corvane Screen Saver Preferences", nullptr, GTK_DIALOG_MODAL, "Cancel",
                                        GTK_RESPONSE_CANCEL, "OK", GTK_RESPONSE_OK, nullptr);
  // Takes a reference of its own, so that dialog_ stays a valid pointer until the destructor gives
  // it back, even after the window is destroyed.
  g_object_ref_sink(dialog_);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog_), GTK_RESPONSE_OK);
  gtk_window_set_icon_name(GTK_WINDOW(dialog_), "preferences-desktop-screensaver");

  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_title(GTK_HEADER_BAR(header), "Corvane Screen Saver Preferences");
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* about = gtk_menu_item_new_with_mnemonic("_About lumasaver3...");
  // The swapped connection passes this as the first argument, which is why the lambda takes the
  // dialog and not the menu item. The plus sign turns the lambda into the function pointer that
  // G_CALLBACK needs.
  g_signal_connect_swapped(about, "activate", G_CALLBACK(+[](CSaverSettingsDialog* self) { self->OnAbout(); }), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), about);
  // A popup menu is not a child of the dialog, so the show_all in DoModal does not reach it and
  // its items must be shown here.
  gtk_widget_show_all(menu);
  GtkWidget* menuButton = gtk_menu_button_new();
  gtk_menu_button_set_popup(GTK_MENU_BUTTON(menuButton), menu);
  gtk_header_bar_pack_start(GTK_HEADER_BAR(header), menuButton);
  // GTK wants a custom title bar set before the window is realized, so this has to come before the
  // dialog is first shown.
  gtk_window_set_titlebar(GTK_WINDOW(dialog_), header);

  GtkWidget* location = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(location), 8);
  GtkWidget* browse = gtk_button_new_with_label("Browse");
  GtkWidget* reset = gtk_button_new_with_label("Set to default");
  g_signal_connect_swapped(browse, "clicked", G_CALLBACK(+[](CSaverSettingsDialog* self) { self->OnBrowse(); }), this);
  g_signal_connect_swapped(reset, "clicked", G_CALLBACK(+[](CSaverSettingsDialog* self) { self->OnSetDefault(); }),
                           this);
  AddLabelled(GTK_GRID(location), 0, "Set Articles Directory", browse);
  gtk_grid_attach(GTK_GRID(location), reset, 2, 0, 1, 1);

  // Entry order is part of the stored format: "Large" is position 2 and is saved as fntSize 2.
  // Inserting or reordering entries changes what existing settings mean. The timeout entries must
  // follow the table behind TimeoutToIndex.
  timeout_ = DropDown({"5 Seconds", "10 Seconds", "30 Seconds", "60 Seconds"});
  font_ = DropDown({"Small", "Medium", "Large"});
  age_ = DropDown({"Today", "Last 2 Days", "Last 3 Days", "Show All"});
  // The labels run one ahead of the stored index: "10" is stored as 9, which GetScrollInterval
  // turns into 10 milliseconds.
  speed_ = DropDown({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"});
  random_ = gtk_check_button_new_with_label("Show Articles in Random Order");
  mouse_ = gtk_check_button_new_with_label("Quit Screen Saver When Mouse Moved");
  scroll_ = gtk_check_button_new_with_label("Auto Scroll Articles");
  shownew_ = gtk_check_button_new_with_label("Always show new articles");
  GtkWidget* display = gtk_grid_new();
  gtk_grid_set_column_spacing(GTK_GRID(display), 8);
  gtk_grid_set_row_spacing(GTK_GRID(display), 4);
  AddLabelled(GTK_GRID(display), 0, "Slide Transition Timeout", timeout_);
  AddLabelled(GTK_GRID(display), 1, "Display Font Size", font_);
  AddLabelled(GTK_GRID(display), 2, "View Articles", age_);
  AddLabelled(GTK_GRID(display), 3, "Scroll Speed", speed_);
  int row = 4;
  // The four check boxes take rows 4 to 7, below the labelled lists, and span both columns.
  for (GtkWidget* check : {random_, mouse_, scroll_, shownew_}) gtk_grid_attach(GTK_GRID(display), check, 0, row++, 2, 1);

  GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(dialog_));
  gtk_container_set_border_width(GTK_CONTAINER(content), 8);
  gtk_box_set_spacing(GTK_BOX(content), 8);
  gtk_box_pack_start(GTK_BOX(content), Group("Location", location), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(content), Group("Display Properties", display), FALSE, FALSE, 0);
  // Must come last, because it sets the state of controls created above.
  OnInitDialog();
}

// Destroying first takes the window and its children down while the pointer is still held; the
// unref then drops the reference taken in the constructor.
CSaverSettingsDialog::~CSaverSettingsDialog() {
  gtk_widget_destroy(dialog_);
  g_object_unref(dialog_);
}

// Replaces settings_ with the stored values, so a folder chosen but not yet saved is lost if this
// is called again.
void CSaverSettingsDialog::OnInitDialog() {
  settings_ = ReadSaverSettings();
  gtk_combo_box_set_active(GTK_COMBO_BOX(timeout_), TimeoutToIndex(settings_.timeout));
  // A stored index beyond a list selects nothing, like the list it came from.
  auto select = [](GtkWidget* combo, uint32_t index, uint32_t count) {
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), index < count ? static_cast<int>(index) : -1);
  };
  // The counts must equal the number of entries in each list. A stored font size of 7 fails the
  // test against 3, selects nothing, and is still 7 when Values falls back to it.
  select(font_, settings_.fntSize, 3);
  select(age_, settings_.expiration, 4);
  select(speed_, settings_.autoscrollspeed, 10);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(shownew_), settings_.shownew != 0);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(random_), settings_.random != 0);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(scroll_), settings_.autoscroll != 0);
  gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(mouse_), settings_.mouseExit != 0);
}

// Starts from a copy of settings_ so that the articles folder chosen by Browse or the reset button
// comes along. Nothing is written here, and settings_ itself stays as it was.
SaverSettings CSaverSettingsDialog::Values() const {
  SaverSettings s = settings_;
  s.timeout = IndexToTimeout(gtk_combo_box_get_active(GTK_COMBO_BOX(timeout_)), settings_.timeout);
  s.fntSize = Index(font_, settings_.fntSize);
  s.expiration = Index(age_, settings_.expiration);
  s.autoscrollspeed = Index(speed_, settings_.autoscrollspeed);
  // Check boxes come back as exactly 0 or 1, so a stored 7 is shown as checked and saved as 1.
  s.random = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(random_)) ? 1 : 0;
  s.mouseExit = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(mouse_)) ? 1 : 0;
  s.autoscroll = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(scroll_)) ? 1 : 0;
  s.shownew = gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(shownew_)) ? 1 : 0;
  return s;
}

void CSaverSettingsDialog::OnOK() { WriteSaverSettings(Values()); }

// Hides the window at the end instead of destroying it, so the controls can still be read
// afterwards.
bool CSaverSettingsDialog::DoModal() {
  gtk_widget_show_all(dialog_);
  // Cancel, Escape and the close button each give another response, so they all skip the write.
  const bool ok = gtk_dialog_run(GTK_DIALOG(dialog_)) == GTK_RESPONSE_OK;
  if (ok) OnOK();
  gtk_widget_hide(dialog_);
  return ok;
}

// Runs a nested modal chooser that starts in the current folder. Cancelling it leaves settings_
// unchanged.
void CSaverSettingsDialog::OnBrowse() {
  GtkWidget* chooser = gtk_file_chooser_dialog_new("Select A Starting Directory", GTK_WINDOW(dialog_),
                                                   GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "Cancel",
                                                   GTK_RESPONSE_CANCEL, "Select", GTK_RESPONSE_ACCEPT, nullptr);
  // Limits the choice to local files, because the result is needed as a file system path.
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(chooser), TRUE);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), settings_.articlePath.c_str());
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    // The name may be null even after Select, and the returned string belongs to the caller, hence
    // the g_free.
    if (char* folder = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
      settings_.articlePath = folder;  // written at OK
      g_free(folder);
    }
  }
  gtk_widget_destroy(chooser);
}

// Changes only the value in memory; like a browsed folder, it reaches the registry through OnOK.
void CSaverSettingsDialog::OnSetDefault() { settings_.articlePath = DefaultArticlePath(); }

void CSaverSettingsDialog::OnAbout() {
  GtkWidget* box = gtk_dialog_new_with_buttons("About lumasaver3", GTK_WINDOW(dialog_), GTK_DIALOG_MODAL, "OK",
                                               GTK_RESPONSE_OK, nullptr);
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
  gtk_container_set_border_width(GTK_CONTAINER(row), 12);
  gtk_box_pack_start(GTK_BOX(row), gtk_image_new_from_icon_name("preferences-desktop-screensaver", GTK_ICON_SIZE_DIALOG),
                     FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(row), gtk_label_new("lumasaver3 Version 1.0"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(box))), row, TRUE, TRUE, 0);
  gtk_widget_show_all(box);
  // Blocks in a nested loop until the box is answered. The response does not matter, and the box
  // is built anew each time.
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
}

}  // namespace cv::saver
