// CMainFrame and the article store's page parts: the FTP preferences panel and its wizard, and
// what the usage statistics count and post for the frame.
#include <glib.h>

#include <ctime>

#include "platform/RegistryKey.h"
#include "shell/MainFrame.h"
#include "shell/MainFrameShell.h"
#include "shell/PageContract.h"
#include "store/FtpSettings.h"

namespace cv::shell {

namespace {

// The article's time as the posting script takes it; "" when the article has none.
std::string PostingTime(std::time_t time) {
  // Zero stands for no time here, so it gives an empty string rather than the first second of the
  // epoch. Any other value is converted to local time, and the 19 characters of a four-digit
  // year's result fit the buffer with room to spare.
  if (time == 0) return {};
  std::tm local{};
  localtime_r(&time, &local);
  char text[32];
  return std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) != 0 ? std::string(text) : std::string();
}

}  // namespace

// A working copy for the FTP dialog: the click handlers change the copy and hand it to
// StoreFtpPreferences, so the frame's settings stay as they were until OK or Finish.
FtpSettings CMainFrame::FrameFtpSettings() const {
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

// The reverse of FrameFtpSettings except for lastId, lastDate and lastUpCount. Those belong to the
// news update, and copying them back from a dialog opened earlier could replace newer progress
// with old values.
void CMainFrame::StoreFtpPreferences(const FtpSettings& s) {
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
    g_warning("the FTP password is not saved: it cannot be stored protected");
    if (tell_) tell_("The FTP password could not be stored protected, so it was not stored.");
  }
}

void CMainFrame::RefreshFtpProgress() {
  // The news update stores these as they change; the frame only shows them.
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  // The frame's present value is the default of each read, so a value not yet in the registry
  // leaves the field unchanged.
  settings_.ftpLastID = key.ReadDWord("ftpLastID", settings_.ftpLastID);
  settings_.ftpLastDate = key.ReadDWord("ftpLastDate", settings_.ftpLastDate);
  settings_.ftpLastUpCount = key.ReadDWord("ftpLastUpCount", settings_.ftpLastUpCount);
}

void CMainFrame::RegisterStoreHandlers() {
  ftpDialog_.SetMessageBox([this](const std::string& text) {
    if (tell_) tell_(text);
  });
  HandlePageCommand(kCmdFtpPreferences, [this] {
    ftpDialog_.SetArticlesFolder(articlesFolder_);
    RefreshFtpProgress();
    ftpDialog_.Show(FrameFtpSettings());
  });
  HandleClick("FTPPrefsOK", [this] {
    // Starting from the frame's settings keeps whatever the dialog does not overwrite.
    FtpSettings s = FrameFtpSettings();
    ftpDialog_.ApplySettings(&s);
    StoreFtpPreferences(s);
  });
  HandleClick("FTPPrefsTest", [this] { ftpDialog_.TestSettings(settings_.ftpPass); });
  HandleClick("FTPPrefsWizard", [this] { ftpDialog_.ShowWizardPage("FTPW1Div"); });
  static const char* const kPages[] = {"FTPW1Div", "FTPW2Div", "FTPW3Div", "FTPW4Div"};
  // Three steps serve four pages: page 0 handles FTPW1OK by leaving FTPW1Div and showing FTPW2Div,
  // and page 2 ends at FTPW4Div. The last page has its own Finish button below.
  for (int page = 0; page < 3; ++page) {
    HandleClick("FTPW" + std::to_string(page + 1) + "OK", [this, page] {
      ftpDialog_.LeaveWizardPage(kPages[page]);
      ftpDialog_.ShowWizardPage(kPages[page + 1]);
    });
  }
  HandleClick("FTPW4Finish", [this] {
    ftpDialog_.LeaveWizardPage("FTPW4Div");
    FtpSettings s = FrameFtpSettings();
    ftpDialog_.FinishWizard(&s);
    StoreFtpPreferences(s);
  });

  ArticleViewHooks& hooks = ViewHooks();
  hooks.countEmail = [this] { services_.usageCounters->CountEmail(); };
  hooks.postNewsItem = [this](const std::string& title, const std::string& text, std::time_t time) {
    // PostNewsItem takes the text before the title, the reverse of the hook's own order.
    services_.usageCounters->PostNewsItem(text, title, PostingTime(time), [this](const std::string& message) {
      if (tell_) tell_(message);
    });
  };
}

}  // namespace cv::shell
