// The FTP preferences panel and wizard against a recording page: normalising, what is shown, the wizard's pages.
#include <gtest/gtest.h>

#include <map>

#include "platform/pagehost/FakePageHost.h"
#include "shell/panels/FtpPublishDialog.h"

using cv::publish::ArticleCountIndex;
using cv::publish::ArticleCountOfIndex;
using cv::publish::FtpSettings;

namespace cv::shell {
namespace {

using cv::pagehost::PageCallResult;

// Each row gives the home address, host, remote root and news folder as typed and as
// NormaliseSettings must leave them. The two stop rows differ in when emptiness counts: a host of
// "/" is trimmed to nothing and then stops the work, while a root of "/" also ends up empty but
// the news folder after it is still trimmed.
TEST(FtpPublishDialog, NormalisationTable) {
  struct Case {
    FtpSettings in, out;
  };
  // Argument order is home, host, root, news. Swapping two of them still compiles, as all four are
  // strings.
  const auto s = [](std::string home, std::string host, std::string root, std::string news) {
    FtpSettings f;
    f.homeUrl = std::move(home);
    f.hostName = std::move(host);
    f.remoteRoot = std::move(root);
    f.newsFolder = std::move(news);
    return f;
  };
  const Case cases[] = {
      {s("example.org/", "/ftp.example.org/", "root///", "/cv/"), s("http://example.org", "ftp.example.org", "root", "cv")},
      {s("http://example.org", "ftp.example.org", "/www", "cv"), s("http://example.org", "ftp.example.org", "/www", "cv")},
      {s("HTTP://Example.org/", "h", "r", "n"), s("HTTP://Example.org", "h", "r", "n")},
      {s("https://secure.example/", "h", "r", "n"), s("https://secure.example", "h", "r", "n")},
      {s("", "h", "r", "n"), s("", "h", "r", "n")},
      // An empty host stops the normalising: the root keeps its slashes.
      {s("x", "/", "root//", "/cv/"), s("http://x", "", "root//", "/cv/")},
      // An empty root stops it too.
      {s("x", "h:2121/", "", "/cv/"), s("http://x", "h:2121", "", "/cv/")},
      {s("x", "h", "/", "//cv//"), s("http://x", "h", "", "/cv/")},
      {s("x", "h", "r", "/"), s("http://x", "h", "r", "")},
  };
  // The rows pin how much is trimmed: the root loses all its trailing slashes but keeps a leading
  // one ("root///" gives "root", "/www" stays), whereas the news folder loses one slash at each
  // end, so "//cv//" gives "/cv/".
  for (const Case& c : cases) {
    FtpSettings f = c.in;
    // A login may hold spaces and slashes of its own, so both values must come back exactly as
    // they went in.
    f.userName = " user/ ";
    f.password = "/pass/";
    CFtpPublishDialog::NormaliseSettings(&f);
    EXPECT_EQ(f.homeUrl, c.out.homeUrl) << c.in.homeUrl;
    EXPECT_EQ(f.hostName, c.out.hostName) << c.in.hostName;
    EXPECT_EQ(f.remoteRoot, c.out.remoteRoot) << c.in.remoteRoot;
    EXPECT_EQ(f.newsFolder, c.out.newsFolder) << c.in.newsFolder;
    EXPECT_EQ(f.userName, " user/ ");
    EXPECT_EQ(f.password, "/pass/");
  }
}

TEST(FtpPublishDialog, ArticleCountDropDownMapping) {
  // 30 and 0 are not among the drop-down's counts and map to -1. The first pair spells out its
  // type so that the bare braces after it can convert to it.
  for (auto [count, index] : {std::pair<DWORD, int>{10, 0}, {20, 1}, {50, 2}, {10000, 3}, {30, -1}, {0, -1}}) {
    EXPECT_EQ(ArticleCountIndex(count), index) << count;
    // The way back is checked for listed counts alone, since -1 stands for no entry and has no
    // count to return to.
    if (index >= 0) {
      EXPECT_EQ(ArticleCountOfIndex(index), count);
    }
  }
  // Indexes just past either end give 0 rather than a neighbouring count.
  EXPECT_EQ(ArticleCountOfIndex(4), 0u);
  EXPECT_EQ(ArticleCountOfIndex(-1), 0u);
}

// Plays the page's side of the dialog: script calls by the dialog write to and read from the maps
// below, so a test sets a map entry to act as the user typing and reads one to see what is
// displayed. The handlers capture this, so the object must stay in place and outlive the dialog
// using it.
class Page : public cv::pagehost::FakePageHost {
 public:
  Page() {
    DefineFunction("CV_SetTextField", [this](const std::vector<std::string>& a) {
      fields[a[0]] = a[1];
      return PageCallResult{true, std::nullopt};
    });
    // A field never written reads as an empty string, because the map's operator[] creates it.
    DefineFunction("CV_GetTextField", [this](const std::vector<std::string>& a) { return PageCallResult{true, fields[a[0]]}; });
    // The tick arrives as "1" but is read back through CV_GetCheckSelection as "true" or "false".
    DefineFunction("CV_CheckSelection", [this](const std::vector<std::string>& a) {
      checks[a[0]] = a[1] == "1";
      return PageCallResult{true, std::nullopt};
    });
    DefineFunction("CV_GetCheckSelection",
                   [this](const std::vector<std::string>& a) { return PageCallResult{true, checks[a[0]] ? "true" : "false"}; });
    DefineFunction("CV_SetDropDownSelection", [this](const std::vector<std::string>& a) {
      drops[a[0]] = a[1];
      return PageCallResult{true, std::nullopt};
    });
    DefineFunction("CV_GetDropDownSelection", [this](const std::vector<std::string>& a) { return PageCallResult{true, drops[a[0]]}; });
    // Joins the arguments with spaces, so a call with FTPPrefsDiv, show and true is kept as
    // "FTPPrefsDiv show true". The list keeps the order of calls.
    DefineFunction("CVGUIMaster_ShowDlg", [this](const std::vector<std::string>& a) {
      std::string line;
      for (const auto& x : a) line += (line.empty() ? "" : " ") + x;
      shown.push_back(line);
      return PageCallResult{true, std::nullopt};
    });
  }
  std::map<std::string, std::string> fields, drops;
  std::map<std::string, bool> checks;
  std::vector<std::string> shown;
};

FtpSettings Stored() {
  FtpSettings s;
  s.homeUrl = "http://me.example";
  s.hostName = "127.0.0.1:1";
  s.remoteRoot = "/www";
  s.userName = "u";
  s.password = "secret";
  // Deliberately a count the drop-down lacks, so showing it selects index -1.
  s.articleCount = 30;
  s.isEnabled = 0;
  s.isValid = 1;
  s.lastId = 77;
  s.lastDate = 1700000000;
  s.lastUpCount = 5;
  return s;
}

TEST(FtpPublishDialog, ShowFillsThePanelWithoutThePassword) {
  Page page;
  CFtpPublishDialog dialog(&page);
  dialog.Show(Stored());
  EXPECT_EQ(page.fields["FTPPrefsHomeUrl"], "http://me.example");
  EXPECT_EQ(page.fields["FTPPrefsHostName"], "127.0.0.1:1");
  EXPECT_EQ(page.fields["FTPPrefsRemoteDirectory"], "/www");
  EXPECT_EQ(page.fields["FTPPrefsRemoteCVDirectory"], "cv");
  EXPECT_EQ(page.fields["FTPPrefsUserName"], "u");
  EXPECT_EQ(page.fields["FTPPrefsPassword"], "Not Displayed");
  EXPECT_TRUE(page.checks["FTPPrefsDisable"]);
  EXPECT_EQ(page.drops["FTPPrefsUploadCount"], "-1") << "a count of 30 selects nothing";
  EXPECT_EQ(page.shown, (std::vector<std::string>{"FTPPrefsDiv show true"}));
}

// Nothing stored: the password fields are empty rather than showing the stand-in's dots, and
// OK on the untouched panel stores no password and tries no connection.
TEST(FtpPublishDialog, AFreshSetUpShowsEmptyPasswordFields) {
  Page page;
  std::vector<std::string> messages;
  CFtpPublishDialog dialog(&page);
  dialog.SetMessageBox([&](const std::string& t) { messages.push_back(t); });
  FtpSettings fresh;
  dialog.Show(fresh);
  EXPECT_EQ(page.fields["FTPPrefsPassword"], "");
  dialog.ApplySettings(&fresh);
  EXPECT_EQ(fresh.password, "");
  // The message after << is evaluated only when the check fails, so front() is never called on an
  // empty vector.
  EXPECT_TRUE(messages.empty()) << messages.front();
  dialog.Show(fresh);
  dialog.ShowWizardPage("FTPW1Div");
  dialog.ShowWizardPage("FTPW2Div");
  EXPECT_EQ(page.fields["FTPW2Pass"], "");
}

TEST(FtpPublishDialog, WizardKeepsTheLastUploadAndTheStoredPassword) {
  Page page;
  std::vector<std::string> messages;
  CFtpPublishDialog dialog(&page);
  dialog.SetMessageBox([&](const std::string& t) { messages.push_back(t); });
  FtpSettings frame = Stored();
  dialog.Show(frame);
  // Drops the entry made by Show, so that the list compared below starts with the wizard's first
  // page.
  page.shown.clear();
  dialog.ShowWizardPage("FTPW1Div");
  EXPECT_EQ(page.fields["FTPW1HomeUrl"], "http://me.example");
  page.fields["FTPW1HomeUrl"] = "news.example/";
  dialog.LeaveWizardPage("FTPW1Div");
  dialog.ShowWizardPage("FTPW2Div");
  EXPECT_EQ(page.fields["FTPW2Pass"], "Not Displayed");
  // The password field is left untouched here, still holding "Not Displayed", which is what makes
  // the wizard keep the stored password beside the new user name.
  page.fields["FTPW2HostName"] = "127.0.0.1:1";
  page.fields["FTPW2User"] = "newuser";
  dialog.LeaveWizardPage("FTPW2Div");
  dialog.ShowWizardPage("FTPW3Div");
  page.fields["FTPW3RemoteRoot"] = "/site//";
  page.fields["FTPW3RemoteCVFolder"] = "/daily";
  dialog.LeaveWizardPage("FTPW3Div");
  dialog.ShowWizardPage("FTPW4Div");
  EXPECT_TRUE(page.checks["FTPW4Disable"]);
  // The box says disable, so clearing it must turn isEnabled from 0 to 1.
  page.checks["FTPW4Disable"] = false;
  // Index 2 is the entry for 50 articles, replacing the stored 30.
  page.drops["FTPW4UploadCount"] = "2";
  dialog.LeaveWizardPage("FTPW4Div");
  dialog.FinishWizard(&frame);
  // The first page hides the preferences panel before it appears; later pages rely on
  // LeaveWizardPage to hide the one before. FinishWizard adds no call of its own.
  EXPECT_EQ(page.shown, (std::vector<std::string>{"FTPPrefsDiv hide", "FTPW1Div show", "FTPW1Div hide", "FTPW2Div show",
                                                  "FTPW2Div hide", "FTPW3Div show", "FTPW3Div hide", "FTPW4Div show",
                                                  "FTPW4Div hide"}));
  EXPECT_EQ(frame.homeUrl, "http://news.example");
  EXPECT_EQ(frame.userName, "newuser");
  EXPECT_EQ(frame.password, "secret") << "Not Displayed takes the stored password";
  EXPECT_EQ(frame.remoteRoot, "/site");
  EXPECT_EQ(frame.newsFolder, "daily");
  EXPECT_EQ(frame.articleCount, 50u);
  EXPECT_EQ(frame.isEnabled, 1u);
  EXPECT_EQ(frame.isValid, 0u) << "nothing listens on port 1";
  EXPECT_EQ(messages, (std::vector<std::string>{"There was an error initiating connection, please retry"}));
  // These three record the last upload and have no field in the wizard, so they must survive
  // although nearly everything else is replaced.
  EXPECT_EQ(frame.lastId, 77u);
  EXPECT_EQ(frame.lastDate, 1700000000u);
  EXPECT_EQ(frame.lastUpCount, 5u);
}

TEST(FtpPublishDialog, TestStopsAtAHomeAddressThatDoesNotOpen) {
  Page page;
  std::vector<std::string> messages, opened;
  CFtpPublishDialog dialog(&page);
  dialog.SetMessageBox([&](const std::string& t) { messages.push_back(t); });
  dialog.SetOpenUrl([&](const std::string& url) {
    opened.push_back(url);
    return false;
  });
  dialog.Show(Stored());
  page.fields["FTPPrefsHomeUrl"] = "nowhere.example/";
  dialog.TestSettings("secret");
  // The address is normalised before it is opened: the scheme is added and the final slash
  // removed.
  EXPECT_EQ(opened, (std::vector<std::string>{"http://nowhere.example"}));
  // One message alone shows that the test ended here, without going on to the server on port 1,
  // which would have added its own.
  EXPECT_EQ(messages, (std::vector<std::string>{"Error finding the home URL, please recheck"}));
  EXPECT_FALSE(dialog.TestPassed());
  // Then a server that refuses the connection: the connection's own words, or the general text.
  dialog.SetOpenUrl([](const std::string&) { return true; });
  // Without this the first run's message would still be counted below.
  messages.clear();
  dialog.TestSettings("secret");
  // An assert, not an expect, because the next line indexes the first message.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_FALSE(messages[0].empty());
  EXPECT_FALSE(dialog.TestPassed());
}

}  // namespace
}  // namespace cv::shell
