// CNewsPreferencesDialog: the news preferences panel of the page ("NewsPreferencesDIV"), filled and applied.
#pragma once

#include <functional>
#include <string>

#include "platform/wintypes.h"
#include "shell/view/HtmlCtrl.h"
#include "store/ArticleStore.h"

namespace cv::shell {

class IUiControls;

// Holds the values while the panel is open; the page holds the controls. Held by value in the
// frame; the frame hands it the page control and the folder chooser before use.
class CNewsPreferencesDialog {
 public:
  CNewsPreferencesDialog() = default;
  virtual ~CNewsPreferencesDialog() = default;

  // Stores the values (SaveImages, MiniBarPos, DayView and the ignored value are not kept) and
  // fills the page's controls.
  void Fill(CHtmlCtrl* page, DWORD showBalloons, DWORD timout, DWORD saveImages, DWORD miniBarPos, DWORD dayView,
            DWORD baloonBeep, DWORD purgeVal, DWORD ignored, DWORD newsLogos, DWORD jumpToTop, DWORD winStart,
            DWORD autoUpdate, DWORD scriptErrors, const store::PpcTransferSettings& ppc,
            const std::string& articlesFolder, DWORD animateMenus, DWORD showScriptCategories);
  // "NewsPreferencesBrowse": the folder chooser; a chosen folder is shown in the disabled field.
  void Browse(IUiControls* controls);
  // "NewsPreferencesOk": reads the page and writes the settings. A different articles folder is
  // stored as pending and the user is told (tell gets the system message box's text).
  void Apply(const std::function<void(const std::string& text)>& tell);

  const store::PpcTransferSettings& Ppc() const { return ppc_; }
  const std::string& ChosenFolder() const { return chosenFolder_; }

  // True when the two folders name the same place: the same canonical path, exactly (a
  // folder that does not exist yet is compared by its absolute, normalised form).
  static bool SameFolder(const std::string& a, const std::string& b);

 private:
  CHtmlCtrl* page_ = nullptr;
  DWORD showScriptCategories_ = 1;
  DWORD animateMenus_ = 0;
  bool browsing_ = false;
  int timerIndexShown_ = 0;  // the update-interval entry Fill selected
  std::string chosenFolder_;
  std::string currentFolder_;
  DWORD purgeVal_ = 2, scriptErrors_ = 0, autoUpdate_ = 1, jumpToTop_ = 0, newsLogos_ = 1, baloonBeep_ = 0,
        winStart_ = 1, timout_ = 30, showBalloons_ = 1;
  store::PpcTransferSettings ppc_{1, 1, 20, 0};
};

}  // namespace cv::shell
