// CPreferencePanels: the panels that change the desktop settings: news preferences, FTP publishing, Palm and Pocket PC.
#pragma once

#include <functional>

#include "shell/panels/FtpPublishDialog.h"
#include "shell/panels/NewsPreferencesDialog.h"
#include "shell/view/ArticleView.h"
#include "shell/view/FrameParts.h"
#include "publish/FtpSettings.h"

namespace cv::shell {

// Registers the preference commands (13, 15, 16, 310), their panels' buttons and the tool tips'
// message; the Pocket PC panel is the device transfer's, which gives its settings back here.
// reloadSettings reads the settings table anew (the frame's LoadSettings); the view shows the
// news stand anew after the news preferences.
class CPreferencePanels : private CFramePart {
 public:
  CPreferencePanels(const FrameContext& context, CArticleView& view, std::function<void()> reloadSettings);

  // The Palm preferences' OK with new values: kept, and given to the store.
  void SetPalmTransferSettings(const store::PalmTransferSettings& palm);
  // The Pocket PC preferences' OK: kept, and given to the store.
  void SetPpcTransferSettings(const store::PpcTransferSettings& ppc);
  // WM_UPDATE_TOOLTIP: lParam 0 the handheld's sync time, 1 the FTP upload just stored.
  void OnUpdateTooltip(WPARAM wParam, LPARAM lParam);

 private:
  void RegisterNewsPreferences();
  void RegisterFtpPreferences();
  void RegisterPalm();
  publish::FtpSettings CurrentFtpSettings() const;
  void StoreFtpPreferences(const publish::FtpSettings& settings);
  // The news update stores the upload's progress as it changes; the panels only show it.
  void RefreshFtpProgress();

  CArticleView& view_;
  std::function<void()> reloadSettings_;

  CNewsPreferencesDialog newsPreferences_;
  CFtpPublishDialog ftpDialog_;  // the FTP preferences panel and its wizard
};

}  // namespace cv::shell
