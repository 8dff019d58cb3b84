// Tests of the script preferences and script manager dialogs on the recording page host.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "platform/pagehost/FakePageHost.h"
#include "shell/panels/ScriptDialogs.h"
#include "tests/support/TestEnv.h"

using cv::update::ScriptRecord;

namespace fs = std::filesystem;
using cv::pagehost::FakePageHost;
using cv::pagehost::PageCallResult;
using cv::test::WriteAll;

namespace cv::shell {
namespace {

// The page's dialog controls as answers keyed by the function's first argument.
void Answer(FakePageHost& page, const std::string& function, std::map<std::string, std::string> answers) {
  // The map is captured by value, so callers can pass a temporary list. Calling this again for the
  // same function replaces the former answers altogether.
  page.DefineFunction(function, [answers](const std::vector<std::string>& args) {
    const auto it = answers.find(args.empty() ? std::string() : args[0]);
    // A control without an entry yields a default result instead of a made-up value, which shows
    // how the dialog copes with a missing answer.
    return it == answers.end() ? PageCallResult{} : PageCallResult{true, it->second};
  });
}

TEST(ScriptPreferences, ShowFillsThePageAndApplyReadsItBack) {
  FakePageHost page;
  ScriptRecord r;
  r.enabled = 1;
  r.downloadImages = 0;
  // The lowest byte is red, then green, then blue, as in a Windows COLORREF. 0x002C1B0A therefore
  // has red 0A, green 1B and blue 2C and appears on the page as #0a1b2c.
  r.colour = 0x002C1B0A;
  r.hotKey = 3;
  r.updatePeriod = 12;
  CScriptPreferencesDialog dialog(&page);
  // The dialog keeps the address of the record, and Apply writes straight into it, so the record
  // must outlive the dialog's use of it.
  dialog.SetRecord(&r);
  dialog.Show();
  // The page has a disable box where the record has an enabled field, so enabled 1 is shown as an
  // unticked box, "0". The period 12 selects entry 0.
  EXPECT_EQ(page.Trace(), (std::vector<std::string>{
                              "call CV_CheckSelection(\"ChangeScriptDisable\", \"0\")",
                              "call CV_CheckSelection(\"ChangeScriptDownloadImages\", \"0\")",
                              "call CV_SetColor(\"#0a1b2c\")",
                              "call CV_SetDropDownSelection(\"ChangeScriptSelectHotKey\", \"3\")",
                              "call CV_SetDropDownSelection(\"ChangeScriptUpdatingFrequency\", \"0\")",
                              "call CVGUIMaster_ShowDlg(\"ChangeScriptPrefsDIV\", \"show\")",
                          }));

  // The colour picker open: OK changes nothing and the dialog stays.
  page.DefineFunction("CV_IsColorPickerShown", "true");
  EXPECT_FALSE(dialog.Apply());
  EXPECT_EQ(r.updatePeriod, 12);

  page.DefineFunction("CV_IsColorPickerShown", "false");
  // These are the selections Show made, as if the user had left both lists alone; just the two
  // boxes below differ from what was shown.
  Answer(page, "CV_GetDropDownSelection", {{"ChangeScriptUpdatingFrequency", "0"}, {"ChangeScriptSelectHotKey", "3"}});
  Answer(page, "CV_GetCheckSelection", {{"ChangeScriptDisable", "true"}, {"ChangeScriptDownloadImages", "true"}});
  page.DefineFunction("CV_GetColor", "#0a1b2c");
  page.ClearTrace();
  EXPECT_TRUE(dialog.Apply());
  EXPECT_EQ(r.updatePeriod, 0) << "period 12 showed \"Always\", and OK keeps what it showed";
  EXPECT_EQ(r.hotKey, 3);
  EXPECT_EQ(r.enabled, 0);
  EXPECT_EQ(r.downloadImages, 1);
  EXPECT_EQ(r.colour, 0x002C1B0Au);
  EXPECT_EQ(page.Trace().back(), "call CVGUIMaster_ShowDlg(\"ChangeScriptPrefsDIV\", \"hide\")");

  // Answers that are no numbers read as 0; an index outside the table keeps the period.
  r.updatePeriod = 6;
  Answer(page, "CV_GetDropDownSelection", {{"ChangeScriptUpdatingFrequency", "9"}, {"ChangeScriptSelectHotKey", "x"}});
  // One colour part instead of three: red becomes 0A while green and blue fall to 0.
  page.DefineFunction("CV_GetColor", "#0a");
  dialog.Apply();
  EXPECT_EQ(r.updatePeriod, 6);
  EXPECT_EQ(r.hotKey, 0);
  EXPECT_EQ(r.colour, 0x0000000Au) << "missing colour parts read as 0";
  // The same byte order once more: the low byte 01 comes first and the high FF last.
  EXPECT_EQ(ColourText(0x00FF0001u), "#0100ff");
}

class ScriptManager : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = dir.Path();
    fs::create_directories(folder / "scripts");
    // The lambda reads the selection member when the page function is called, so a test selects a
    // row simply by assigning to it, before or after Show.
    page.DefineFunction("CV_ScriptManagementGetSelection", [this](const std::vector<std::string>&) {
      return PageCallResult{true, selection};
    });
  }
  void Script(const std::string& name) { WriteAll(folder / "scripts" / name, "x"); }
  // The result of the search is not checked, so the key must exist. The reference points into the
  // vector and is invalid once the vector grows, which is why the tests look a record up again
  // instead of keeping it.
  ScriptRecord& Record(const std::string& key) {
    return *std::find_if(scripts.begin(), scripts.end(), [&](const auto& r) { return r.key == key; });
  }
  std::vector<std::string> Files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder / "scripts")) names.push_back(e.path().filename());
    // The order of directory iteration is unspecified; sorting makes the list comparable. Folders
    // are listed as well as files.
    std::sort(names.begin(), names.end());
    return names;
  }
  // The page row of a record's current row text.
  std::string RowOf(const std::string& text) {
    const auto rows = dialog.Rows();
    // Text that is not found gives the number of rows, an index just past the last one.
    return std::to_string(std::find(rows.begin(), rows.end(), text) - rows.begin());
  }

  cv::test::TempDir dir;
  fs::path folder;
  FakePageHost page;
  std::string selection = "-1";
  std::vector<ScriptRecord> scripts;
  // The dialog takes the address of the page, so it has to be declared after it: members are built
  // in this order and destroyed in reverse.
  CManageScriptsDialog dialog{&page};
};

TEST_F(ScriptManager, RowsAreSortedAndNamedByState) {
  // The bracket holds the version, and 999 in front of it marks a disabled script: [01] becomes
  // [99901]. The world file is thus in its disabled form, matching its record below.
  for (const char* name : {"zeta[01]harvo.txt", "alpha[01]harvo.txt", "beta[01]harvo.txt", "world[99901]harvo.txt",
                           "noname_[02]harvo.txt"}) {
    Script(name);
  }
  // Four records for five files, so that Show has to add the one for noname by itself. It writes
  // into this vector through the pointer it is given.
  scripts.resize(4);
  const char* names[][2] = {{"zeta", "Zeta"}, {"alpha", "alpha"}, {"beta", "Beta"}, {"world", "World"}};
  for (size_t i = 0; i < 4; ++i) scripts[i].key = names[i][0], scripts[i].name = names[i][1];
  scripts[3].enabled = 0;
  scripts[3].hotKey = 2;
  dialog.Show(folder, &scripts);
  EXPECT_EQ(dialog.Rows(), (std::vector<std::string>{"Beta", "World-DISABLED ( F2 )", "Zeta", "alpha", "noname"}))
      << "byte order; a file without a record gets one, named by its key";
  EXPECT_EQ(page.Trace().front(), "call CV_ScriptManagementRemoveData()");
  EXPECT_EQ(page.Trace().back(), "call CVGUIMaster_ShowDlg(\"ManageScriptsDIV\", \"show\")");

  // Enable World, then disable it again with the button: the row says so in its own form.
  selection = RowOf("World-DISABLED ( F2 )");
  dialog.ToggleSelectedScript();
  EXPECT_EQ(Record("world").enabled, 1);
  EXPECT_EQ(page.Trace().back(), "call CV_ScriptManagementSetRow(\"" + selection + "\", \"World ( F2 )\")");
  dialog.ToggleSelectedScript();
  EXPECT_EQ(page.Trace().back(), "call CV_ScriptManagementSetRow(\"" + selection + "\", \"World - DISABLED ( F2 )\")");
  // Two toggles renamed the world file to its enabled name and back, so the folder looks as it did
  // at the start.
  EXPECT_EQ(Files(), (std::vector<std::string>{"alpha[01]harvo.txt", "beta[01]harvo.txt", "noname_[02]harvo.txt",
                                               "world[99901]harvo.txt", "zeta[01]harvo.txt"}));

  // A rename that fails keeps the row's text: no call blanks it.
  fs::create_directory(folder / "scripts" / "world[01]harvo.txt");  // the enabled name is taken
  page.ClearTrace();
  dialog.ToggleSelectedScript();
  // The record must agree with the file on disk, so after the failed rename it still says
  // disabled.
  EXPECT_EQ(Record("world").enabled, 0);
  for (const std::string& line : page.Trace()) EXPECT_EQ(line.find("CV_ScriptManagementSetRow"), std::string::npos);
}

TEST_F(ScriptManager, DeleteRemovesOnlyItsOwnFileAndAVersionLeftComesBack) {
  // Two versions share the key abc, and abcd begins with the same letters. A delete that matched
  // by prefix would take abcd along.
  Script("abc[01]harvo.txt");
  Script("abc[02]harvo.txt");
  Script("abcd[01]harvo.txt");
  dialog.Show(folder, &scripts);
  // Both versions of abc appear as a single row, so the list has two rows for three files.
  ASSERT_EQ(dialog.Rows(), (std::vector<std::string>{"abc", "abcd"}));
  selection = "-1";
  dialog.DeleteSelectedScript();
  EXPECT_EQ(Files().size(), 3u) << "no selection, nothing deleted";
  selection = "0";
  dialog.DeleteSelectedScript();
  // Deleting the abc row removed version 01 alone; version 02 stays.
  EXPECT_EQ(Files(), (std::vector<std::string>{"abc[02]harvo.txt", "abcd[01]harvo.txt"}));
  EXPECT_EQ(dialog.Rows(), (std::vector<std::string>{"abc", "abcd"})) << "the remaining version has a record again";
}

TEST_F(ScriptManager, PreferencesOpenedFromTheManager) {
  Script("a[01]harvo.txt");
  Script("b[01]harvo.txt");
  dialog.Show(folder, &scripts);
  // Set after Show, so the rows on the page do not show this key yet. The record exists because
  // Show created it from the file.
  Record("b").hotKey = 4;
  CScriptPreferencesDialog preferences(&page);
  selection = "0";  // "a"
  dialog.ShowSelectedPreferences(&preferences);
  // Comparing addresses proves that the preferences edit the manager's own record and not a copy,
  // so changes are there when ApplyPreferences runs.
  EXPECT_EQ(preferences.Record(), &Record("a"));
  EXPECT_FALSE(preferences.OpenedFromSourceMenu());
  EXPECT_EQ(page.Trace().back(), "call CV_ChangeDialogStatus(\"ManageScriptsDIV\", \"1\")");

  // Only the colour changed: no rebuild of the rows.
  Record("a").colour = 0x123;
  page.ClearTrace();
  dialog.ApplyPreferences();
  EXPECT_EQ(page.Trace(), (std::vector<std::string>{"call CV_ChangeDialogStatus(\"ManageScriptsDIV\", \"0\")"}));

  // Disabled and given F4: the file is renamed, F4 leaves b, the rows are rebuilt.
  dialog.ShowSelectedPreferences(&preferences);
  Record("a").enabled = 0;
  Record("a").hotKey = 4;
  dialog.ApplyPreferences();
  EXPECT_EQ(Files(), (std::vector<std::string>{"a[99901]harvo.txt", "b[01]harvo.txt"}));
  // A hot key belongs to one script at a time: giving F4 to a sets the key of b to 0, no key.
  EXPECT_EQ(Record("b").hotKey, 0);
  EXPECT_EQ(dialog.Rows(), (std::vector<std::string>{"a-DISABLED ( F4 )", "b"}));

  // A rename that fails puts the enabled state back.
  dialog.ShowSelectedPreferences(&preferences);
  // Enabling would rename a[99901] to a[01], and the folder occupies that name. The rename fails,
  // and the enabled 1 set below has to return to 0.
  fs::create_directory(folder / "scripts" / "a[01]harvo.txt");
  Record("a").enabled = 1;
  dialog.ApplyPreferences();
  EXPECT_EQ(Record("a").enabled, 0);
}

}  // namespace
}  // namespace cv::shell
