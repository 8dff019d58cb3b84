// The options dialog (six preferences, buttons assigned by pressing them) and the about dialog.
#include "handheld/reader/ReaderDialogs.h"

#include "handheld/reader/HardwareKeyMap.h"
#include "handheld/reader/ReaderApp.h"

namespace cv::reader {

namespace {

// Runs the options and about dialogs. The options dialog loads its check boxes from the
// preferences and writes them back only on the OK command, whereas a key assignment enters the key
// map as soon as the key is pressed. Assigning goes from OnKeyButton, which sets waiting_, through
// OnKey to OnKeyCaptured, which binds the key and clears waiting_. The key map is saved when the
// dialog is destroyed.
struct CheckField {
  int id;
  uint32_t ReaderPreferences::*value;
};
// Ties each check box to its preference. Both loading and storing walk this table, so a new row is
// handled in both directions.
constexpr CheckField kChecks[] = {
    {1000, &ReaderPreferences::NewsStackStart}, {1006, &ReaderPreferences::OnCard},
    {1038, &ReaderPreferences::HideTaskBar},    {1039, &ReaderPreferences::FullScreenExit},
    {1041, &ReaderPreferences::TapScroll},      {1046, &ReaderPreferences::PageDragging},
};
// The button ids run in step with the actions: id - 1014 + 1, so 1016 stands for action 3.
constexpr int kFirstKeyButton = 1014;
constexpr int kLastKeyButton = 1018;

bool g_keyMapReloaded = false;

}  // namespace

CReaderOptionsDialog::CReaderOptionsDialog() : CDualLayoutDialog(140, 142) {}

void CReaderOptionsDialog::OnInitDialog() {
  CDualLayoutDialog::OnInitDialog();
  skin_.Strip().AddButton(14, kOkCommand, true, false, false, false);
  // The first opening in a run reads the map again, in case another program changed it.
  if (!g_keyMapReloaded) {
    TheKeyMap().Load();
    g_keyMapReloaded = true;
  }
  const ReaderPreferences& prefs = ThePreferences();
  for (const CheckField& field : kChecks) SetCheck(field.id, prefs.*field.value != 0);
  for (int id = kFirstKeyButton; id <= kLastKeyButton; ++id) {
    // One handler serves all the key buttons, so each carries its id as attached data.
    g_object_set_data(G_OBJECT(Control(id)), "cv-id", GINT_TO_POINTER(id));
    g_signal_connect(Control(id), "clicked", G_CALLBACK(+[](GtkButton* button, gpointer self) {
                       static_cast<CReaderOptionsDialog*>(self)->OnKeyButton(
                           GPOINTER_TO_INT(g_object_get_data(G_OBJECT(button), "cv-id")));
                     }),
                     this);
  }
  RefreshKeyTexts();
  TheApp().Screen().SetTitle("Options");
}

void CReaderOptionsDialog::SetCheck(int id, bool on) {
  if (GtkWidget* control = Control(id)) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(control), on);
}

bool CReaderOptionsDialog::GetCheck(int id) const {
  GtkWidget* control = Control(id);
  return control && gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(control));
}

std::string CReaderOptionsDialog::ButtonText(int id) const {
  GtkWidget* control = Control(id);
  const char* text = control ? gtk_button_get_label(GTK_BUTTON(control)) : nullptr;
  return text ? text : "";
}

// Rereads every label, so a binding that changes another action's key shows as well.
void CReaderOptionsDialog::RefreshKeyTexts() {
  for (int id = kFirstKeyButton; id <= kLastKeyButton; ++id)
    if (GtkWidget* control = Control(id))
      gtk_button_set_label(GTK_BUTTON(control), TheKeyMap().GetActionKeyName(uint32_t(id - kFirstKeyButton + 1)).c_str());
}

void CReaderOptionsDialog::OnKeyButton(int id) {
  // While one button waits, further clicks are ignored, so waiting_ names a single capture until
  // it ends.
  if (waiting_ != 0 || id < kFirstKeyButton || id > kLastKeyButton) return;
  gtk_button_set_label(GTK_BUTTON(Control(id)), "[ Press The Button ]");
  TheKeyMap().RegisterHotKeys(this, true, true);
  waiting_ = id;
}

void CReaderOptionsDialog::OnKeyCaptured(uint32_t key) {
  if (waiting_ == 0) return;
  TheKeyMap().Bind(key, uint32_t(waiting_ - kFirstKeyButton + 1));
  RefreshKeyTexts();
  TheKeyMap().RegisterHotKeys(this, false, true);
  waiting_ = 0;
}

// Returning true marks the key as handled. While a button waits every key is taken; otherwise only
// known codes outside the application button range are, and the rest return false.
bool CReaderOptionsDialog::OnKey(guint keyval) {
  const uint32_t code = VirtualKeyOfKeyval(keyval);
  if (waiting_ != 0) {
    // Keys this screen has no handheld button for are bound by their X key symbol's low byte
    // and show as "- Unknown -", as an unknown button would.
    OnKeyCaptured(code != 0 ? code : (keyval & 0xFF));
    return true;
  }
  // The direction pad must not move the dialog's focus.
  return code != 0 && (code < vk::kFirstAppButton || code > vk::kLastAppButton);
}

void CReaderOptionsDialog::OnCommand(int command) {
  if (command != kOkCommand) return;
  ReaderPreferences& prefs = ThePreferences();
  // Starting from a copy keeps the preferences that have no check box here.
  ReaderPreferences chosen = prefs;
  for (const CheckField& field : kChecks) chosen.*field.value = GetCheck(field.id) ? 1 : 0;
  // Both comparisons need the old values, so they must come before the assignment to prefs.
  storageChanged_ = chosen.OnCard != prefs.OnCard;
  changed_ = !(chosen == prefs);
  prefs = chosen;
  EndDialog(kIdOk);
}

void CReaderOptionsDialog::OnDestroy() {
  // Saves whichever way the dialog closes, so keys bound before leaving without OK are kept too.
  TheKeyMap().Save();
  // Closing in the middle of a capture would otherwise leave the hot keys registered to a dialog
  // that is going away.
  if (waiting_ != 0) TheKeyMap().RegisterHotKeys(this, false, true);
  waiting_ = 0;
}

CReaderAboutDialog::CReaderAboutDialog() : CDualLayoutDialog(100, 143) {}

void CReaderAboutDialog::OnInitDialog() {
  CDualLayoutDialog::OnInitDialog();
  skin_.Strip().AddButton(0, kOkCommand, true, false, false, false);
  if (GtkWidget* picture = Control(141))
    g_signal_connect(picture, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer self) -> gboolean {
                       cairo_surface_t* art = static_cast<CReaderAboutDialog*>(self)->skin_.Art().aboutPicture.get();
                       const int w = gtk_widget_get_allocated_width(widget);
                       // Centres the picture across the widget and aligns it to the top: a
                       // 128-wide picture in a 240-wide widget starts at 56. The surface is only
                       // borrowed from the skin.
                       cairo_set_source_surface(cr, art, (w - cairo_image_surface_get_width(art)) / 2, 0);
                       cairo_paint(cr);
                       return TRUE;
                     }),
                     this);
  for (int id : {1001, 1002, 1003})
    if (GtkWidget* label = Control(id)) gtk_label_set_xalign(GTK_LABEL(label), 0.5);
  TheApp().Screen().SetTitle("About");
}

}  // namespace cv::reader
