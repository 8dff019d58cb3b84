// CFtpPublishDialog: the page's FTP preferences panel ("FTPPrefsDiv") and its four-page set-up wizard.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/pagehost/IPageHost.h"
#include "publish/FtpSettings.h"
#include "publish/FtpTransfer.h"

namespace cv::shell {

// The text the password fields show instead of the password.
inline constexpr char kPasswordNotDisplayed[] = "Not Displayed";

class CFtpPublishDialog {
 public:
  // The system's standard message box with an OK button.
  using MessageBox = std::function<void(const std::string& text)>;
  // Opens an address of the user's web site; true when it opened.
  using OpenUrl = std::function<bool(const std::string& url)>;

  explicit CFtpPublishDialog(pagehost::IPageHost* page);
  virtual ~CFtpPublishDialog() = default;

  void SetMessageBox(MessageBox box) { messageBox_ = std::move(box); }
  void SetOpenUrl(OpenUrl open) { openUrl_ = std::move(open); }
  void SetLimits(publish::FtpLimits limits) { limits_ = limits; }

  void Show(const publish::FtpSettings& frameSettings);
  void ApplySettings(publish::FtpSettings* frameSettings);
  void TestSettings(const std::string& storedPassword);
  void ShowWizardPage(const std::string& divId);
  void LeaveWizardPage(const std::string& divId);
  void FinishWizard(publish::FtpSettings* frameSettings);
  // divId "" is "FTPPrefsDiv"; animate adds the third argument "true".
  void ShowDiv(const std::string& divId, bool show, bool animate);

  static void NormaliseSettings(publish::FtpSettings* settings);

  bool TestPassed() const { return testPassed_; }
  const publish::FtpSettings& Pending() const { return pending_; }

 private:
  std::string Call(const std::string& name, const std::vector<std::string>& args);
  std::string GetText(const std::string& id);
  void SetText(const std::string& id, const std::string& text);
  bool GetCheck(const std::string& id);
  void SetCheck(const std::string& id, bool check);
  int GetDropDown(const std::string& id);
  void SetDropDown(const std::string& id, int index);
  // Connects with the settings; the uploader's error text when it failed.
  bool TryConnect(const publish::FtpSettings& settings, std::string* error);
  void Message(const std::string& text);

  pagehost::IPageHost* page_;
  bool testPassed_ = false;
  publish::FtpSettings current_;
  publish::FtpSettings pending_;
  MessageBox messageBox_;
  OpenUrl openUrl_;
  publish::FtpLimits limits_;
};

}  // namespace cv::shell
