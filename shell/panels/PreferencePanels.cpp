// CPreferencePanels: news preferences, FTP publishing and its wizard, the Palm panels, the tool tips.
#include "shell/panels/PreferencePanels.h"

#include <glib.h>

#include "platform/RegistryKey.h"
#include "shell/view/FrameMessages.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageState.h"

using cv::store::PalmTransferSettings;
using cv::store::PpcTransferSettings;
using cv::store::kSettingsKeyPath;
using cv::update::WM_UPDATE_TOOLTIP;
using cv::publish::FtpSettings;
using cv::publish::SaveFtpPreferences;

namespace cv::shell {

// Each Register call ties page commands and buttons to lambdas that hold this object, so it must
// outlive their last call. The handlers share settings_: a panel is filled from it, and its OK
// button writes back to it and passes the transfer limits on to the store.
CPreferencePanels::CPreferencePanels(const FrameContext& context, CArticleView& view,
                                     std::function<void()> reloadSettings)
    : CFramePart(context), view_(view), reloadSettings_(std::move(reloadSettings)), ftpDialog_(context.host) {
  RegisterNewsPreferences();
  RegisterFtpPreferences();
  RegisterPalm();
  dispatch_.HandleMessage(WM_UPDATE_TOOLTIP, [this](WPARAM w, LPARAM l) {
    OnUpdateTooltip(w, l);
    return LRESULT(0);
  });
}

void CPreferencePanels::SetPalmTransferSettings(const PalmTransferSettings& palm) {
  settings_.palm = palm;
  // The store takes both devices' settings in one call, so the Pocket PC half goes along
  // unchanged.
  store_.SetTransferSettings(settings_.palm, settings_.ppc);
}

void CPreferencePanels::SetPpcTransferSettings(const PpcTransferSettings& ppc) {
  settings_.ppc = ppc;
  store_.SetTransferSettings(settings_.palm, settings_.ppc);
}

void CPreferencePanels::OnUpdateTooltip(WPARAM wParam, LPARAM lParam) {
  if (lParam == 1) RefreshFtpProgress();  // the publishing step has just stored them
  const auto call = TooltipCall(wParam, lParam, settings_.ftpLastDate, settings_.ftpLastUpCount);
  // No call comes back when there is nothing to show on the page.
  if (!call) return;
  std::string result;
  page_.CallPageFunction(call->function, result, call->args);
}

// ---- news preferences ----

void CPreferencePanels::RegisterNewsPreferences() {
  dispatch_.HandlePageCommand(kCmdNewsPreferences, [this] {
    // Before the values are read, so that the panel opens with the reloaded settings; s is a
    // reference and sees them too.
    reloadSettings_();
    const DesktopSettings& s = settings_;
    newsPreferences_.Fill(&page_, s.showBalloons, s.timout, s.saveImages, s.miniBarPos, s.dayView, s.baloonBeep,
                          s.purgeVal, 0, s.newsLogos, s.jumpToTop, s.winStart, s.autoUpdate, s.scriptErrors, s.ppc,
                          store_.GetArticlesFolder().string(), s.animateMenus, s.showScriptCategories);
    page_.CallPageFunction2("CVGUIMaster_ShowDlg", kNewsPreferencesDiv, "show");
  });
  dispatch_.HandleClick("NewsPreferencesBrowse", [this] { newsPreferences_.Browse(services_.uiControls.get()); });
  dispatch_.HandleClick("NewsPreferencesOk", [this] {
    // Apply writes the settings first, the reload then follows, and the store comes last, so it
    // gets the values settings_ holds after the reload.
    newsPreferences_.Apply([this](const std::string& text) { desktop_.Tell(text); });
    settings_.ppc = newsPreferences_.Ppc();
    reloadSettings_();
    store_.SetTransferSettings(settings_.palm, settings_.ppc);
    // Posted, not sent: the frame handles it after this click is finished, with the new settings
    // in place.
    if (view_.IsHomePageShown()) PostMessage(&frame_, WM_HOME_PAGE_EVENT, 5, 0);
  });
}

// ---- FTP publishing ----

FtpSettings CPreferencePanels::CurrentFtpSettings() const {
  // A full copy for the dialogs to edit. What a panel does not change keeps its present value when
  // StoreFtpPreferences takes the copy back.
  FtpSettings s;
  s.homeUrl = settings_.ftpHomePage;
  s.hostName = settings_.ftpHostName;
  s.remoteRoot = settings_.ftpRemoteDir;
  s.userName = settings_.ftpUser;
  s.password = settings_.ftpPass;
  s.newsFolder = settings_.ftpCVFolder;
  s.articleCount = settings_.ftpArticleCount;
  s.isValid = settings_.ftpIsValid;
  s.isEnabled = settings_.ftpIsEnabled;
  s.lastId = settings_.ftpLastID;
  s.lastDate = settings_.ftpLastDate;
  s.lastUpCount = settings_.ftpLastUpCount;
  return s;
}

void CPreferencePanels::StoreFtpPreferences(const FtpSettings& s) {
  // The reverse of CurrentFtpSettings, except for the last id, date and count: those are the
  // publishing's progress, not the user's choice, and RefreshFtpProgress reads them. A field added
  // to one function belongs in the other as well.
  settings_.ftpHomePage = s.homeUrl;
  settings_.ftpHostName = s.hostName;
  settings_.ftpRemoteDir = s.remoteRoot;
  settings_.ftpUser = s.userName;
  settings_.ftpPass = s.password;
  settings_.ftpCVFolder = s.newsFolder;
  settings_.ftpArticleCount = s.articleCount;
  settings_.ftpIsValid = s.isValid;
  settings_.ftpIsEnabled = s.isEnabled;
  // Stored at once: the next news update publishes with what the user chose.
  if (!SaveFtpPreferences(s)) {
    // By now settings_ has taken all the choices, the password included; a failed save does not
    // undo that.
    g_warning("the FTP password is not saved: it cannot be stored protected");
    desktop_.Tell("The FTP password could not be stored protected, so it was not stored.");
  }
}

void CPreferencePanels::RefreshFtpProgress() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  // The present value is the default, so an entry missing from the registry leaves it as it is.
  // Just these three are read, which leaves the user's other FTP settings alone.
  settings_.ftpLastID = key.ReadDWord("ftpLastID", settings_.ftpLastID);
  settings_.ftpLastDate = key.ReadDWord("ftpLastDate", settings_.ftpLastDate);
  settings_.ftpLastUpCount = key.ReadDWord("ftpLastUpCount", settings_.ftpLastUpCount);
}

void CPreferencePanels::RegisterFtpPreferences() {
  ftpDialog_.SetMessageBox([this](const std::string& text) { desktop_.Tell(text); });
  dispatch_.HandlePageCommand(kCmdFtpPreferences, [this] {
    // Publishing stores its progress in the registry by itself, so the copy in settings_ may be
    // behind when the dialog opens.
    RefreshFtpProgress();
    ftpDialog_.Show(CurrentFtpSettings());
  });
  dispatch_.HandleClick("FTPPrefsOK", [this] {
    // Starts from the current settings, so the dialog has to fill in only what its panel holds.
    FtpSettings s = CurrentFtpSettings();
    ftpDialog_.ApplySettings(&s);
    StoreFtpPreferences(s);
  });
  dispatch_.HandleClick("FTPPrefsTest", [this] { ftpDialog_.TestSettings(settings_.ftpPass); });
  dispatch_.HandleClick("FTPPrefsWizard", [this] { ftpDialog_.ShowWizardPage("FTPW1Div"); });
  // Static because the click handlers use the table long after this function has returned.
  static const char* const kPages[] = {"FTPW1Div", "FTPW2Div", "FTPW3Div", "FTPW4Div"};
  // Three steps for four pages, as the last one ends with Finish instead. For page 0 the button is
  // "FTPW1OK", which leaves FTPW1Div and shows FTPW2Div. The lambda takes page by value, since the
  // loop variable is gone when the click comes.
  for (int page = 0; page < 3; ++page) {
    dispatch_.HandleClick("FTPW" + std::to_string(page + 1) + "OK", [this, page] {
      ftpDialog_.LeaveWizardPage(kPages[page]);
      ftpDialog_.ShowWizardPage(kPages[page + 1]);
    });
  }
  dispatch_.HandleClick("FTPW4Finish", [this] {
    // The last page is left like the others before the wizard's result is gathered. The handlers
    // of the earlier pages store nothing themselves; settings_ and the registry change only from
    // here.
    ftpDialog_.LeaveWizardPage("FTPW4Div");
    FtpSettings s = CurrentFtpSettings();
    ftpDialog_.FinishWizard(&s);
    StoreFtpPreferences(s);
  });
}

// ---- Palm ----

void CPreferencePanels::RegisterPalm() {
  dispatch_.HandlePageCommand(kCmdPalmPrefs, [this] {
    // Asked at each opening; without Palm support the user gets a message instead of the panel.
    if (services_.deviceTransfer->PalmInit()) {
      page_.CallPageFunction2("CVGUIMaster_ShowDlg", "PalmPrefsDiv", "show");
      services_.deviceTransfer->InitPalmPreferences(&frame_, settings_.palm);
    } else {
      ShowPageMessageBox(page_, "Corvane Palm", MB_ICONSTOP, "PalmOS device support is not available in your PC");
    }
  });
  dispatch_.HandlePageCommand(kCmdInstallPalmClient,
                             [this] { services_.deviceTransfer->InstallPalmClient(&frame_, TRUE); });
  dispatch_.HandleClick("ConfigurePalm", [this] { services_.deviceTransfer->ConfigurePalm(); });
  dispatch_.HandleClick("PalmPrefsOK", [this] {
    // Worked on as a copy: the pending list is rebuilt from the new values first, and only then do
    // settings_ and the store change over to them.
    PalmTransferSettings palm = settings_.palm;
    if (services_.deviceTransfer->ApplyPalmPreferences(&frame_, &palm)) {
      // The list is built anew for the new limit, or emptied of what waited while Palm is off.
      services_.deviceTransfer->RebuildPalmPendingList(store_, palm);
      SetPalmTransferSettings(palm);
    } else {
      // Nothing differs, so neither the pending list nor the store needs work.
      settings_.palm = palm;
    }
  });
  dispatch_.HandleClick("IDTransfer", [this] { services_.deviceTransfer->OnPalmTransfer(&frame_); });
  // The store calls this under its lock, on whichever thread deletes.
  store_.SetPalmDeletionMarker([this](const std::string& fileName) {
    // GetArticlesFolder runs here with the store's lock already held, so it must not wait for that
    // lock. Page or window calls do not belong here either, as the thread may not be the main one.
    services_.deviceTransfer->MarkDeletedOnPC(store_.GetArticlesFolder(), fileName);
  });
}

}  // namespace cv::shell
