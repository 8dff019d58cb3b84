// The Palm panels of the page: preferences, the HotSync user chooser and the book transfer.
#include "shell/panels/PalmPanels.h"

#include <array>
#include <cstdlib>

#include "devxfer/DeviceBookInstaller.h"
#include "devxfer/palm/PalmDesktop.h"
#include "platform/RegistryKey.h"
#include "shell/panels/CallPage.h"

using cv::store::PalmTransferSettings;
using cv::store::kSettingsKeyPath;

namespace cv::shell {

using devxfer::IDeviceFrame;

namespace {

// In the order of the drop-down's entries, since the page answers with a place and not a value:
// place 2 means 50 articles. Reordering the page's entries without this table would store the
// wrong limit.
constexpr std::array<DWORD, 4> kLimits = {10, 20, 50, 100};

// The page answers with text; atoi turns text without a number into 0, the first entry. Callers
// check the range before they index with the result.
int Index(IDeviceFrame* frame, const char* id) {
  return std::atoi(CallPage(frame, "CV_GetDropDownSelection", {id}).c_str());
}

}  // namespace

void CPalmPrefsController::Init(IDeviceFrame* owner, PalmTransferSettings settings) {
  // Must run before Apply, which asks the page through this owner and compares with these
  // settings.
  owner_ = owner;
  initial_ = settings;
}

BOOL CPalmPrefsController::Apply(PalmTransferSettings* settings) {
  if (!settings) return FALSE;
  int index = Index(owner_, "PalmPrefsArticleCount");
  // An index the drop-down does not have keeps the limit.
  DWORD limit = index >= 0 && index < int(kLimits.size()) ? kLimits[size_t(index)] : settings->articleCount;
  // The box says "disable", so its sense is turned round: checked stores 0, and any answer but
  // "true" stores 1.
  DWORD enabled = CallPage(owner_, "CV_GetCheckSelection", {"PalmPrefsDisable"}) == "true" ? 0 : 1;
  settings->articleCount = limit;
  settings->enabled = enabled;
  // Measured against what Init was given, not against the caller's settings, which are overwritten
  // by now. Given 20 and enabled, place 2 with the box clear yields 50 and 1, so TRUE.
  BOOL changed = limit != initial_.articleCount || enabled != initial_.enabled;
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  key.WriteDWord("palmArticleCount", limit);
  key.WriteDWord("palmIsEnabled", enabled);
  CallPage(owner_, "CVGUIMaster_ShowDlg", {"PalmPrefsDiv", "hide"});
  return changed;
}

void CPalmUserChooser::SetUsers(IDeviceFrame* owner, std::vector<std::string> users) {
  owner_ = owner;
  users_ = std::move(users);
}

void CPalmUserChooser::Show() {
  CallPage(owner_, "CVGUIMaster_ShowDlg", {"ConfigurePalmDIV", "show"});
  // Emptied first, or a second Show would list the users twice.
  CallPage(owner_, "CV_ResetDropDown", {"ConfigurePalmUserSelect"});
  FillUserList();
}

void CPalmUserChooser::FillUserList() {
  selected_ = 0;
  // Added in the order of users_, because GetSelectedUser uses the page's place as an index into
  // it.
  for (const std::string& name : users_) CallPage(owner_, "CV_AddDropDownValue", {"ConfigurePalmUserSelect", name});
}

std::string CPalmUserChooser::GetSelectedUser() {
  selected_ = Index(owner_, "ConfigurePalmUserSelect");
  return selected_ >= 0 && selected_ < int(users_.size()) ? users_[size_t(selected_)] : std::string();
}

void CPalmUserChooser::Hide() { CallPage(owner_, "CVGUIMaster_ShowDlg", {"ConfigurePalmDIV", "hide"}); }

void CPalmTransferController::Show(IDeviceFrame* owner, const std::string& bookPath, devxfer::CPalmDesktop& desktop) {
  owner_ = owner;
  CallPage(owner_, "CV_ResetDropDown", {"IDPalmUsers"});
  book_ = bookPath;
  users_.clear();
  for (int i = 0; i < desktop.GetUserCount(); ++i) {
    std::string name;
    // An unreadable user is left out of both lists, which keeps their places equal: with the
    // second of three skipped, place 1 is the third user in both.
    if (!desktop.GetUser(unsigned(i), name)) continue;
    users_.push_back(name);
    CallPage(owner_, "CV_AddDropDownValue", {"IDPalmUsers", name});
  }
  CallPage(owner_, "CVGUIMaster_ShowDlg", {"TransferToPalmDIV", "show"});
}

void CPalmTransferController::OnTransfer(devxfer::CPalmDesktop& desktop) {
  int index = Index(owner_, "IDPalmUsers");
  bool toCard = CallPage(owner_, "CV_GetCheckSelection", {"IDPlaceOnExpansion"}) == "true";
  std::string user = index >= 0 && index < int(users_.size()) ? users_[size_t(index)] : std::string();
  devxfer::CDeviceBookInstaller installer({});
  BOOL done = installer.InstallToPalm(desktop, book_, user, toCard);
  if (owner_) {
    if (done)
      owner_->ShowPageMessageBox("Transfer to Palm", 0x40,
                                 "Next time you perform a HotSync operation,<BR>this file will be installed on your "
                                 "handheld.");
    else
      owner_->ShowPageMessageBox("Transfer to Palm", 0x10,
                                 "There was a problem in installing the file.<BR>Please refer to the user manual.");
  }
  // Hidden after success and failure alike.
  CallPage(owner_, "CVGUIMaster_ShowDlg", {"TransferToPalmDIV", "hide"});
}

}  // namespace cv::shell
