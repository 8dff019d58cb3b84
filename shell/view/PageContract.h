// What the program relies on in its page: the element sinks it connects and the page functions it calls.
#pragma once

#include <array>

namespace cv::shell {

// The page of the main window.
constexpr char kMainPageUrl[] = "res://CVNewUI.exe/GUIMaster.htm";
// The content frame for articles, the home page, the manual and the About page.
constexpr char kContentFrame[] = "Bv3PageFrame";

// Click sinks in the order the frame connects them once the page has loaded.
constexpr std::array<const char*, 25> kClickSinkIds = {
    "IDButtonAll",      "IDButtonPurge",      "IDButtonArchive",      "NewsPreferencesBrowse",
    "NewsPreferencesOk", "IDButtonExportTime", "ConfigurePalm",        "IDSearch",
    "IDTransfer",       "IDPPCTransfer",      "IDChangeScriptsDone",  "ManageScriptsDisable",
    "ManageScriptsDelete", "ManageScriptsPreferences", "HeaderDiv",   "PPCPrefsOK",
    "PalmPrefsOK",      "FTPPrefsOK",         "FTPPrefsTest",         "FTPPrefsWizard",
    "FTPW1OK",          "FTPW2OK",            "FTPW3OK",              "FTPW4Finish",
    // The news-updating panel's close: the user has read what the update said.
    "UpdatingNewsClose"};

// Key-up sinks: the subject list's and the category list's quick-find inputs.
constexpr std::array<const char*, 2> kKeyUpSinkIds = {"QuickFindEdit", "CatQuickFindEdit"};

// Page commands: the N of the page's "app://<100:N:0>" links, as the main frame handles them.
// Numbers not named here do nothing.
enum PageCommand : unsigned {
  kCmdArchive = 1,            // archive dialog
  kCmdPurge = 2,              // purge dialog
  kCmdExportBv3 = 3,          // book export: choose the target, then the export period
  kCmdExportBv2 = 4,          // BV2 book export
  kCmdExportPalm = 5,         // export period for the Palm transfer
  kCmdExportPocketPC = 6,     // export period for the Pocket PC transfer
  kCmdClose = 7,              // SaveAndClose
  kCmdUpdateNow = 8,          // OnUpdateNow
  kCmdFullUpdate = 9,         // OnFullUpdate
  kCmdScriptFromClipboard = 10,
  kCmdScriptManager = 11,
  kCmdNewsPreferences = 13,
  kCmdPocketPCPrefs = 14,
  kCmdPalmPrefs = 15,
  kCmdInstallPalmClient = 16,
  kCmdTextLarger = 17,
  kCmdTextSmaller = 18,
  kCmdManual = 19,
  kCmdAbout = 20,
  kCmdToTray = 50,            // also 200 and 202
  kCmdMaximize = 201,
  kCmdToTrayCloseBar = 200,
  kCmdToTrayCloseBar2 = 202,
  kCmdFind = 299,
  kCmdToolbarUpdate = 300,    // OnUpdateNow
  kCmdHome = 301,
  kCmdBack = 302,
  kCmdNextArticle = 303,
  kCmdSearch = 304,
  kCmdPreviousHit = 305,
  kCmdNextHit = 306,
  kCmdReadOrder = 307,
  kCmdCategoryPanel = 308,
  kCmdSyncNow = 309,
  kCmdFtpPreferences = 310,
};

// The category tabs of the category list, in tab order (the tab id is the index).
constexpr std::array<const char*, 7> kCategoryTabs = {"Author", "News Source", "Primary Category",
                                                      "Secondary Category", "Region", "Date", "Year"};

// Element ids of the news preferences panel.
constexpr char kNewsPreferencesDiv[] = "NewsPreferencesDIV";

}  // namespace cv::shell
