// The FTP preferences panel and wizard: fields to and from the page, normalising, trying the connection.
#include "shell/panels/FtpPublishDialog.h"

#include <cstdlib>

#include "engine/HttpDownloader.h"
#include "platform/ascii.h"
#include "shell/panels/CallPage.h"
#include "publish/FtpUploader.h"

using cv::publish::ArticleCountIndex;
using cv::publish::ArticleCountOfIndex;
using cv::publish::CFtpUploader;
using cv::publish::FtpSettings;

namespace cv::shell {

namespace {

// The opener used until SetOpenUrl replaces it. It makes a new downloader for each address and
// accepts kHttpOk alone as success.
bool DefaultOpenUrl(const std::string& url) {
  cv::engine::CHttpDownloader downloader;
  return downloader.OpenUrl(url) == cv::engine::kHttpOk;
}

// The text a password field shows: the stand-in for a stored password, never the password itself;
// nothing when none is stored, so that a fresh set-up does not look as if it had one.
std::string PasswordFieldText(const std::string& stored) { return stored.empty() ? std::string() : kPasswordNotDisplayed; }

// Takes off one slash at most, so "//news" becomes "/news"; the trailing version works the same
// way.
void DropLeadingSlash(std::string& s) {
  if (!s.empty() && s.front() == '/') s.erase(0, 1);
}
void DropTrailingSlash(std::string& s) {
  if (!s.empty() && s.back() == '/') s.pop_back();
}

}  // namespace

// TestSettings can open addresses without further set-up, while messages go nowhere until
// SetMessageBox is called.
CFtpPublishDialog::CFtpPublishDialog(pagehost::IPageHost* page) : page_(page), openUrl_(DefaultOpenUrl) {}

std::string CFtpPublishDialog::Call(const std::string& name, const std::vector<std::string>& args) {
  return CallPage(page_, name, args);
}

std::string CFtpPublishDialog::GetText(const std::string& id) { return Call("CV_GetTextField", {id}); }
void CFtpPublishDialog::SetText(const std::string& id, const std::string& text) {
  Call("CV_SetTextField", {id, text, "0"});
}
bool CFtpPublishDialog::GetCheck(const std::string& id) { return Call("CV_GetCheckSelection", {id}) == "true"; }
void CFtpPublishDialog::SetCheck(const std::string& id, bool check) {
  Call("CV_CheckSelection", {id, check ? "1" : "0"});
}
// Gives -1 when the page answers no text, which callers reject by their range check. Text that
// does not start with a number reads as 0, the first entry.
int CFtpPublishDialog::GetDropDown(const std::string& id) {
  const std::string text = Call("CV_GetDropDownSelection", {id});
  return text.empty() ? -1 : std::atoi(text.c_str());
}
void CFtpPublishDialog::SetDropDown(const std::string& id, int index) {
  Call("CV_SetDropDownSelection", {id, std::to_string(index)});
}

void CFtpPublishDialog::Message(const std::string& text) {
  if (messageBox_) messageBox_(text);
}

// Shows or hides one panel through the page's own dialog function. The third argument is left out
// altogether, not sent as "false", when no animation is wanted.
void CFtpPublishDialog::ShowDiv(const std::string& divId, bool show, bool animate) {
  std::vector<std::string> args = {divId.empty() ? std::string("FTPPrefsDiv") : divId, show ? "show" : "hide"};
  if (animate) args.push_back("true");
  Call("CVGUIMaster_ShowDlg", args);
}

void CFtpPublishDialog::NormaliseSettings(FtpSettings* s) {
  // An https address is kept as it is; anything without a scheme becomes an http address.
  const std::string lower = cv::AsciiLowerCopy(s->homeUrl);
  // Nothing typed stays nothing, rather than becoming the address "http:/".
  if (!s->homeUrl.empty() && lower.find("http://") == std::string::npos && lower.find("https://") == std::string::npos) {
    s->homeUrl = "http://" + s->homeUrl;
  }
  DropLeadingSlash(s->homeUrl);
  DropTrailingSlash(s->homeUrl);
  DropLeadingSlash(s->hostName);
  if (s->hostName.empty()) return;
  DropTrailingSlash(s->hostName);
  if (s->remoteRoot.empty()) return;
  while (!s->remoteRoot.empty() && s->remoteRoot.back() == '/') s->remoteRoot.pop_back();
  DropLeadingSlash(s->newsFolder);
  if (s->newsFolder.empty()) return;
  DropTrailingSlash(s->newsFolder);
}

// One full connection attempt on a local uploader, so nothing stays open afterwards. Connect
// answers 0 for success. The error text is fetched before Disconnect, while it still belongs to
// the failed attempt, and only when the caller passed a string for it.
bool CFtpPublishDialog::TryConnect(const FtpSettings& s, std::string* error) {
  CFtpUploader uploader(limits_);
  uploader.Configure(s.homeUrl, s.hostName, s.remoteRoot, s.userName, s.password, s.newsFolder);
  const bool ok = uploader.Connect() == 0;
  if (!ok && error) uploader.GetConnectError(error);
  uploader.Disconnect();
  return ok;
}

void CFtpPublishDialog::Show(const FtpSettings& frameSettings) {
  // This copy is the baseline for the rest of the dialog: ApplySettings compares against it,
  // TestSettings starts from it and the wizard pages are filled from it. Show therefore has to
  // come before them.
  current_ = frameSettings;
  SetText("FTPPrefsHomeUrl", current_.homeUrl);
  SetText("FTPPrefsHostName", current_.hostName);
  SetText("FTPPrefsRemoteDirectory", current_.remoteRoot);
  SetText("FTPPrefsRemoteCVDirectory", current_.newsFolder);
  SetText("FTPPrefsUserName", current_.userName);
  SetText("FTPPrefsPassword", PasswordFieldText(current_.password));
  // The box says "disable", so it is the inverse of isEnabled, both here and when it is read back.
  SetCheck("FTPPrefsDisable", !current_.isEnabled);
  SetDropDown("FTPPrefsUploadCount", ArticleCountIndex(current_.articleCount));
  ShowDiv("FTPPrefsDiv", true, true);
}

// Overwrites the caller's settings with the page's fields and tries the connection only when it
// differs from the one Show was given; otherwise isValid keeps its value. The panel is hidden in
// either case, also after a failed attempt.
void CFtpPublishDialog::ApplySettings(FtpSettings* s) {
  s->homeUrl = GetText("FTPPrefsHomeUrl");
  s->hostName = GetText("FTPPrefsHostName");
  s->remoteRoot = GetText("FTPPrefsRemoteDirectory");
  s->newsFolder = GetText("FTPPrefsRemoteCVDirectory");
  s->userName = GetText("FTPPrefsUserName");
  const int index = GetDropDown("FTPPrefsUploadCount");
  // An index outside the four entries, such as -1 for no answer, keeps the caller's article count.
  if (index >= 0 && index <= 3) s->articleCount = ArticleCountOfIndex(index);
  s->isEnabled = GetCheck("FTPPrefsDisable") ? 0 : 1;
  const std::string password = GetText("FTPPrefsPassword");
  if (password != kPasswordNotDisplayed) s->password = password;
  NormaliseSettings(s);
  if (!s->SameConnection(current_)) {
    if (TryConnect(*s, nullptr)) {
      Message("Connection initiated successfuly");
      s->isValid = 1;
    } else {
      s->isValid = 0;
      // A test that passed earlier suggests the settings are right, so the text then points to the
      // internet connection instead.
      Message(testPassed_ ? "This may happen because of internet failure , please retry"
                          : "There was an error initiating connection, please retry");
    }
  }
  ShowDiv("FTPPrefsDiv", false, false);
}

// Tries the typed fields without saving them: it works on a copy and leaves current_ alone. The
// home address is opened first, and the FTP connection is tried only if that worked. testPassed_
// is cleared at the start, so each early return leaves it false.
void CFtpPublishDialog::TestSettings(const std::string& storedPassword) {
  testPassed_ = false;
  FtpSettings copy = current_;
  copy.homeUrl = GetText("FTPPrefsHomeUrl");
  copy.hostName = GetText("FTPPrefsHostName");
  copy.remoteRoot = GetText("FTPPrefsRemoteDirectory");
  copy.newsFolder = GetText("FTPPrefsRemoteCVDirectory");
  copy.userName = GetText("FTPPrefsUserName");
  copy.password = GetText("FTPPrefsPassword");
  if (copy.password == kPasswordNotDisplayed) copy.password = storedPassword;
  NormaliseSettings(&copy);
  if (!openUrl_ || !openUrl_(copy.homeUrl)) {
    Message("Error finding the home URL, please recheck");
    return;
  }
  std::string error;
  if (!TryConnect(copy, &error)) {
    Message(!error.empty() ? error
                           : "Unknown Error Occurred While Connecting FTP server.\n Please check the availability of "
                             "the FTP server");
    return;
  }
  Message("Testing Successfully Completed");
  testPassed_ = true;
}

// Each step hides the page before it and fills its fields from current_, so the pages are meant to
// be shown in order from 1 to 4. An unknown id does nothing.
void CFtpPublishDialog::ShowWizardPage(const std::string& divId) {
  if (divId == "FTPW1Div") {
    ShowDiv("FTPPrefsDiv", false, false);
    SetText("FTPW1HomeUrl", current_.homeUrl);
    ShowDiv("FTPW1Div", true, false);
  } else if (divId == "FTPW2Div") {
    ShowDiv("FTPW1Div", false, false);
    ShowDiv("FTPW2Div", true, false);
    SetText("FTPW2HostName", current_.hostName);
    SetText("FTPW2User", current_.userName);
    SetText("FTPW2Pass", PasswordFieldText(current_.password));
  } else if (divId == "FTPW3Div") {
    ShowDiv("FTPW2Div", false, false);
    ShowDiv("FTPW3Div", true, false);
    SetText("FTPW3RemoteRoot", current_.remoteRoot);
    SetText("FTPW3RemoteCVFolder", current_.newsFolder);
  } else if (divId == "FTPW4Div") {
    ShowDiv("FTPW3Div", false, false);
    ShowDiv("FTPW4Div", true, false);
    SetCheck("FTPW4Disable", !current_.isEnabled);
    SetDropDown("FTPW4UploadCount", ArticleCountIndex(current_.articleCount));
  }
}

// Collects one page's fields in pending_; nothing reaches the caller's settings before
// FinishWizard. It has to be called for each page left, or that page's fields keep what pending_
// held before.
void CFtpPublishDialog::LeaveWizardPage(const std::string& divId) {
  if (divId == "FTPW1Div") {
    pending_.homeUrl = GetText("FTPW1HomeUrl");
  } else if (divId == "FTPW2Div") {
    pending_.hostName = GetText("FTPW2HostName");
    pending_.userName = GetText("FTPW2User");
    const std::string password = GetText("FTPW2Pass");
    pending_.password = password == kPasswordNotDisplayed ? current_.password : password;
  } else if (divId == "FTPW3Div") {
    pending_.remoteRoot = GetText("FTPW3RemoteRoot");
    pending_.newsFolder = GetText("FTPW3RemoteCVFolder");
  } else if (divId == "FTPW4Div") {
    const int index = GetDropDown("FTPW4UploadCount");
    if (index >= 0 && index <= 3) pending_.articleCount = ArticleCountOfIndex(index);
    pending_.isEnabled = GetCheck("FTPW4Disable") ? 0 : 1;
  }
}

// Copies the collected fields one by one, so whatever else the caller's settings hold is not
// replaced from pending_. Unlike ApplySettings it tries the connection every time, changed or not,
// and isValid records the outcome. The settings are handed over even when the attempt fails.
void CFtpPublishDialog::FinishWizard(FtpSettings* s) {
  NormaliseSettings(&pending_);
  s->homeUrl = pending_.homeUrl;
  s->hostName = pending_.hostName;
  s->remoteRoot = pending_.remoteRoot;
  s->userName = pending_.userName;
  s->password = pending_.password;
  s->newsFolder = pending_.newsFolder;
  s->articleCount = pending_.articleCount;
  s->isEnabled = pending_.isEnabled;
  if (TryConnect(*s, nullptr)) {
    Message("Connection initiated successfuly");
    s->isValid = 1;
  } else {
    Message("There was an error initiating connection, please retry");
    s->isValid = 0;
  }
  ShowDiv("FTPW4Div", false, false);
}

}  // namespace cv::shell
