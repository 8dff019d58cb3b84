// The Pocket PC preferences panel and the book transfer panel, talking to the page through the frame.
#include "shell/panels/PocketPCPanels.h"

#include <array>
#include <cstdlib>

#include "platform/RegistryKey.h"
#include "shell/panels/CallPage.h"

using cv::store::PpcTransferSettings;
using cv::store::kSettingsKeyPath;

namespace cv::shell {

using devxfer::IDeviceFrame;

namespace {

constexpr std::array<DWORD, 7> kArticleCounts = {10, 20, 50, 100, 500, 1000, 0};
constexpr std::array<DWORD, 4> kSyncRanges = {0, 1, 2, 7};

// The chosen place of a drop-down; -1 when the page could not be asked.
int DropDown(IDeviceFrame* frame, const char* id) {
  bool answered = false;
  const std::string answer = CallPage(frame, "CV_GetDropDownSelection", {id}, &answered);
  return answered ? std::atoi(answer.c_str()) : -1;
}

bool Checked(IDeviceFrame* frame, const char* id) { return CallPage(frame, "CV_GetCheckSelection", {id}) == "true"; }

}  // namespace

// A value the table does not hold (only a hand-edited setting has one) shows the default.
int CPocketPCPrefsController::ArticleCountIndex(DWORD count) {
  for (size_t i = 0; i < kArticleCounts.size(); ++i)
    if (kArticleCounts[i] == count) return int(i);
  return 1;
}

int CPocketPCPrefsController::SyncRangeIndex(DWORD range) {
  for (size_t i = 0; i < kSyncRanges.size(); ++i)
    if (kSyncRanges[i] == range) return int(i);
  return 0;
}

void CPocketPCPrefsController::Show(IDeviceFrame* frame, const PpcTransferSettings& settings) {
  frame_ = frame;
  settings_ = settings;
  if (!frame_) return;
  CallPage(frame_, "CV_CheckSelection", {"PPCPrefsSyncImages", settings_.syncImages ? "1" : "0"});
  CallPage(frame_, "CV_SetDropDownSelection",
           {"PPCPrefsArticleCount", std::to_string(ArticleCountIndex(settings_.articleCount))});
  CallPage(frame_, "CV_SetDropDownSelection",
           {"PPCPrefsUpdateTimer", std::to_string(SyncRangeIndex(settings_.syncRange))});
}

void CPocketPCPrefsController::Apply() {
  if (!frame_) return;
  int count = DropDown(frame_, "PPCPrefsArticleCount");
  int range = DropDown(frame_, "PPCPrefsUpdateTimer");
  if (count >= 0 && count < int(kArticleCounts.size())) settings_.articleCount = kArticleCounts[size_t(count)];
  if (range >= 0 && range < int(kSyncRanges.size())) settings_.syncRange = kSyncRanges[size_t(range)];
  settings_.syncImages = Checked(frame_, "PPCPrefsSyncImages") ? 1 : 0;
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  key.WriteDWord("ppcSyncRange", settings_.syncRange);
  key.WriteDWord("ppcArticleCount", settings_.articleCount);
  key.WriteDWord("ppcSyncImages", settings_.syncImages);
  CallPage(frame_, "CVGUIMaster_ShowDlg", {"PPCPrefsDiv", "hide"});
  frame_->SetPpcTransferSettings(settings_);
}

void CPocketPCTransferController::SetBook(IDeviceFrame* frame, const std::string& bookPath) {
  frame_ = frame;
  book_ = bookPath;
}

void CPocketPCTransferController::OnTransfer() {
  if (installer_.IsBusy()) {
    installer_.Cancel();
    return;
  }
  if (!frame_) return;
  bool toCard = Checked(frame_, "IDPPCScanExpansion");
  bool overwrite = Checked(frame_, "IDPPCOverWriteExisting");
  installer_.SetPump([this] { frame_->PumpWaitingMessages(); });
  int result = installer_.CopyToPocketPC(book_, toCard, overwrite, nullptr, nullptr);
  // The user learns how the copy ended, which the panel alone would not tell.
  frame_->ShowPageMessageBox("Corvane", result == devxfer::kCopyDone ? 0x40 : 0x10, devxfer::CopyStatusText(result));
}

}  // namespace cv::shell
