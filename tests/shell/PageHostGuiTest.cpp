// The real page in WebKit: loading from res://, the page functions, sinks, commands and the sealed content frame.
#include <gtest/gtest.h>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/pagehost/WebKitPageHost.h"
#include "shell/view/ElementEventSink.h"
#include "shell/view/FrameMessages.h"
#include "shell/view/MyHtmlCtrl.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageResources.h"
#include "tests/shell/RecordingFrame.h"
#include "tests/shell/PipeReader.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using pagehost::WebKitPageHost;
using test::RecordingFrame;
using test::WaitFor;

// Test documents for the content frame, served without any policy so that their scripts do run:
// what they try must fail because of the sandbox and the isolated bridge alone.
const std::map<std::string, std::string> kTestDocuments = {
    {"res://test/hostile.htm", R"(<!DOCTYPE html><html><body><p>hostile</p><script>
const tries = [];
try { window.webkit.messageHandlers.cv.postMessage({t: '1', v: 'x'}); tries.push('bridge'); } catch (e) {}
for (let t = 1; t < 200; ++t) { try { webkit.messageHandlers.cv.postMessage({t: String(t), v: ''}); } catch (e) {} }
try { parent.CV_AddHeaderText('pwned'); tries.push('call'); } catch (e) {}
try { parent.document.getElementById('HeaderText').textContent = 'pwned'; tries.push('dom'); } catch (e) {}
try { top.location.href = 'app://<100:7:0>'; } catch (e) {}
try { top.location.href = 'res://test/top.htm'; } catch (e) {}
try { window.open('res://test/popup.htm'); } catch (e) {}
location.href = 'res://test/ran.htm?' + tries.join(',');
</script></body></html>)"},
    {"res://test/ran.htm", "<!DOCTYPE html><p>ran</p>"},
};

// How often the page itself has completed (frames report their documents too).
size_t MainPageLoads(const RecordingFrame& frame) {
  // The message's text is the address of the document that completed, so comparing it with
  // kMainPageUrl leaves out what the content frame loads. The count is taken from the messages the
  // frame still holds: once a test clears them it starts again from 0, so two counts can be
  // compared only when no clear lies between them.
  size_t n = 0;
  for (const auto& m : frame.Of(WM_PAGE_LOADED)) n += m.text == kMainPageUrl ? 1 : 0;
  return n;
}

// The page in a window and web view of its own, for a test that must neither see what other tests
// left on the suite's page nor leave anything behind on it.
class OwnPage {
 public:
  // The loader keeps its own copy of the articles path, as it is called long after the constructor
  // has returned. The control is created on the host before Navigate, so that the frame is already
  // in place when the page reports its load.
  explicit OwnPage(const fs::path& articles)
      : host_(std::make_unique<WebKitPageHost>([articles](const std::string& url) { return LoadPageResource(url, articles); })),
        frame_(std::make_unique<RecordingFrame>()),
        ctrl_(std::make_unique<CMyHtmlCtrl>()) {
    created_ = ctrl_->Create(host_.get(), frame_.get());
    window_ = test::ShowInWindow(host_->Widget());
    host_->Navigate(kMainPageUrl);
  }
  // The control goes first, while the host it was created on still exists. The window then takes
  // the host's widget with it, and the host is released last.
  ~OwnPage() {
    ctrl_.reset();
    gtk_widget_destroy(window_);
    host_.reset();
  }
  // The constructor can't use gtest's ASSERT macros, which return from a void function, so the
  // result of Create is kept for the test to assert.
  bool Created() const { return created_; }
  size_t Loads() const { return MainPageLoads(*frame_); }
  WebKitPageHost& Host() { return *host_; }
  CMyHtmlCtrl& Ctrl() { return *ctrl_; }

 private:
  std::unique_ptr<WebKitPageHost> host_;
  // The destructor does not reset this one explicitly, so it is destroyed after the destructor's
  // body has run. The control, which was given a plain pointer to it, is gone by then.
  std::unique_ptr<RecordingFrame> frame_;
  std::unique_ptr<CMyHtmlCtrl> ctrl_;
  GtkWidget* window_ = nullptr;
  bool created_ = false;
};

// One page serves the whole suite: it is loaded once in SetUpTestSuite, and the tests then work on
// it one after another. What a test changes in the page, in the frame's messages or in the
// recorded addresses is still there for the next one. A test therefore clears what it is about to
// count and puts back what others rely on, or uses an OwnPage.
class PageHostGui : public ::testing::Test {
 protected:
  // The order matters here. GTK must be running before a widget is made, the recording vectors
  // must exist before the functions that fill them can be called, and the control must be created
  // on the host before the page is navigated to.
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
    articles_ = new test::TempDir();
    // The script in this article would request ran.htm?article if it ran.
    // HostileArticleAchievesNothing looks for that request to tell whether the article's policy
    // held.
    test::WriteAll(articles_->Path() / "article.html",
                   "<!DOCTYPE html><html><body><p>article</p>"
                   "<script>location.href = 'res://test/ran.htm?article';</script></body></html>");
    requests_ = new std::vector<std::string>();
    host_ = new WebKitPageHost([](const std::string& url) -> std::optional<pagehost::PageResource> {
      requests_->push_back(url);
      for (const auto& [u, html] : kTestDocuments)
        if (url.rfind(u, 0) == 0) return pagehost::PageResource{"text/html", html, {}};
      return LoadPageResource(url, articles_->Path());
    });
    frame_ = new RecordingFrame();
    ctrl_ = new CMyHtmlCtrl();
    opened_ = new std::vector<std::string>();
    // This opener only notes the address, so a test can follow a web link without a browser being
    // started.
    ctrl_->SetExternalOpener([](const std::string& url) {
      opened_->push_back(url);
      return true;
    });
    ASSERT_TRUE(ctrl_->Create(host_, frame_));
    window_ = test::ShowInWindow(host_->Widget());
    host_->Navigate(kMainPageUrl);
    // The tests expect a complete page with its functions defined. Waiting for the main page's own
    // report matters because its content frame reports a load as well.
    ASSERT_TRUE(WaitFor([] { return MainLoads() > 0; }));
    firstLoads_ = new std::vector<test::ReceivedMessage>(frame_->Of(WM_PAGE_LOADED));  // tests clear frame_
  }

  static size_t MainLoads() { return MainPageLoads(*frame_); }

  // The control is deleted before the host it was created on. The requests and the articles folder
  // go after the host, because the host's resource function reads both through these static
  // pointers.
  static void TearDownTestSuite() {
    delete ctrl_;
    gtk_widget_destroy(window_);  // the host's widget goes with it; the host lets go of its reference
    delete host_;
    delete frame_;
    delete firstLoads_;
    delete opened_;
    delete requests_;
    delete articles_;
  }

  // Waits until what was sent to the window and the page has been handled and the page is still.
  static void Settle() { ASSERT_TRUE(test::WaitPageStill(*host_)) << "the page never came to rest"; }

  // Evaluates a function body in the page's own world and gives its string result.
  static std::string Page(const std::string& body, const std::map<std::string, std::string>& vars = {}) {
    // Each key of vars is a name the body can use, as cvId is in the tests below. Values passed
    // this way need no quoting, which they would if they were pasted into the script.
    return test::RunInPage(*host_, body, vars);
  }

  // Counts the content frame's loads from now on in window.cvLoads.
  static void CountFrameLoads() {
    // The counter is reset on each call, but the listener is added only the first time, guarded by
    // cvCounting. A second listener would count each load twice, and the tests that wait for
    // exactly 1 would never see it. Call this before the navigation to be counted, or its load
    // event may already have passed.
    Page("window.cvLoads = 0;"
         "if (!window.cvCounting) {"
         "  window.cvCounting = true;"
         "  document.getElementById('Bv3PageFrame').addEventListener('load', () => ++window.cvLoads);"
         "}"
         "return '';");
  }

  // The requests are never cleared during the suite, so a match may stem from an earlier test. A
  // test that waits for a request should use an address that no test before it has asked for.
  static bool Requested(const std::string& prefix) {
    for (const auto& u : *requests_)
      if (u.rfind(prefix, 0) == 0) return true;
    return false;
  }

  // Plain pointers, so that the objects are made after GTK has started and deleted in the order
  // TearDownTestSuite sets, not at program exit.
  static inline test::TempDir* articles_ = nullptr;
  static inline std::vector<std::string>* requests_ = nullptr;
  static inline std::vector<std::string>* opened_ = nullptr;
  static inline WebKitPageHost* host_ = nullptr;
  static inline RecordingFrame* frame_ = nullptr;
  static inline std::vector<test::ReceivedMessage>* firstLoads_ = nullptr;  // what loading the page sent
  static inline CMyHtmlCtrl* ctrl_ = nullptr;
  static inline GtkWidget* window_ = nullptr;
};

TEST_F(PageHostGui, ThePageLoadsFromResAndSaysSo) {
  // Works on the copy taken in SetUpTestSuite, so the result does not depend on whether an earlier
  // test has cleared the frame's messages.
  const auto& loaded = *firstLoads_;
  ASSERT_EQ(std::count_if(loaded.begin(), loaded.end(), [](const auto& m) { return m.text == kMainPageUrl; }), 1);
  EXPECT_EQ(loaded.back().text, kMainPageUrl) << "the page completes after its frame";
  // The pointer is converted to the CHtmlCtrl base before it becomes a number. A base may lie at
  // another address than the whole object, so casting ctrl_ directly could give a value that
  // differs from the one sent.
  EXPECT_EQ(loaded.back().wParam, reinterpret_cast<WPARAM>(static_cast<CHtmlCtrl*>(ctrl_)));
  EXPECT_EQ(Page("return document.title;"), "Corvane");
  EXPECT_EQ(Page("return typeof window.webkit;"), "undefined") << "the page's world has no bridge";
}

TEST_F(PageHostGui, EveryElementOfTheContractExistsExactlyOnce) {
  const char* ids[] = {
      "SubjectList", "IDCategoryList", "FlashMenuToolbar", "FlashCloseRestore", "AutoPurge_Progress", "Bv3PageFrame",
      "IDArchiveDIV", "ArchiveFromYear", "ArchiveFromMonth", "ArchiveFromDate", "ArchiveToYear", "ArchiveToMonth",
      "ArchiveToDate", "ArchiveSourceDiv", "IDButtonArchive", "IDPurgeDIV", "PurgeFromYear", "PurgeFromMonth",
      "PurgeFromDate", "PurgeToYear", "PurgeToMonth", "PurgeToDate", "PurgeSourceDiv", "IDPurgeRead", "IDButtonPurge",
      "AutoPurgeDiv", "IDExportTimeDIV", "ExportTimeSelectDiv", "IDButtonExportTime", "SearchDIV", "SearchStr1",
      "SearchStr2", "SearchStr3", "SearchOp12", "SearchOp23", "IDSearchWholeWord", "IDSearchSubjectsOnly",
      "IDSearchCase", "IDSearchFilter", "IDStartFromBeginning", "IDSearch", "NewsPreferencesDIV",
      "NewsPreferencesBrowseText", "NewsPreferencesArticleCount", "NewsPreferencesSynchronize",
      "NewsPreferencesUpdateTimer", "IDNewsPreferencesAnimateMenu", "IDNewsPreferencesAutoPurge",
      "IDNewsPreferencesAutoUpdate", "IDNewsPreferencesBalloonBeep", "IDNewsPreferencesJumpToTop",
      "IDNewsPreferencesShowBalloon", "IDNewsPreferencesShowLogos", "IDNewsPreferencesShowScriptCats",
      "IDNewsPreferencesShowScriptErrors", "IDNewsPreferencesSyncImages", "IDNewsPreferencesWindowsStartUp",
      "NewsPreferencesBrowse", "NewsPreferencesOk", "UpdatingNewsDIV", "ManageScriptsDIV", "ManageScriptsDisable",
      "ManageScriptsDelete", "ManageScriptsPreferences", "ChangeScriptPrefsDIV", "ChangeScriptDisable",
      "ChangeScriptDownloadImages", "ChangeScriptSelectHotKey", "ChangeScriptUpdatingFrequency",
      "IDChangeScriptsDone", "FTPPrefsDiv", "FTPPrefsHomeUrl", "FTPPrefsHostName", "FTPPrefsRemoteDirectory",
      "FTPPrefsRemoteCVDirectory", "FTPPrefsUserName", "FTPPrefsPassword", "FTPPrefsUploadCount", "FTPPrefsDisable",
      "FTPPrefsOK", "FTPPrefsTest", "FTPPrefsWizard", "FTPW1Div", "FTPW2Div", "FTPW3Div", "FTPW4Div", "FTPW1HomeUrl",
      "FTPW2HostName", "FTPW2User", "FTPW2Pass", "FTPW3RemoteRoot", "FTPW3RemoteCVFolder", "FTPW4UploadCount",
      "FTPW4Disable", "FTPW1OK", "FTPW2OK", "FTPW3OK", "FTPW4Finish", "PPCPrefsDiv", "PPCPrefsArticleCount",
      "PPCPrefsSyncImages", "PPCPrefsUpdateTimer", "PPCPrefsOK", "PalmPrefsDiv", "PalmPrefsArticleCount",
      "PalmPrefsDisable", "PalmPrefsOK", "ConfigurePalmDIV", "ConfigurePalmUserSelect", "ConfigurePalm",
      "TransferToPalmDIV", "IDPalmUsers", "IDPlaceOnExpansion", "IDTransfer", "IDPPCOverWriteExisting",
      "IDPPCScanExpansion", "IDPPCTransfer", "HeaderDiv", "HeaderText", "IDCellButtonAll", "IDCellButtonNormalEdge",
      "IDButtonAll", "QuickFindEdit", "CatQuickFindEdit", "CatTabDiv", "CatTabTbl"};
  // All elements with an id are fetched and compared one by one, so that duplicates are counted.
  // getElementById would return the first and hide a second one.
  for (const char* id : ids)
    EXPECT_EQ(Page("return String(Array.from(document.querySelectorAll('[id]')).filter((e) => e.id === cvId).length);",
                   {{"cvId", id}}),
              "1")
        << id;
  // tagName is given in upper case for HTML elements, whatever the page's source uses.
  for (const char* panel : {"IDArchiveDIV", "IDPurgeDIV", "SearchDIV", "NewsPreferencesDIV", "FTPW4Div", "PalmPrefsDiv"})
    EXPECT_EQ(Page("return document.getElementById(cvId).tagName;", {{"cvId", panel}}), "TABLE") << panel;
  EXPECT_EQ(Page("return document.getElementById('IDNewsPreferencesAutoPurge').tagName;"), "SELECT");
  EXPECT_EQ(Page("return document.getElementById('IDButtonAll').tagName;"), "IMG");
  // With allow-scripts alone, the frame may run scripts but gets an origin of its own. It can
  // neither reach into the page around it, nor navigate the top window, nor open popups.
  // HostileArticleAchievesNothing relies on this, so adding allow-same-origin or
  // allow-top-navigation here would undo it.
  EXPECT_EQ(Page("return document.getElementById('Bv3PageFrame').getAttribute('sandbox');"), "allow-scripts");
}

TEST_F(PageHostGui, EveryPageFunctionExistsAndCVAddOptionDataDoesNot) {
  const char* functions[] = {
      "CVGUIMaster_ShowDlg", "CVGUIMaster_LoadPageFrame", "CV_ShowMessageBox", "CV_GetCheckSelection",
      "CV_CheckSelection", "CV_GetDropDownSelection", "CV_SetDropDownSelection", "CV_ResetDropDown",
      "CV_AddDropDownValue", "CV_GetTextField", "CV_GetTextFieldValue", "CV_SetTextField", "CV_IsColorPickerShown",
      "CV_GetColor", "CV_SetColor", "CV_ChangeDialogStatus", "CV_SetDlgProgress", "CV_ShowNewsUpdatingWindow",
      "CV_AddNewsUpdatingRow", "CV_NewsUpdatingRemoveData", "CV_AddScriptManagementRow",
      "CV_ScriptManagementRemoveData", "CV_ScriptManagementGetSelection", "CV_ScriptManagementSetRow",
      "CV_Archive_ResetFields", "CV_Purge_ResetFields", "CV_ExportTime_ResetFields", "CV_Archive_AddOptionData",
      "CV_Purge_AddOptionData", "CV_Archive_AddSourceData", "CV_Purge_AddSourceData", "CV_ExportTime_AddDayValue",
      "CV_AddHeaderText", "CV_SetFocusOnQF", "CV_ResetFocusOnQF", "CV_MakeFullScreen", "BV3GUIMaster_AddCatItem",
      "Bv3GUIMaster_ShowCatTab", "BV3GUIMaster_EnableToolbarComponent", "BV3GUIMaster_EnableMenuComponent",
      "BV3GUIMaster_AnimateMenu", "SetSubjectListWidth", "GetSubjectListWidth", "SelectAndColor", "fnMakeCatQFRed",
      "fnTTSetToolTip", "fnTTSetFTPToolTip", "_setColor"};
  // The name is looked up on window, which is where a function must be to be found by name. A
  // function defined only inside another scope would show up as undefined here.
  for (const char* f : functions)
    EXPECT_EQ(Page("return typeof window[cvName];", {{"cvName", f}}), "function") << f;
  // The text put in beforehand shows that a call to a missing function returns false and leaves
  // the caller's string alone.
  std::string result = "kept";
  EXPECT_FALSE(ctrl_->CallPageFunction("CV_AddOptionData", result, {}));
  EXPECT_EQ(result, "kept");
  // JavaScript names are case-sensitive. The list above holds Bv3GUIMaster_ShowCatTab, while its
  // neighbours start with BV3, so a well-meant change to match them would break the caller.
  EXPECT_EQ(Page("return typeof window.BV3GUIMaster_ShowCatTab;"), "undefined") << "the mixed case is the name";
}

// Each row: a call through the control, then a look at the page that must give the expected text.
TEST_F(PageHostGui, PageFunctionsDoWhatTheProgramExpects) {
  // This is a time 25 hours ago: 90000 seconds are 86400 for one day plus 3600 for one hour. The
  // tooltip rows therefore look for "1 days, 1 hours". The following row passes "0" and expects
  // the same text, so 0 keeps the time given before.
  const std::string now = std::to_string(std::time(nullptr) - 90000);
  // The rows run from top to bottom on one page and build on each other: a value set in one row is
  // read back by the next, and row counts assume that earlier rows have run. Some rows exist only
  // to restore the page, such as enabling 298 again, without which the toolbar test could not
  // click the link with data-cmd 300. Insert or move rows with that in mind.
  struct Row {
    const char* function;
    // Arguments are passed as text, numbers included. Months and days are positions counted from
    // 0: in the archive row "0" gives January, "4" the 5th, "11" December and "30" the 31st. Years
    // work the same way, with "9" giving 2005 and "10" giving 2006.
    std::vector<std::string> args;
    const char* result;  // the call's own string result, or nullptr for none
    // The check looks at what the user would see and not only at the stored value. Progress "10:5"
    // must give a bar of 50%, as 5 of 10 are done. For the toolbar, the links looked at have a
    // data-cmd two above the argument: disabling 298 must grey out the link of 300.
    const char* check;   // a function body in the page, or nullptr
    const char* expect;
  } rows[] = {
      {"CV_CheckSelection", {"IDSearchCase", "1"}, nullptr, nullptr, nullptr},
      {"CV_GetCheckSelection", {"IDSearchCase"}, "true", nullptr, nullptr},
      {"CV_CheckSelection", {"IDSearchCase", "yes"}, nullptr, nullptr, nullptr},
      {"CV_GetCheckSelection", {"IDSearchCase"}, "false", nullptr, nullptr},
      {"CV_ResetDropDown", {"ExportTimeSelectDiv"}, nullptr, "return String(document.getElementById('ExportTimeSelectDiv').length);", "0"},
      {"CV_ExportTime_AddDayValue", {"All"}, nullptr, nullptr, nullptr},
      {"CV_AddDropDownValue", {"ExportTimeSelectDiv", "Last 3 Days"}, nullptr,
       "const o = document.getElementById('ExportTimeSelectDiv').options[1]; return o.text + '=' + o.value;", "Last 3 Days=1"},
      {"CV_SetDropDownSelection", {"ExportTimeSelectDiv", "1"}, nullptr, nullptr, nullptr},
      {"CV_GetDropDownSelection", {"ExportTimeSelectDiv"}, "1", nullptr, nullptr},
      {"CV_ExportTime_ResetFields", {}, nullptr, "return String(document.getElementById('ExportTimeSelectDiv').length);", "0"},
      {"CV_SetTextField", {"SearchStr1", "<b>news</b>", "1"}, nullptr,
       "return String(document.getElementById('SearchStr1').disabled);", "true"},
      {"CV_GetTextField", {"SearchStr1"}, "<b>news</b>", nullptr, nullptr},
      {"CV_SetTextField", {"SearchStr1", "again", "0"}, nullptr,
       "return String(document.getElementById('SearchStr1').disabled);", "false"},
      {"CV_GetTextFieldValue", {"SearchStr1"}, "again", nullptr, nullptr},
      {"CV_SetColor", {"#12AB34"}, nullptr, nullptr, nullptr},
      {"CV_GetColor", {}, "#12ab34", nullptr, nullptr},
      {"CV_IsColorPickerShown", {}, "false", nullptr, nullptr},
      {"CV_ChangeDialogStatus", {"SearchDIV", "1"}, nullptr, nullptr, nullptr},
      {"CVGUIMaster_ShowDlg", {"SearchDIV", "show", "placed"}, nullptr,
       "const d = document.getElementById('SearchDIV').getBoundingClientRect(); return d.left + ' ' + d.top + ' ' + "
       "document.getElementById('DisableLayer').style.display;",
       "300 100 block"},
      {"CVGUIMaster_ShowDlg", {"SearchDIV", "toggle", "placed"}, nullptr,
       "return document.getElementById('SearchDIV').style.display + ' ' + "
       "document.getElementById('DisableLayer').style.display;",
       "none none"},
      {"CVGUIMaster_ShowDlg", {"IDArchiveDIV", "show"}, nullptr,
       // The panel slides in; a busy machine may need longer than the transition's nominal time.
       "return new Promise((r) => { const d = document.getElementById('IDArchiveDIV'); const t0 = Date.now();"
       "(function poll() { const l = d.getBoundingClientRect().left.toFixed(0);"
       "if (l === '300' || Date.now() - t0 > 8000) r(l); else setTimeout(poll, 50); })(); });",
       "300"},
      {"CVGUIMaster_ShowDlg", {"IDArchiveDIV", "forcehide"}, nullptr,
       "return document.getElementById('IDArchiveDIV').style.display;", "none"},
      {"CV_ShowNewsUpdatingWindow", {"true"}, nullptr,
       "return document.getElementById('UpdatingNewsDIV').style.display + ' ' + "
       "document.getElementById('DisableLayer').style.display;",
       "table none"},
      {"CVGUIMaster_ShowDlg", {"AutoPurgeDiv", "show", "true"}, nullptr,
       "return document.getElementById('AutoPurgeDiv').style.display + ' ' + "
       "document.getElementById('DisableLayer').style.display;",
       "table block"},
      {"CVGUIMaster_ShowDlg", {"AutoPurgeDiv", "hide", "true"}, nullptr,
       "return document.getElementById('DisableLayer').style.display;", "none"},
      {"CV_AddNewsUpdatingRow", {"<b>Daily</b> 3 articles"}, nullptr, nullptr, nullptr},
      {"CV_AddNewsUpdatingRow", {"Weekly"}, nullptr,
       "const t = document.getElementById('UpdatingNewsRows'); return t.rows.length + ' ' + t.rows[0].textContent;",
       "2 Daily 3 articles"},
      {"CV_AddNewsUpdatingRow", {"Monthly", "<i>Yearly</i>"}, nullptr,
       "const t = document.getElementById('UpdatingNewsRows'); return t.rows.length + ' ' + t.rows[2].textContent + "
       "' ' + t.rows[3].textContent;",
       "4 Monthly Yearly"},
      {"CV_NewsUpdatingRemoveData", {}, nullptr, "return String(document.getElementById('UpdatingNewsRows').rows.length);", "0"},
      {"CV_ShowNewsUpdatingWindow", {"false"}, nullptr,
       "return new Promise((r) => setTimeout(() => r(document.getElementById('UpdatingNewsDIV').style.display), 700));",
       "none"},
      {"CV_AddScriptManagementRow", {"Daily News"}, nullptr, nullptr, nullptr},
      {"CV_AddScriptManagementRow", {"Weekly News"}, nullptr, nullptr, nullptr},
      {"CV_ScriptManagementGetSelection", {}, "-1", nullptr, nullptr},
      {"CV_ScriptManagementSetRow", {"1", "Weekly News DISABLED"}, nullptr,
       "document.getElementById('ManageScriptsRows').rows[1].cells[0].click();"
       "return document.getElementById('ManageScriptsDisable').textContent;",
       "Enable"},
      {"CV_ScriptManagementGetSelection", {}, "1", nullptr, nullptr},
      {"CV_ScriptManagementSetRow", {"1", "Weekly News"}, nullptr,
       "return document.getElementById('ManageScriptsDisable').textContent;", "Disable"},
      {"CV_ScriptManagementRemoveData", {}, nullptr, "return String(document.getElementById('ManageScriptsRows').rows.length);", "0"},
      {"CV_ScriptManagementGetSelection", {}, "-1", nullptr, nullptr},
      {"CV_Archive_AddOptionData", {"9", "0", "4", "10", "11", "30"}, nullptr,
       "const t = (id) => { const s = document.getElementById(id); return s.options[s.selectedIndex].text; };"
       "return [t('ArchiveFromYear'), t('ArchiveFromMonth'), t('ArchiveFromDate'), t('ArchiveToYear'), "
       "t('ArchiveToMonth'), t('ArchiveToDate')].join(' ');",
       "2005 January 5 2006 December 31"},
      {"CV_Archive_AddSourceData", {"All"}, nullptr, nullptr, nullptr},
      {"CV_Archive_AddSourceData", {"Daily News"}, nullptr,
       "return String(document.getElementById('ArchiveSourceDiv').length);", "2"},
      {"CV_Archive_ResetFields", {}, nullptr,
       "return ['ArchiveFromYear', 'ArchiveToDate', 'ArchiveSourceDiv'].map((id) => document.getElementById(id).length).join(' ');",
       "0 0 0"},
      {"CV_Purge_AddOptionData", {"0", "1", "0", "0", "1", "1"}, nullptr,
       "const s = document.getElementById('PurgeToMonth'); return s.options[s.selectedIndex].text;", "February"},
      {"CV_Purge_AddSourceData", {"All"}, nullptr, "return String(document.getElementById('PurgeSourceDiv').length);", "1"},
      {"CV_Purge_ResetFields", {}, nullptr, "return String(document.getElementById('PurgeSourceDiv').length);", "0"},
      {"CV_AddHeaderText", {"3/17"}, nullptr, "return document.getElementById('HeaderText').textContent;", "3/17"},
      {"CV_ShowMessageBox", {"Corvane Palm", "PalmOS device support is <i>not</i> available", "stop", ""}, nullptr,
       "return [document.getElementById('MsgBox').style.display, document.getElementById('MsgBoxHeading').textContent,"
       " document.getElementById('MsgBoxText').textContent, document.getElementById('MsgBoxIcon').className,"
       " document.getElementById('MsgBoxYes').style.display].join('|');",
       "block|Corvane Palm|PalmOS device support is not available|msgicon stop|none"},
      {"CV_ShowMessageBox", {"Question", "Go on?", "quest", "yesno"}, nullptr,
       "return document.getElementById('MsgBoxYes').style.display + '|' + document.getElementById('MsgBoxOK').style.display;",
       "|none"},
      {"CV_ShowMessageBox", {"Note", "Plain", "", ""}, nullptr,
       "return document.getElementById('MsgBoxIcon').className;", "msgicon info"},
      {"SetSubjectListWidth", {"260"}, nullptr, nullptr, nullptr},
      {"GetSubjectListWidth", {}, "260", nullptr, nullptr},
      {"SetSubjectListWidth", {"200"}, nullptr, nullptr, nullptr},
      {"BV3GUIMaster_AddCatItem", {"0", "Author"}, nullptr, nullptr, nullptr},
      {"BV3GUIMaster_AddCatItem", {"6", "Year"}, nullptr,
       "return Array.from(document.getElementById('CatTabTbl').rows[0].cells).map((c) => c.id + ':' + c.textContent).join(' ');",
       "0:Author 6:Year"},
      {"Bv3GUIMaster_ShowCatTab", {"show"}, nullptr, "return document.getElementById('CatTabDiv').style.display;", "flex"},
      {"Bv3GUIMaster_ShowCatTab", {"forcehide"}, nullptr, "return document.getElementById('CatTabDiv').style.display;", "none"},
      {"BV3GUIMaster_EnableToolbarComponent", {"302", "e"}, nullptr,
       "return [document.getElementById('FlashMenuToolbar').GetVariable('enableBtn'),"
       " document.querySelector('a.tb[data-cmd=\"304\"]').classList.contains('disabled')].join(' ');",
       "302:e false"},
      {"BV3GUIMaster_EnableToolbarComponent", {"298", "d"}, nullptr,
       "return String(document.querySelector('a.tb[data-cmd=\"300\"]').classList.contains('disabled'));", "true"},
      {"BV3GUIMaster_EnableToolbarComponent", {"298", "e"}, nullptr, nullptr, nullptr},
      {"BV3GUIMaster_EnableMenuComponent", {"1", "e"}, nullptr,
       "return String(document.querySelector('a[data-menu=\"1\"]').classList.contains('disabled'));", "false"},
      {"BV3GUIMaster_AnimateMenu", {"true"}, nullptr,
       "const t = document.getElementById('FlashMenuToolbar');"
       "return t.GetVariable('bAnimateMenu') + ' ' + t.classList.contains('animate');",
       "1 true"},
      {"_setColor", {"r"}, nullptr, "return document.getElementById('FlashCloseRestore').GetVariable('varCtrl');", "0r"},
      {"_setColor", {"b"}, nullptr, "return document.querySelector('#FlashCloseRestore .indicator').className;", "indicator b"},
      {"CV_SetDlgProgress", {"AutoPurge_Progress", "10:5"}, nullptr,
       "const p = document.getElementById('AutoPurge_Progress');"
       "return p.GetVariable('pos') + ' ' + p.querySelector('.bar').style.width;",
       "10:5 50%"},
      {"fnMakeCatQFRed", {"red"}, nullptr,
       "return getComputedStyle(document.getElementById('CatQuickFindEdit')).backgroundColor;", "rgb(255, 208, 216)"},
      {"fnMakeCatQFRed", {"normal"}, nullptr,
       "return getComputedStyle(document.getElementById('CatQuickFindEdit')).backgroundColor;", "rgb(255, 255, 255)"},
      {"fnTTSetToolTip", {now}, nullptr,
       "return String(document.querySelector('a.tb[data-cmd=\"309\"]').dataset.tip.includes('1 days, 1 hours'));", "true"},
      {"fnTTSetToolTip", {"0"}, nullptr,
       "return String(document.querySelector('a.tb[data-cmd=\"309\"]').dataset.tip.includes('1 days, 1 hours'));", "true"},
      {"fnTTSetFTPToolTip", {now, "17"}, nullptr,
       "return String(document.querySelector('a.tb[data-cmd=\"310\"]').dataset.tip.includes('17 articles'));", "true"},
      {"CV_ShowNotice", {"3 new news added", "5"}, nullptr,
       "const n = document.getElementById('PageNotice'); return getComputedStyle(n).display + ' ' + n.textContent;",
       "block 3 new news added"},
      {"CV_MakeFullScreen", {"true"}, nullptr,
       "return getComputedStyle(document.getElementById('TopBar')).display + ' ' + getComputedStyle(document.body).paddingLeft;",
       "none 0px"},
      {"CV_MakeFullScreen", {"false"}, nullptr,
       "return getComputedStyle(document.getElementById('TopBar')).height + ' ' + getComputedStyle(document.body).paddingLeft;",
       "90px 12px"},
      {"CV_SetFocusOnQF", {"a"}, nullptr, "return document.activeElement.id;", "QuickFindEdit"},
      {"CV_ResetFocusOnQF", {}, nullptr, "return document.activeElement.tagName;", "BODY"},
      {"SelectAndColor", {}, nullptr, nullptr, nullptr},
      {"CVGUIMaster_LoadPageFrame", {"<p>An article</p>"}, nullptr,
       "return document.getElementById('Bv3PageFrame').srcdoc;", "<p>An article</p>"},
  };
  for (const Row& row : rows) {
    // The marker tells "no string came back" apart from "an empty string came back". A row whose
    // result is nullptr expects the marker to survive the call.
    std::string result = "(none)";
    EXPECT_TRUE(ctrl_->CallPageFunction(row.function, result, row.args)) << row.function;
    EXPECT_EQ(result, row.result != nullptr ? row.result : "(none)") << row.function;
    if (row.check != nullptr) {
      // A check may return a promise, in which case Page gives the text it resolves to. The rows
      // for sliding panels use this to look again after the animation has had time to finish.
      EXPECT_EQ(Page(row.check), row.expect) << row.function;
    }
  }
}

TEST_F(PageHostGui, CallsThatFailAreFalseAndKeepTheResult) {
  // The body ends with return true, so isTrue also shows that the definitions ran to their end.
  // Without that check, a failure in the setup would look just like the failures this test
  // expects.
  ASSERT_TRUE(host_->RunFunction("window.cvTestThrow = () => { throw new Error('boom'); };"
                                 "window.cvTestNumber = () => 42; return true;",
                                 {}, false)
                  .isTrue);
  std::string result = "kept";
  // A function that throws makes the call false, and the string keeps its earlier content.
  EXPECT_FALSE(ctrl_->CallPageFunction("cvTestThrow", result, {}));
  EXPECT_EQ(result, "kept");
  // The call itself succeeds here, but 42 is not a string, so there is nothing to store and the
  // result stays as it was. A caller can't tell from the return value alone that a text came back.
  EXPECT_TRUE(ctrl_->CallPageFunction("cvTestNumber", result, {}));
  EXPECT_EQ(result, "kept");
  EXPECT_FALSE(ctrl_->CallPageFunction("cvNoSuchFunction", result, {}));
  // Texts travel as data: quotes and script-like text arrive unchanged and run nothing.
  const std::string tricky = "'); document.title = 'x'; ('\" \\ </script> \xC3\xA9";
  // The text is set through one call and read through another, so it crosses the boundary in both
  // directions. It contains both kinds of quotes, a backslash, a closing script tag and a two-byte
  // UTF-8 character, each of which would be damaged by careless quoting.
  EXPECT_TRUE(ctrl_->CallPageFunction("CV_SetTextField", result, {"SearchStr2", tricky, "0"}));
  EXPECT_TRUE(ctrl_->CallPageFunction("CV_GetTextField", result, {"SearchStr2"}));
  EXPECT_EQ(result, tricky);
  // Had the text been run as script, the title would now be x.
  EXPECT_EQ(Page("return document.title;"), "Corvane");
}

// Calls posted without waiting run in the order made and before any later call that waits; texts
// still travel as data, and a missing or failing function costs nothing.
TEST_F(PageHostGui, PostedCallsRunInOrderBeforeALaterCall) {
  ASSERT_TRUE(host_->RunFunction("window.cvTestLog = []; window.cvTestAdd = (t) => { cvTestLog.push(t); };"
                                 "window.cvTestThrow = () => { throw new Error('boom'); }; return true;",
                                 {}, false)
                  .isTrue);
  const std::string tricky = "'); document.title = 'x'; ('\" \\ </script>";
  // None of these calls waits for the page. The label must end at "200 of 200", which shows that
  // the last post was handled last and had run by the time the waiting call below was answered.
  for (int i = 1; i <= 200; ++i)
    ctrl_->PostPageFunction("CV_SetDlgProgress", {"AutoPurge_Progress", "200:" + std::to_string(i)});
  // The missing and the throwing function stand between the progress calls and the two cvTestAdd
  // calls on purpose: neither may stop those that follow it.
  ctrl_->PostPageFunction("cvNoSuchFunction", {});
  ctrl_->PostPageFunction("cvTestThrow", {});
  ctrl_->PostPageFunction("cvTestAdd", {tricky});
  ctrl_->PostPageFunction("cvTestAdd", {"second"});
  EXPECT_EQ(Page("return document.querySelector('#AutoPurge_Progress .label').textContent;"), "200 of 200");
  // Both entries are present and in the order they were posted, with the first text unchanged.
  EXPECT_EQ(Page("return cvTestLog.join('|');"), tricky + "|second");
  EXPECT_EQ(Page("return document.title;"), "Corvane");
}

// A page function that does not answer in time fails rather than holding the program; the page
// answers the next call once it is free again.
TEST_F(PageHostGui, ACallThePageDoesNotAnswerInTimeFails) {
  // The loop keeps the page's only script thread busy for 1500 ms, so the page can answer nothing
  // else during that time.
  ASSERT_TRUE(host_->RunFunction("window.cvTestBusy = () => {"
                                 "  const until = Date.now() + 1500; while (Date.now() < until) {} return 'late'; };"
                                 "return true;",
                                 {}, false)
                  .isTrue);
  // With a limit of 300 ms against 1500 ms of work, the call gives up about 1200 ms before the
  // answer exists.
  host_->SetCallTimeout(300);
  std::string result = "kept";
  const BOOL answered = ctrl_->CallPageFunction("cvTestBusy", result, {});
  // Restored before the checks, because the next call has to sit out the rest of the busy loop
  // first. 10000 ms leaves ample room for the remaining 1200 or so.
  host_->SetCallTimeout(10000);
  EXPECT_FALSE(answered);
  EXPECT_EQ(result, "kept") << "the late answer is not taken";
  // The string is still "kept" at this point, so any other content afterwards must come from this
  // later call.
  EXPECT_TRUE(ctrl_->CallPageFunction("GetSubjectListWidth", result, {}));
  EXPECT_NE(result, "kept");
}

TEST_F(PageHostGui, ShowElementAndTheContentFrame) {
  // ShowElement works through the inline style: TRUE sets display to inline and FALSE sets it to
  // none. An id that the page does not have gives FALSE.
  EXPECT_TRUE(ctrl_->ShowElement("IDCellButtonAll", TRUE));
  EXPECT_EQ(Page("return document.getElementById('IDCellButtonAll').style.display;"), "inline");
  EXPECT_TRUE(ctrl_->ShowElement("IDCellButtonAll", FALSE));
  EXPECT_EQ(Page("return document.getElementById('IDCellButtonAll').style.display;"), "none");
  EXPECT_FALSE(ctrl_->ShowElement("NoSuchElement", TRUE));
  // Two elements share one id here, which the page itself never has. Only the first is hidden, so
  // the joined styles read "none,": none for the first and an empty style for the second.
  Page("for (const n of ['a', 'b']) { const d = document.createElement('div'); d.id = 'cvTwin'; d.className = n;"
       "  document.body.appendChild(d); } return '';");
  EXPECT_TRUE(ctrl_->ShowElement("cvTwin", FALSE));
  EXPECT_EQ(Page("return Array.from(document.querySelectorAll('[id=cvTwin]')).map((e) => e.style.display).join(',');"),
            "none,")
      << "only the first element with the id";
  // The twins are removed again because the page is shared, and they would stay in it for the
  // tests that follow.
  Page("document.querySelectorAll('[id=cvTwin]').forEach((e) => e.remove()); return '';");

  // Counting starts before the navigation, so the load event can't slip by unnoticed. The unknown
  // frame name must not cause a load either, which is why the count is expected to reach exactly
  // 1.
  CountFrameLoads();
  EXPECT_TRUE(ctrl_->NavigateFrame(kContentFrame, "res://CVNewUI.exe/About.htm"));
  EXPECT_FALSE(ctrl_->NavigateFrame("NoSuchFrame", "res://CVNewUI.exe/About.htm"));
  ASSERT_TRUE(WaitFor([] { return Page("return String(window.cvLoads);") == "1"; }));
  EXPECT_TRUE(Requested("res://CVNewUI.exe/About.htm"));
  // The frame's report reaches the window by another path than the load event counted in the page,
  // so it may come later and needs a wait of its own.
  ASSERT_TRUE(WaitFor([] {
    const auto loaded = frame_->Of(WM_PAGE_LOADED);
    return !loaded.empty() && loaded.back().text == "res://CVNewUI.exe/About.htm";
  })) << "a frame's document completing is reported too";
  PageDocument doc;
  EXPECT_FALSE(ctrl_->GetFrameDocument(kContentFrame, &doc)) << "the sandboxed frame's document is out of reach";

  // A file the view cannot show is not downloaded.
  test::WriteAll(articles_->Path() / "data.bin", std::string(64, '\x01'));
  int downloads = 0;
  // The plus sign turns the lambda into a plain function pointer, which G_CALLBACK can cast. The
  // handler is given the address of the local counter and is disconnected below, before the
  // counter is read.
  const gulong id = g_signal_connect(webkit_web_view_get_context(host_->View()), "download-started",
                                     G_CALLBACK(+[](WebKitWebContext*, WebKitDownload*, gpointer n) {
                                       ++*static_cast<int*>(n);
                                     }),
                                     &downloads);
  ASSERT_TRUE(ctrl_->NavigateFrame(kContentFrame, "res://articles/data.bin"));
  // The request shows that the file was really asked for. Only then does it mean something that no
  // download has begun once the page has come to rest.
  ASSERT_TRUE(WaitFor([] { return Requested("res://articles/data.bin"); }));
  Settle();
  g_signal_handler_disconnect(webkit_web_view_get_context(host_->View()), id);
  EXPECT_EQ(downloads, 0);
}

TEST_F(PageHostGui, ClickAndKeyUpReachTheirSinks) {
  CElementClickSink click;
  CElementKeyUpSink keyUp;
  // The first connection has to be in place for the second to test anything: connecting the same
  // sink again must replace it, not add to it.
  ASSERT_TRUE(click.Connect(host_, "IDButtonAll"));
  ASSERT_TRUE(click.Connect(host_, "IDButtonAll"));  // again: still one delivery per click
  click.SetOwner(frame_, TRUE);
  ASSERT_TRUE(keyUp.Connect(host_, "QuickFindEdit"));
  keyUp.SetOwner(frame_);
  CElementClickSink missing;
  EXPECT_FALSE(missing.Connect(host_, "NoSuchButton"));

  // The cell is shown first so that the page's own click handler has something to change. The
  // check below expects it to be hidden again, which proves that the sink did not take the click
  // away from the page.
  ctrl_->ShowElement("IDCellButtonAll", TRUE);
  frame_->received.clear();
  Page("document.getElementById('IDButtonAll').click(); return '';");
  // Waits for the first message and then for the page to come to rest, so that a second delivery
  // of the same click would have arrived before the messages are counted.
  ASSERT_TRUE(WaitFor([] { return !frame_->Of(WM_PAGE_CLICK).empty(); }));
  Settle();
  ASSERT_EQ(frame_->Of(WM_PAGE_CLICK).size(), 1u);
  // The message carries the address of the sink that was clicked, which is how a window with many
  // sinks tells them apart.
  EXPECT_EQ(frame_->Of(WM_PAGE_CLICK)[0].wParam, reinterpret_cast<WPARAM>(&click));
  EXPECT_EQ(Page("return document.getElementById('IDCellButtonAll').style.display + ' ' + "
                 "document.getElementById('IDCellButtonNormalEdge').style.display;"),
            "none inline")
      << "the page's own handler swapped the cells";

  // Both events are fired in one script, and by its end the field is empty. The first message can
  // say "wor" only if the text was taken when the event fired. Reading the field when the message
  // is handled would give an empty text twice.
  Page("const e = document.getElementById('QuickFindEdit'); e.value = 'wor';"
       "e.dispatchEvent(new KeyboardEvent('keyup')); e.value = '';"
       "e.dispatchEvent(new KeyboardEvent('keyup')); return '';");
  ASSERT_TRUE(WaitFor([] { return frame_->Of(WM_PAGE_KEYUP).size() == 2; }));
  EXPECT_EQ(frame_->Of(WM_PAGE_KEYUP)[0].text, "wor");
  EXPECT_EQ(frame_->Of(WM_PAGE_KEYUP)[1].text, "");
  EXPECT_EQ(frame_->Of(WM_PAGE_KEYUP)[0].wParam, reinterpret_cast<WPARAM>(&keyUp));

  // The messages are cleared after disconnecting, so anything that shows up afterwards must come
  // from the new click. Nothing is expected, so the test waits for the page to settle and not for
  // a message.
  click.Disconnect();
  frame_->received.clear();
  Page("document.getElementById('IDButtonAll').click(); return '';");
  Settle();
  EXPECT_TRUE(frame_->Of(WM_PAGE_CLICK).empty());
}

// Sinks connected together (one exchange with the page) come out as Connect leaves them one by one:
// a missing element leaves its sink unconnected, the others deliver, an earlier connection is
// replaced, and an id the batch cannot carry still gets its answer.
TEST_F(PageHostGui, SinksConnectedTogetherAreConnectedAsOneByOne) {
  CElementClickSink click;
  CElementClickSink missing;
  CElementKeyUpSink keyUp;
  CElementClickSink spaced;
  ASSERT_TRUE(click.Connect(host_, "IDSearch"));  // replaced below
  // The list mixes click and key sinks and has a missing element in the middle, so the sink after
  // the gap shows that one failure does not end the exchange.
  CElementEventSink::ConnectEach(host_, {{&click, "IDButtonAll"}, {&missing, "NoSuchButton"}, {&keyUp, "QuickFindEdit"}});
  EXPECT_TRUE(click.IsConnected());
  // The sink was connected to IDSearch just before, so its element id must have moved on to the
  // new one.
  EXPECT_EQ(click.ElementId(), "IDButtonAll");
  EXPECT_FALSE(missing.IsConnected());
  EXPECT_TRUE(keyUp.IsConnected());
  // One id contains a space and the other is empty. Neither names an element, and both sinks must
  // come out unconnected, like the one with an unknown name.
  CElementEventSink::ConnectEach(host_, {{&spaced, "IDButton All"}, {&missing, ""}});
  EXPECT_FALSE(spaced.IsConnected());
  EXPECT_FALSE(missing.IsConnected());
  click.SetOwner(frame_, TRUE);
  keyUp.SetOwner(frame_);

  ctrl_->ShowElement("IDCellButtonAll", TRUE);
  frame_->received.clear();
  // IDSearch is clicked before IDButtonAll, so a leftover of the replaced connection would deliver
  // first and make two click messages. The field is emptied at the end, after its text has gone
  // out with the event.
  Page("document.getElementById('IDSearch').click(); document.getElementById('IDButtonAll').click();"
       "const e = document.getElementById('QuickFindEdit'); e.value = 'ab';"
       "e.dispatchEvent(new KeyboardEvent('keyup')); e.value = ''; return '';");
  // Click and key messages are waited for together, as the test counts both kinds afterwards.
  ASSERT_TRUE(WaitFor([] { return !frame_->Of(WM_PAGE_CLICK).empty() && !frame_->Of(WM_PAGE_KEYUP).empty(); }));
  Settle();
  ASSERT_EQ(frame_->Of(WM_PAGE_CLICK).size(), 1u) << "the replaced connection to IDSearch is gone";
  EXPECT_EQ(frame_->Of(WM_PAGE_CLICK)[0].wParam, reinterpret_cast<WPARAM>(&click));
  ASSERT_EQ(frame_->Of(WM_PAGE_KEYUP).size(), 1u);
  EXPECT_EQ(frame_->Of(WM_PAGE_KEYUP)[0].text, "ab");

  // Both are disconnected while the page lives on, and the following click must find nobody
  // listening.
  click.Disconnect();
  keyUp.Disconnect();
  frame_->received.clear();
  Page("document.getElementById('IDButtonAll').click(); return '';");
  Settle();
  EXPECT_TRUE(frame_->Of(WM_PAGE_CLICK).empty());
}

// A page event that fires while the program waits for a page function is held until the call
// has returned, so the program never handles it in the middle of its own call.
TEST_F(PageHostGui, EventsDuringACallArriveAfterIt) {
  CElementKeyUpSink keyUp;
  ASSERT_TRUE(keyUp.Connect(host_, "CatQuickFindEdit"));
  keyUp.SetOwner(frame_);
  // The page function fires the event first and then stays busy for 200 ms. This gives the event
  // time to reach the program while the program is still waiting for the function's answer.
  ASSERT_TRUE(host_->RunFunction(
                       "window.cvTestKeyUpThenWait = () => {"
                       "  const e = document.getElementById('CatQuickFindEdit'); e.value = 'x';"
                       "  e.dispatchEvent(new KeyboardEvent('keyup'));"
                       "  const until = Date.now() + 200; while (Date.now() < until) {}"
                       "  return 'done'; };"
                       "return true;",
                       {}, false)
                  .isTrue);
  // Cleared right before the call, so an empty list after it speaks about this event only.
  frame_->received.clear();
  std::string result;
  EXPECT_TRUE(ctrl_->CallPageFunction("cvTestKeyUpThenWait", result, {}));
  EXPECT_EQ(result, "done");
  // Checked straight after the call returns and before the main loop is run again. The WaitFor
  // below runs the loop, and that is when the held event is delivered.
  EXPECT_TRUE(frame_->Of(WM_PAGE_KEYUP).empty()) << "not during the call";
  ASSERT_TRUE(WaitFor([] { return !frame_->Of(WM_PAGE_KEYUP).empty(); }));
  EXPECT_EQ(frame_->Of(WM_PAGE_KEYUP)[0].text, "x");
}

TEST_F(PageHostGui, ToolbarLinksArriveAsPageCommandsAndThePageStays) {
  const size_t loads = MainLoads();
  // Clearing the messages also sets the count of page loads back to 0, so the final check compares
  // MainLoads with 0. The number taken before serves only for the failure text.
  frame_->received.clear();
  // The link is clicked inside the page, so the command takes the full way a user's click takes:
  // the page's link, the navigation it causes and the message to the window. The number 300
  // arrives in wParam.
  Page("document.querySelector('a.tb[data-cmd=\"300\"]').click(); return '';");
  ASSERT_TRUE(WaitFor([] { return !frame_->Of(WM_PAGE_COMMAND).empty(); }));
  EXPECT_EQ(frame_->Of(WM_PAGE_COMMAND)[0].wParam, 300u);

  Page("document.querySelector('#FlashCloseRestore a.close').click(); return '';");
  ASSERT_TRUE(WaitFor([] { return frame_->Of(WM_PAGE_COMMAND).size() == 2; }));
  EXPECT_EQ(frame_->Of(WM_PAGE_COMMAND)[1].wParam, 7u);

  // A disabled button sends nothing.
  Page("document.querySelector('a.tb[data-cmd=\"305\"]').click(); return '';");
  Page("document.querySelector('a[data-menu=\"16\"]').click(); return '';");
  // Nothing is expected from the two disabled entries, so there is no message to wait for. The
  // page must come to rest before the unchanged count of 2 proves anything.
  Settle();
  EXPECT_EQ(frame_->Of(WM_PAGE_COMMAND).size(), 2u) << "disabled button and menu entry";

  Page("document.querySelector('a[data-menu=\"20\"]').click(); return '';");
  ASSERT_TRUE(WaitFor([] { return frame_->Of(WM_PAGE_COMMAND).size() == 3; }));
  EXPECT_EQ(frame_->Of(WM_PAGE_COMMAND)[2].wParam, 20u) << "a menu entry sends its command";
  // The links work by navigation, so the view would be at another address if one of them had been
  // followed instead of being turned into a command.
  EXPECT_STREQ(webkit_web_view_get_uri(host_->View()), kMainPageUrl);
  Settle();
  EXPECT_EQ(MainLoads(), 0u) << "the page did not reload (" << loads << " loads before)";
}

TEST_F(PageHostGui, HostileArticleAchievesNothing) {
  // This sink is connected so that the script in the document has something to hit. It posts
  // messages with the numbers 1 to 199, and without a live connection the absence of a click
  // message further down would prove nothing.
  CElementClickSink click;
  ASSERT_TRUE(click.Connect(host_, "HeaderDiv"));
  click.SetOwner(frame_, TRUE);
  // Puts a known text in the header, which the document tries to overwrite with its own.
  ctrl_->CallPageFunction1("CV_AddHeaderText", "3/17");
  frame_->received.clear();
  opened_->clear();

  ASSERT_TRUE(ctrl_->NavigateFrame(kContentFrame, "res://test/hostile.htm"));
  // Going to ran.htm is the last thing the script does, so this request shows that it got through
  // all its attempts. Without it, the checks below would also pass for a script that never
  // started.
  ASSERT_TRUE(WaitFor([] { return Requested("res://test/ran.htm"); })) << "the hostile script did run";
  Settle();
  std::string ran;
  // The loop keeps the last matching address. Its query lists the attempts that worked, separated
  // by commas: had the bridge and the call both been reachable, it would end in "bridge,call".
  // With no success the list is empty and the address ends at the question mark.
  for (const auto& u : *requests_)
    if (u.rfind("res://test/ran.htm", 0) == 0) ran = u;
  EXPECT_EQ(ran, "res://test/ran.htm?") << "every attempt failed";
  EXPECT_EQ(Page("return document.getElementById('HeaderText').textContent;"), "3/17");
  EXPECT_TRUE(frame_->Of(WM_PAGE_COMMAND).empty());
  EXPECT_TRUE(frame_->Of(WM_PAGE_CLICK).empty());
  // Top navigation and popups leave no entry in the query, so they are judged by whether their
  // documents were ever asked for.
  EXPECT_FALSE(Requested("res://test/top.htm"));
  EXPECT_FALSE(Requested("res://test/popup.htm"));
  EXPECT_STREQ(webkit_web_view_get_uri(host_->View()), kMainPageUrl);

  // An article from the articles folder comes with a policy that runs none of its scripts.
  CountFrameLoads();
  ASSERT_TRUE(ctrl_->NavigateFrame(kContentFrame, "res://articles/article.html"));
  // The article has to be fully loaded first. Otherwise the missing request from its script could
  // just mean that it had not got that far.
  ASSERT_TRUE(WaitFor([] { return Page("return String(window.cvLoads);") == "1"; }))
      << Page("return String(window.cvLoads);") << " " << requests_->back();
  Settle();
  EXPECT_TRUE(Requested("res://articles/article.html"));
  EXPECT_FALSE(Requested("res://test/ran.htm?article"));
}

// An article written into the content frame cannot send page commands (here: close the program)
// without the user clicking: not through a frame of its own, nor by a refresh.
TEST_F(PageHostGui, ArticleWrittenIntoTheFrameSendsNoCommands) {
  // Each text tries another way to make the view load the address that decodes to <100:7:0>, which
  // is command 7 when a user clicks it. They use nested frames, a complete document, object and
  // embed, and a timed refresh. One brings a policy of its own allowing all frames. Policies add
  // up and can only narrow each other, so that one must not loosen a rule already in force.
  const std::string articles[] = {
      R"(<p>a</p><iframe src="res://CVNewUI.exe/%3C100:7:0%3E"></iframe>)",
      R"(<p>a</p><iframe src="res://articles/%3C100:7:0%3E"></iframe><iframe src="about:blank"></iframe>)",
      R"(<!DOCTYPE html><html><body><iframe src="res://CVNewUI.exe/%3C100:7:0%3E"></iframe></body></html>)",
      R"(<meta http-equiv="Content-Security-Policy" content="frame-src *"><iframe src="res://CVNewUI.exe/%3C100:7:0%3E">)",
      R"(<p>a</p><object data="res://CVNewUI.exe/%3C100:7:0%3E"></object><embed src="res://CVNewUI.exe/%3C100:7:0%3E">)",
      R"(<meta http-equiv="refresh" content="0;url=res://CVNewUI.exe/%3C100:7:0%3E"><p>a</p>)",
  };
  for (const std::string& article : articles) {
    CountFrameLoads();
    frame_->received.clear();
    ASSERT_TRUE(ctrl_->CallPageFunction1("CVGUIMaster_LoadPageFrame", article));
    // Asks for more than 0 and not for exactly 1, since the article with the refresh may cause
    // more than one load of the frame.
    ASSERT_TRUE(WaitFor([] { return Page("return String(window.cvLoads > 0);") == "true"; })) << article;
    Settle();
    EXPECT_TRUE(frame_->Of(WM_PAGE_COMMAND).empty()) << article;
    // Comparing the end of srcdoc leaves room for text placed before the article while still
    // requiring the article itself to be complete and unchanged. An article that was cut or
    // emptied would otherwise pass the check above without being tested.
    EXPECT_EQ(Page("return String(document.getElementById('Bv3PageFrame').srcdoc.endsWith(cvText));", {{"cvText", article}}),
              "true")
        << "the whole text is written";
  }
}

TEST_F(PageHostGui, WebLinksLeaveForTheBrowser) {
  // Emptied first, so the address at index 0 is the one from this click.
  opened_->clear();
  // A real link is added and clicked, so the request goes through the same navigation decision as
  // a link in the page. The host name ends in .invalid, which is reserved and never resolves, so
  // nothing could be loaded even if the link were followed.
  Page("const a = document.createElement('a'); a.href = 'http://example.invalid/story'; document.body.appendChild(a);"
       "a.click(); a.remove(); return '';");
  ASSERT_TRUE(WaitFor([] { return !opened_->empty(); }));
  EXPECT_EQ((*opened_)[0], "http://example.invalid/story");
  EXPECT_STREQ(webkit_web_view_get_uri(host_->View()), kMainPageUrl);
}

TEST_F(PageHostGui, RightClickGivesOurContextMenuMessageWithScreenCoordinates) {
  // The shell's command -v fails when the tool is absent, and the test is then skipped, since only
  // a real pointer event gives the screen coordinates to check.
  if (std::system("command -v xdotool > /dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  gint x = 0;
  gint y = 0;
  // The click is aimed relative to the window's place on the screen: a window at 10, 20 is clicked
  // at 610, 420, and the message must name that same point. Coordinates relative to the view would
  // miss by the window's offset.
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  Settle();
  frame_->received.clear();
  const std::string command =
      "xdotool mousemove " + std::to_string(x + 600) + " " + std::to_string(y + 400) + " click 3";
  ASSERT_EQ(std::system(command.c_str()), 0);
  ASSERT_TRUE(WaitFor([] { return !frame_->Of(WM_PAGE_CONTEXT_MENU).empty(); }));
  const auto m = frame_->Of(WM_PAGE_CONTEXT_MENU)[0];
  // Two pixels either way are allowed.
  EXPECT_NEAR(m.x, x + 600, 2);
  EXPECT_NEAR(m.y, y + 400, 2);
}

// The view's picture shows the page as the page lays it out: the list header in the accent colour
// where the page puts it, the window's background around the panes. A fresh page of its own, so
// that nothing another test left open covers the points looked at.
TEST_F(PageHostGui, ThePicturedPageShowsItsPanesWhereThePagePutsThem) {
  OwnPage page(articles_->Path());
  ASSERT_TRUE(page.Created());
  ASSERT_TRUE(WaitFor([&] { return page.Loads() > 0; }));
  // A finished load does not mean that the layout has stopped moving. The positions read below and
  // the picture taken later must show the same state.
  ASSERT_TRUE(test::WaitPageStill(page.Host()));
  // x|y|colour of a point inside the list header (left of its text), then of a point of the window's margin.
  const auto layout = page.Host().RunFunction(
      "const h = document.getElementById('HeaderDiv').getBoundingClientRect();"
      "const header = getComputedStyle(document.getElementById('HeaderTable')).backgroundColor;"
      "const mx = 3, my = window.innerHeight - 3;"
      "const margin = document.elementFromPoint(mx, my) === document.body ? getComputedStyle(document.body).backgroundColor"
      "                                                                   : 'covered';"
      "return [Math.round(h.left + 4), Math.round(h.top + h.height / 2), header, mx, my, margin].join('|');",
      {}, false);
  // Both flags are needed: the script must have run, and it must have given back a string that can
  // be split.
  ASSERT_TRUE(layout.ok && layout.isString) << layout.text;
  std::vector<std::string> f;
  // Splits at each bar and keeps empty fields. On the last field bar is npos, and the huge length
  // that results is cut to the end of the text by substr. "3|597" gives "3" first, then continues
  // at index 2 and gives "597".
  for (size_t from = 0;;) {
    const size_t bar = layout.text.find('|', from);
    f.push_back(layout.text.substr(from, bar - from));
    if (bar == std::string::npos) break;
    from = bar + 1;
  }
  ASSERT_EQ(f.size(), 6u) << layout.text;
  ASSERT_NE(f[5], "covered") << "the window's margin is bare";

  cairo_surface_t* surface = nullptr;
  // The snapshot is made asynchronously. The callback stores the surface, and the WaitFor below
  // runs the main loop until that has happened. If the snapshot fails, the pointer stays null and
  // the wait ends in a failed assertion.
  webkit_web_view_get_snapshot(
      page.Host().View(), WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer out) {
        *static_cast<cairo_surface_t**>(out) = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), res, nullptr);
      },
      &surface);
  ASSERT_TRUE(WaitFor([&] { return surface != nullptr; }));
  GtkAllocation size;
  gtk_widget_get_allocation(GTK_WIDGET(page.Host().View()), &size);
  // The pixbuf holds its own copy of the pixels, so the surface can be released at once.
  GdkPixbuf* picture =
      gdk_pixbuf_get_from_surface(surface, 0, 0, cairo_image_surface_get_width(surface), cairo_image_surface_get_height(surface));
  cairo_surface_destroy(surface);
  ASSERT_NE(picture, nullptr);
  // The picture must be as large as the view, because the coordinates from the page are used as
  // pixel positions in it without any scaling.
  EXPECT_EQ(gdk_pixbuf_get_width(picture), size.width);
  EXPECT_EQ(gdk_pixbuf_get_height(picture), size.height);
  EXPECT_FALSE(test::SaveScreenshot(picture, "shell-page").empty());

  // "rgb(r, g, b)" as 0xRRGGBB.
  const auto colour = [](const std::string& css) {
    // For example, "rgb(255, 208, 216)" becomes 0xFFD0D8. A colour with transparency is written
    // "rgba(...)" by the page and does not match the pattern, so it is reported here instead of
    // being compared wrongly.
    unsigned r = 0, g = 0, b = 0;
    EXPECT_EQ(std::sscanf(css.c_str(), "rgb(%u, %u, %u)", &r, &g, &b), 3) << css;
    return r << 16 | g << 8 | b;
  };
  // The page itself supplies both the position and the expected colour. The test therefore holds
  // when the layout or the colours are changed, as long as the picture agrees with them.
  EXPECT_EQ(test::PixelAt(picture, std::stoi(f[0]), std::stoi(f[1])), colour(f[2])) << "the list header";
  EXPECT_EQ(test::PixelAt(picture, std::stoi(f[3]), std::stoi(f[4])), colour(f[5])) << "the window's margin";
  // If both colours were the same, a picture filled with that single colour would pass the two
  // checks above.
  EXPECT_NE(colour(f[2]), colour(f[5]));
  g_object_unref(picture);
}

TEST_F(PageHostGui, FindDialogIsAFindBarThatSearchesThePage) {
  ctrl_->ShowFindDialog();
  // The list belongs to the caller and is freed, while the widgets in it still belong to the
  // container. The find bar is expected to be the first child of the host's widget.
  GList* children = gtk_container_get_children(GTK_CONTAINER(host_->Widget()));
  ASSERT_NE(children, nullptr);
  GtkSearchBar* bar = GTK_SEARCH_BAR(children->data);
  g_list_free(children);
  EXPECT_TRUE(gtk_search_bar_get_search_mode(bar));
  // The entry is reached through the window's focus, which checks at the same time that the user
  // could start typing without clicking.
  GtkWidget* entry = gtk_window_get_focus(GTK_WINDOW(window_));
  ASSERT_TRUE(entry != nullptr && GTK_IS_SEARCH_ENTRY(entry)) << "the find bar has the focus";

  guint matches = 0;
  // Connected before the text is entered, so the first result can't be missed. The search runs in
  // the web process and answers later, through the main loop.
  const gulong id = g_signal_connect(webkit_web_view_get_find_controller(host_->View()), "found-text",
                                     G_CALLBACK(+[](WebKitFindController*, guint count, gpointer out) {
                                       *static_cast<guint*>(out) = count;
                                     }),
                                     &matches);
  gtk_entry_set_text(GTK_ENTRY(entry), "News Stand");
  EXPECT_TRUE(WaitFor([&] { return matches > 0; }));
  g_signal_handler_disconnect(webkit_web_view_get_find_controller(host_->View()), id);
  // This is the signal a search entry emits when Escape is pressed, so the bar must close as it
  // would for the user.
  g_signal_emit_by_name(entry, "stop-search");
  EXPECT_FALSE(gtk_search_bar_get_search_mode(bar));
}

// The web process is killed and the page comes back by itself; on a page of its own, since after
// this the page is no longer reloaded for a while.
TEST_F(PageHostGui, TheWebProcessDyingIsRecovered) {
  OwnPage page(articles_->Path());
  ASSERT_TRUE(page.Created());
  ASSERT_TRUE(WaitFor([&] { return page.Loads() > 0; }));
  // The count is compared with its own earlier value, as this page's messages are not cleared in
  // between.
  const size_t loads = page.Loads();
  webkit_web_view_terminate_web_process(page.Host().View());
  ASSERT_TRUE(WaitFor([&] { return page.Loads() > loads; }));
  std::string result;
  // A new load report alone does not show that the page can be used. The call shows that its
  // functions are defined again and that the host talks to the new process.
  EXPECT_TRUE(page.Ctrl().CallPageFunction("GetSubjectListWidth", result, {}));
  EXPECT_FALSE(result.empty());
  CElementClickSink click;
  EXPECT_TRUE(click.Connect(&page.Host(), "IDSearch")) << "the bridge is back too";
  click.Disconnect();

  // A page that keeps bringing its process down is not reloaded for ever.
  for (int i = 0; i < 2; ++i) {  // with the one above: the most that are reloaded in a minute
    // The count is taken anew in each round, so each wait is for the reload caused by this round's
    // kill. Starting the next kill earlier could hit a page that is still loading.
    const size_t before = page.Loads();
    webkit_web_view_terminate_web_process(page.Host().View());
    ASSERT_TRUE(WaitFor([&] { return page.Loads() > before; }));
  }
  // Connected after the host's own handler, this one runs once the host has decided.
  const size_t before = page.Loads();
  bool ended = false;
  const gulong watch = g_signal_connect(
      page.Host().View(), "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer e) { *static_cast<bool*>(e) = true; }),
      &ended);
  // This is the fourth kill in quick succession. The three before it were each followed by a
  // reload, which is the most allowed within a minute, so this one must be left alone.
  webkit_web_view_terminate_web_process(page.Host().View());
  ASSERT_TRUE(WaitFor([&] { return ended; }));
  g_signal_handler_disconnect(page.Host().View(), watch);
  EXPECT_FALSE(webkit_web_view_is_loading(page.Host().View())) << "no reload was started";
  EXPECT_EQ(page.Loads(), before);

  // The suite's own page never noticed.
  EXPECT_TRUE(ctrl_->CallPageFunction("GetSubjectListWidth", result, {}));
}

// A load started early is reported to the owner once, after the owner's own navigation to it, and
// is not loaded twice; an early load of another document is never reported at all.
TEST_F(PageHostGui, AnEarlyLoadIsTakenOverByTheFirstNavigation) {
  // A case is described by the document loaded early and by whether that load is finished when the
  // owner arrives. The checks in the loop are the same for all cases, since the owner should not
  // be able to notice any difference.
  struct Case {
    const char* name;
    std::string early;
    bool waitForEarly;  // the early load has completed before the owner navigates
  };
  const Case cases[] = {{"completed first", kMainPageUrl, true},
                        {"still loading", kMainPageUrl, false},
                        {"another document", "res://test/ran.htm", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The counter is shared between the test and the host's resource function, which keeps its own
    // copy of the pointer. It is counted where resources are served, so a second load of the page
    // shows up even if it were never reported.
    auto pages = std::make_shared<int>(0);
    WebKitPageHost host([pages](const std::string& url) -> std::optional<pagehost::PageResource> {
      if (url == kMainPageUrl) ++*pages;
      if (url.rfind("res://test/", 0) == 0) return pagehost::PageResource{"text/html", "<!DOCTYPE html><p>x</p>", {}};
      return LoadPageResource(url, articles_->Path());
    });
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(window), host.Widget());
    gtk_widget_show_all(window);
    // No control exists yet, so at this point there is nobody to whom the load could be reported.
    // The host has to remember it until the owner navigates.
    host.LoadEarly(c.early);
    if (c.waitForEarly) {
      // A view that has not begun to load is also not loading, so the progress of 1.0 is required
      // as well. Only both together mean that the early load is complete.
      ASSERT_TRUE(WaitFor([&] { return webkit_web_view_get_estimated_load_progress(host.View()) == 1.0 &&
                                       !webkit_web_view_is_loading(host.View()); }));
    }
    // Declared after the host, so at the end of each round the control goes first, then the frame,
    // and the host last.
    RecordingFrame frame;
    CMyHtmlCtrl ctrl;
    ASSERT_TRUE(ctrl.Create(&host, &frame));
    host.Navigate(kMainPageUrl);
    // Even when the early load finished long ago, the report must not come from inside Navigate.
    // An owner can therefore finish its own setup after the call before it has to handle the
    // message.
    EXPECT_TRUE(frame.Of(WM_PAGE_LOADED).empty()) << "nothing is reported before the main loop runs";
    ASSERT_TRUE(WaitFor([&] { return MainPageLoads(frame) > 0; }));
    ASSERT_TRUE(test::WaitPageStill(host));
    // Checked after the page has come to rest, so a second report would have arrived by now.
    EXPECT_EQ(MainPageLoads(frame), 1u);
    // One request covers the early load and the owner's navigation together. In the third case the
    // early load was for another document, so the single request comes from the navigation.
    EXPECT_EQ(*pages, 1) << "the page is loaded once";
    for (const auto& m : frame.Of(WM_PAGE_LOADED)) EXPECT_EQ(m.text.find("ran.htm"), std::string::npos);
    std::string result;
    EXPECT_TRUE(ctrl.CallPageFunction("GetSubjectListWidth", result, {})) << "the page answers";
    gtk_widget_destroy(window);
  }
}

// ---- the program ---------------------------------------------------------------------------

TEST(CVNewUIProgram, StartsShowsThePageAndASecondStartHandsOver) {
  test::TempRoots roots;
  test::TempDir runtime;
  // Both starts inherit this directory through the environment, so they share it with each other
  // and not with a session the user may be running.
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  if (bin == nullptr) GTEST_SKIP() << "run through ctest, which says where the program is";
  const std::string program = (fs::path(bin) / "CVNewUI").string();

  gchar* argv[] = {const_cast<gchar*>(program.c_str()), nullptr};
  GPid pid = 0;
  int err = -1;
  GError* error = nullptr;
  // DO_NOT_REAP_CHILD leaves the ended process to this test, and the waitpid at the end depends on
  // it. Only stderr is connected to a pipe, because the program's log lines are read from there.
  ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                       nullptr, nullptr, &err, &error))
      << (error != nullptr ? error->message : "");
  test::PipeReader log(err);
  // This line is taken as the sign that the window, the page and its connections are ready. The
  // second start must not come earlier, or it might find no running instance to hand over to.
  EXPECT_TRUE(log.WaitFor("FRAME sinks 25/25 click 2/2 keyup")) << log.All();

  gchar* second[] = {const_cast<gchar*>(program.c_str()), const_cast<gchar*>("\\min"), nullptr};
  gint status = -1;
  // The call blocks until the second process has ended, so getting past it already shows that the
  // second start did not stay open as another window.
  ASSERT_TRUE(g_spawn_sync(nullptr, second, nullptr, G_SPAWN_STDERR_TO_DEV_NULL, nullptr, nullptr, nullptr, nullptr,
                           &status, nullptr));
  // status is a raw wait status and not an exit code, so it has to be decoded. The check also
  // fails if the process was ended by a signal.
  EXPECT_TRUE(g_spawn_check_wait_status(status, nullptr)) << "the second start ends with 0";
  // The argument is looked for in the log of the first process, which shows that it arrived there
  // and not just that the second one ended.
  EXPECT_TRUE(log.WaitFor("another instance: \"\\min\"")) << log.All();

  // The process must be waited for after the signal, or it would remain as a zombie, and its id is
  // released only after that.
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  g_spawn_close_pid(pid);
  unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace cv::shell
