// CSaverSettingsDialog: the saver's preferences dialog on GTK.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "saver/SaverSettings.h"

namespace cv::saver {

// Reads the settings when it is built and writes them only on OK; Cancel and closing write nothing.
class CSaverSettingsDialog {
 public:
  CSaverSettingsDialog();
  ~CSaverSettingsDialog();
  CSaverSettingsDialog(const CSaverSettingsDialog&) = delete;
  CSaverSettingsDialog& operator=(const CSaverSettingsDialog&) = delete;

  GtkWidget* Dialog() const { return dialog_; }
  // Runs the dialog modally; true when it ended with OK.
  bool DoModal();

  void OnInitDialog();
  void OnOK();
  void OnBrowse();
  void OnSetDefault();
  void OnAbout();

  // The values the controls hold now, over the settings read at the start.
  SaverSettings Values() const;
  const std::string& ArticlePath() const { return settings_.articlePath; }

  // The controls, for tests that play the user.
  GtkComboBox* TimeoutList() const { return GTK_COMBO_BOX(timeout_); }
  GtkComboBox* FontList() const { return GTK_COMBO_BOX(font_); }
  GtkComboBox* AgeList() const { return GTK_COMBO_BOX(age_); }
  GtkComboBox* SpeedList() const { return GTK_COMBO_BOX(speed_); }
  GtkToggleButton* RandomCheck() const { return GTK_TOGGLE_BUTTON(random_); }
  GtkToggleButton* MouseCheck() const { return GTK_TOGGLE_BUTTON(mouse_); }
  GtkToggleButton* ScrollCheck() const { return GTK_TOGGLE_BUTTON(scroll_); }
  GtkToggleButton* NewCheck() const { return GTK_TOGGLE_BUTTON(shownew_); }

 private:
  SaverSettings settings_;
  GtkWidget* dialog_ = nullptr;
  GtkWidget* timeout_ = nullptr;
  GtkWidget* font_ = nullptr;
  GtkWidget* age_ = nullptr;
  GtkWidget* speed_ = nullptr;
  GtkWidget* random_ = nullptr;
  GtkWidget* mouse_ = nullptr;
  GtkWidget* scroll_ = nullptr;
  GtkWidget* shownew_ = nullptr;
};

}  // namespace cv::saver
