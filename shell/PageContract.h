// What the program relies on in its page: the element sinks it connects and the page functions it calls.
#pragma once

#include <array>

namespace cv::shell {

// The page of the main window.
constexpr char kMainPageUrl[] = "res://CVNewUI.exe/GUIMaster.htm";
// The content frame for articles, the home page, the manual and the About page.
constexpr char kContentFrame[] = "Bv3PageFrame";

// Click sinks in the order the frame connects them once the page has loaded.
constexpr std::array<const char*, 24> kClickSinkIds = {
    "IDButtonAll",      "IDButtonPurge",      "IDButtonArchive",      "NewsPreferencesBrowse",
    "NewsPreferencesOk", "IDButtonExportTime", "ConfigurePalm",        "IDSearch",
    "IDTransfer",       "IDPPCTransfer",      "IDChangeScriptsDone",  "ManageScriptsDisable",
    "ManageScriptsDelete", "ManageScriptsPreferences", "HeaderDiv",   "PPCPrefsOK",
    "PalmPrefsOK",      "FTPPrefsOK",         "FTPPrefsTest",         "FTPPrefsWizard",
    "FTPW1OK",          "FTPW2OK",            "FTPW3OK",              "FTPW4Finish"};

// Key-up sinks: the subject list's and the category list's quick-find inputs.
constexpr std::array<const char*, 2> kKeyUpSinkIds = {"QuickFindEdit", "CatQuickFindEdit"};

}  // namespace cv::shell
