// CReaderOptionsDialog and CReaderAboutDialog: the reader's preferences with the button assignment, and its about box.
#pragma once

#include "handheld/reader/PocketDialog.h"
#include "handheld/reader/ReaderPreferences.h"

namespace cv::reader {

class CReaderOptionsDialog final : public CDualLayoutDialog {
 public:
  CReaderOptionsDialog();
  bool Changed() const { return changed_; }
  bool StorageChanged() const { return storageChanged_; }
  int Waiting() const { return waiting_; }

  void OnCommand(int command) override;
  bool OnKey(guint keyval) override;
  // A click on key button 1014 to 1018.
  void OnKeyButton(int id);
  // The pressed key's code while a button waits (the dialog's WM_KEY_CAPTURED).
  void OnKeyCaptured(uint32_t key);
  void SetCheck(int id, bool on);
  bool GetCheck(int id) const;
  std::string ButtonText(int id) const;

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;

 private:
  void RefreshKeyTexts();
  bool changed_ = false, storageChanged_ = false;
  int waiting_ = 0;
};

class CReaderAboutDialog final : public CDualLayoutDialog {
 public:
  CReaderAboutDialog();

 protected:
  void OnInitDialog() override;
};

}  // namespace cv::reader
