// The desktop settings: defaults on a fresh store, the protected FTP password, and the news preferences panel.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/paths.h"
#include "shell/services/DesktopSettings.h"
#include "shell/frame/MainFrame.h"
#include "shell/panels/NewsPreferencesDialog.h"
#include "shell/services/SecretProtector.h"
#include "tests/shell/MainFrameTestSupport.h"

using cv::store::PpcTransferSettings;
using cv::store::kSettingsKeyPath;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using pagehost::FakePageHost;
using pagehost::PageCallResult;

// Checks how the desktop settings travel between the store, the main frame and the news
// preferences panel. The first tests preset store values, let a frame load them, and then look at
// the store, the autostart entry and the key file. The panel tests use a fake page instead: Fill
// sends values to the controls, Apply reads the page's answers and writes them to the store, and
// the recorded trace shows the calls made. Fill has to come before Browse or Apply, because it
// hands the dialog its control and its starting values.
class DesktopSettingsTest : public ::testing::Test {
 protected:
  // Declared first, so the roots are set up before the page and the window and torn down after
  // them.
  test::FrameRoots roots_;
  FakePageHost page_;
  test::RecordingWindow window_;
};

// The first start stores every value of the settings table with its default.
TEST_F(DesktopSettingsTest, AFreshStoreGetsEveryValueWithItsDefault) {
  CMainFrame frame(&page_, &window_);
  // Set before the load, because the autostart entry written by the load carries this path.
  frame.SetProgramPath("/opt/corvane/CVNewUI");
  frame.LoadSettings();
  using Value = std::variant<DWORD, std::string>;
  // The names are the stored keys letter for letter, Timout and BaloonBeep included. The type held
  // by each value decides whether it is read back as a number or as a string.
  const std::vector<std::pair<const char*, Value>> table = {
      {"ArticlesFolder", (roots_.Roots().Home() / "articles").string()},
      {"FirstTime", 1u}, {"AutoUpdate", 1u}, {"Timout", 30u}, {"ScriptErrors", 0u}, {"AnimateMenus", 0u},
      {"ShowBalloons", 1u}, {"BaloonBeep", 0u}, {"JumpToTop", 0u}, {"SaveImages", 1u}, {"WinStart", 1u},
      {"MiniBarPos", 59422u}, {"DayView", 1u}, {"NewsLogos", 1u}, {"totalSubjectClicks", 0u},
      {"ppcArticleCount", 20u}, {"ppcSyncImages", 1u}, {"ppcSyncRange", 0u}, {"ppcInMemory", 1u},
      {"updateppctime", 0u}, {"lupdateppctime", 0u}, {"purgeVal", 2u}, {"articleListWidth", 200u},
      {"palmSyncImages", 1u}, {"palmIsEnabled", 1u}, {"palmArticleCount", 10u}, {"ftpLastDate", 0u},
      {"ftpLastUpCount", 0u}, {"ftpHomePage", ""}, {"ftpHostName", ""}, {"ftpRemoteDir", ""}, {"ftpUser", ""},
      {"ftpPass", ""}, {"ftpCVFolder", "cv"}, {"ftpArticleCount", 20u}, {"ftpIsValid", 0u}, {"ftpIsEnabled", 0u},
      {"ftpLastID", 0u}, {"ShowScriptCategories", 1u},
  };
  auto key = reg::Key::Open(reg::Root::LocalMachine, kSettingsKeyPath, false);
  ASSERT_NE(key, nullptr);
  for (const auto& [name, value] : table) {
    SCOPED_TRACE(name);
    // Compared as optionals, so an empty result cannot pass for a default of 0 or an empty string.
    if (std::holds_alternative<DWORD>(value)) {
      EXPECT_EQ(key->GetDWord(name), std::optional<uint32_t>(std::get<DWORD>(value)));
    } else {
      EXPECT_EQ(key->GetString(name), std::optional<std::string>(std::get<std::string>(value)));
    }
  }
  // Each name in the table was found above, so equal counts leave no room for a further value.
  EXPECT_EQ(key->ValueNames().size(), table.size()) << "and nothing else";
  auto ce = reg::Key::Open(reg::Root::LocalMachine, kCeServicesKeyPath, false);
  ASSERT_NE(ce, nullptr);
  EXPECT_EQ(ce->GetString("InstalledDir"), std::optional<std::string>("none"));
  EXPECT_FALSE(frame.Settings().connectionManagerInstalled);
  // The font has defaults in the loaded settings but no row in the table, so a first start must
  // not store it under this key.
  EXPECT_EQ(frame.Settings().articleFontFace, "Times New Roman");
  EXPECT_EQ(frame.Settings().articleFontSize, 12);

  const std::string entry = test::ReadAll(roots_.Autostart());
  // The file holds four backslashes before min. A desktop entry is unescaped twice, once as a
  // string value and once as a quoted Exec argument, so the program receives \min.
  EXPECT_NE(entry.find(R"(Exec="/opt/corvane/CVNewUI" "\\\\min")"), std::string::npos) << entry;
}

TEST_F(DesktopSettingsTest, StartWithTheSessionOnlyForExactlyOne) {
  // The order matters: the first 1 leaves an entry behind which the 2 must remove, 0 keeps it
  // away, and the last 1 brings it back.
  for (DWORD winStart : {1u, 2u, 0u, 1u}) {
    CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("WinStart", winStart);
    CMainFrame frame(&page_, &window_);
    frame.SetProgramPath("/opt/corvane/CVNewUI");
    frame.LoadSettings();
    EXPECT_EQ(fs::exists(roots_.Autostart()), winStart == 1) << winStart;
  }
}

TEST_F(DesktopSettingsTest, APlainFtpPasswordIsUsedAndStoredProtectedAtOnce) {
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("ftpPass", "s3cret pass");
  {
    CMainFrame frame(&page_, &window_);
    // The load is the only step asked of this frame. WriteExitSettings is not called, so the
    // password must not wait for the exit save to be protected.
    frame.LoadSettings();
    EXPECT_EQ(frame.Settings().ftpPass, "s3cret pass");
  }
  const std::string stored = CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadString("ftpPass", "");
  // With position 0, rfind can match only at the very start, so this is a test for the prefix.
  EXPECT_EQ(stored.rfind("cvp1:", 0), 0u) << stored;
  EXPECT_EQ(stored.find("s3cret"), std::string::npos);
  // Reads the file itself, since a replaced value could linger in its bytes after the key has
  // stopped returning it.
  EXPECT_EQ(test::ReadAll(paths::ConfigRoot() / "registry.db").find("s3cret"), std::string::npos)
      << "the clear text is gone from the store file";
  struct stat st {};
  ASSERT_EQ(stat(SecretKeyFile().c_str(), &st), 0);
  // The mask drops the file type bits; what remains must be read and write for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The next start reads it back; the exit save keeps it protected.
  CMainFrame again(&page_, &window_);
  again.LoadSettings();
  EXPECT_EQ(again.Settings().ftpPass, "s3cret pass");
  WriteExitSettings(again.Settings(), false);
  const std::string saved = CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadString("ftpPass", "");
  EXPECT_EQ(saved.rfind("cvp1:", 0), 0u);
  std::string plain;
  EXPECT_TRUE(UnprotectSecret(saved, &plain));
  EXPECT_EQ(plain, "s3cret pass");
}

TEST_F(DesktopSettingsTest, ProtectedValuesRefuseAlterationAndAKeyFileOthersCanRead) {
  std::string sealed, plain, error;
  ASSERT_TRUE(ProtectSecret("pw", &sealed));
  std::string altered = sealed;
  // Swaps one character near the end for A, or for B where it is A already, so the altered text is
  // sure to differ from the sealed one.
  altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(UnprotectSecret(altered, &plain, &error));
  // The prefix alone is not enough: a body that cannot be decoded and an empty body are both
  // refused.
  EXPECT_FALSE(UnprotectSecret("cvp1:%%%", &plain, &error));
  EXPECT_FALSE(UnprotectSecret("cvp1:", &plain, &error));
  // The sealed text was made while the key file still had its proper mode, so the refusal that
  // follows comes from the mode and not from the text. Protecting a new value is refused as well.
  chmod(SecretKeyFile().c_str(), 0644);
  EXPECT_FALSE(UnprotectSecret(sealed, &plain, &error));
  EXPECT_NE(error.find("0600"), std::string::npos) << error;
  EXPECT_FALSE(ProtectSecret("pw", &sealed, &error));
}

// ---- the news preferences panel ----

TEST_F(DesktopSettingsTest, FillSetsEveryControlInItsOrder) {
  CHtmlCtrl ctrl;
  test::RecordingWindow window;
  ASSERT_TRUE(ctrl.Create(&page_, nullptr));
  CNewsPreferencesDialog dialog;
  // The values are chosen where the stored number and the control differ: baloonBeep 0 ticks the
  // beep box, winStart 2 ticks the start-up box although only 1 creates the autostart entry,
  // timout 120 selects entry 3, and the transfer values 500 and 7 select entries 4 and 3.
  dialog.Fill(&ctrl, /*showBalloons*/ 1, /*timout*/ 120, 1, 59422, 1, /*baloonBeep*/ 0, /*purgeVal*/ 3, 9,
              /*newsLogos*/ 0, /*jumpToTop*/ 1, /*winStart*/ 2, /*autoUpdate*/ 1, /*scriptErrors*/ 0,
              PpcTransferSettings{1, 1, 500, 7}, "/data/articles", /*animateMenus*/ 0, /*showScriptCategories*/ 1);
  // The whole trace is compared, so a call added, dropped or moved in Fill fails here.
  EXPECT_EQ(page_.Trace(), (std::vector<std::string>{
                               "call CV_CheckSelection(\"IDNewsPreferencesAutoUpdate\", \"1\")",
                               "call CV_CheckSelection(\"IDNewsPreferencesShowBalloon\", \"1\")",
                               "call CV_CheckSelection(\"IDNewsPreferencesBalloonBeep\", \"1\")",
                               "call CV_CheckSelection(\"IDNewsPreferencesAnimateMenu\", \"0\")",
                               "call CV_CheckSelection(\"IDNewsPreferencesShowLogos\", \"0\")",
                               "call CV_CheckSelection(\"IDNewsPreferencesJumpToTop\", \"1\")",
                               "call CV_CheckSelection(\"IDNewsPreferencesWindowsStartUp\", \"1\")",
                               "call CV_CheckSelection(\"IDNewsPreferencesShowScriptErrors\", \"0\")",
                               "call CV_CheckSelection(\"IDNewsPreferencesShowScriptCats\", \"1\")",
                               "call CV_CheckSelection(\"IDNewsPreferencesSyncImages\", \"1\")",
                               "call CV_SetTextField(\"NewsPreferencesBrowseText\", \"/data/articles\", \"1\")",
                               "call CV_SetDropDownSelection(\"IDNewsPreferencesAutoPurge\", \"3\")",
                               "call CV_SetDropDownSelection(\"NewsPreferencesUpdateTimer\", \"3\")",
                               "call CV_SetDropDownSelection(\"NewsPreferencesArticleCount\", \"4\")",
                               "call CV_SetDropDownSelection(\"NewsPreferencesSynchronize\", \"3\")",
                           }));
}

// The page's answers for Apply.
struct PanelState {
  // Keyed by control id; an id that is not listed answers as unticked.
  std::map<std::string, bool> checks;
  // The index of the selected entry by control id; an id that is not listed answers 0, the first
  // entry.
  std::map<std::string, int> dropDowns;
};

// Both functions hold their own copy of the state, so a change made to it afterwards does not
// reach the page. Call this again to give new answers.
void DefinePanel(FakePageHost& page, const PanelState& state) {
  page.DefineFunction("CV_GetCheckSelection", [state](const std::vector<std::string>& a) {
    auto it = state.checks.find(a.at(0));
    return PageCallResult{true, std::string(it != state.checks.end() && it->second ? "true" : "false")};
  });
  page.DefineFunction("CV_GetDropDownSelection", [state](const std::vector<std::string>& a) {
    auto it = state.dropDowns.find(a.at(0));
    return PageCallResult{true, std::to_string(it != state.dropDowns.end() ? it->second : 0)};
  });
}

TEST_F(DesktopSettingsTest, ApplyWritesWhatThePageShows) {
  PanelState state;
  state.checks = {{"IDNewsPreferencesAutoUpdate", false}, {"IDNewsPreferencesShowBalloon", true},
                  {"IDNewsPreferencesBalloonBeep", false}, {"IDNewsPreferencesAnimateMenu", true},
                  {"IDNewsPreferencesShowLogos", true},    {"IDNewsPreferencesJumpToTop", false},
                  {"IDNewsPreferencesWindowsStartUp", false}, {"IDNewsPreferencesShowScriptErrors", true},
                  {"IDNewsPreferencesShowScriptCats", false}, {"IDNewsPreferencesSyncImages", false}};
  state.dropDowns = {{"NewsPreferencesUpdateTimer", 0}, {"NewsPreferencesSynchronize", 2},
                     {"NewsPreferencesArticleCount", 6}, {"IDNewsPreferencesAutoPurge", 4}};
  DefinePanel(page_, state);
  CHtmlCtrl ctrl;
  ASSERT_TRUE(ctrl.Create(&page_, nullptr));
  CNewsPreferencesDialog dialog;
  const std::string folder = (roots_.Roots().Home() / "articles").string();
  // Filled with values other than those the page answers, such as interval 30 and purge value 2,
  // so that the numbers found later can only come from the page.
  dialog.Fill(&ctrl, 1, 30, 1, 0, 0, 0, 2, 0, 1, 0, 1, 1, 0, PpcTransferSettings{1, 1, 20, 0}, folder, 0, 1);
  std::vector<std::string> told;
  // Drops the calls made by Fill; what the trace holds below comes from Apply.
  page_.ClearTrace();
  dialog.Apply([&](const std::string& text) { told.push_back(text); });

  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  // Timer entry 0 is stored as 15 and article count entry 6 as 0, while the synchronise and purge
  // entries are stored as their index. BaloonBeep is the reverse of its box: unticked gives 1.
  const std::map<std::string, DWORD> expected = {
      {"Timout", 15}, {"ppcSyncRange", 2}, {"ppcArticleCount", 0}, {"purgeVal", 4}, {"AutoUpdate", 0},
      {"ShowBalloons", 1}, {"BaloonBeep", 1}, {"AnimateMenus", 1}, {"NewsLogos", 1}, {"JumpToTop", 0},
      {"WinStart", 0}, {"ScriptErrors", 1}, {"ShowScriptCategories", 0}, {"ppcSyncImages", 0}};
  // No expected value is 99, so a value that was never written fails.
  for (const auto& [name, value] : expected) EXPECT_EQ(key.ReadDWord(name, 99), value) << name;
  EXPECT_TRUE(told.empty()) << "an unchanged folder says nothing";
  EXPECT_EQ(key.ReadString("ArticlesFolderPending", "None"), "None");
  // The menu animation call has to come last; the call that hides the panel may stand anywhere in
  // the trace.
  EXPECT_EQ(page_.Trace().back(), "call BV3GUIMaster_AnimateMenu(\"true\")");
  EXPECT_TRUE(std::find(page_.Trace().begin(), page_.Trace().end(),
                        "call CVGUIMaster_ShowDlg(\"NewsPreferencesDIV\", \"hide\")") != page_.Trace().end());
  // The dialog's own copy follows too: it was filled with 20.
  EXPECT_EQ(dialog.Ppc().articleCount, 0u);
}

// A stored interval the list does not offer is shown as its first entry; saving the panel keeps it
// unless the user picks an entry.
TEST_F(DesktopSettingsTest, ApplyKeepsAStoredIntervalTheListDoesNotOfferUnlessAnotherIsPicked) {
  // The list has 15 at entry 0, 30 at entry 1 and 360 at entry 4. A stored 45 is shown as entry 0,
  // so finding entry 0 at Apply counts as untouched and 45 stays. A stored 30 is shown as entry 1,
  // so entry 0 is a real pick there and 15 is written.
  struct Case {
    DWORD stored;
    int picked;
    DWORD written;
  } cases[] = {{45, 0, 45}, {45, 1, 30}, {30, 1, 30}, {30, 0, 15}, {120, 4, 360}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.stored << " picked " << c.picked);
    PanelState state;
    state.dropDowns = {{"NewsPreferencesUpdateTimer", c.picked}};
    DefinePanel(page_, state);
    CHtmlCtrl ctrl;
    ASSERT_TRUE(ctrl.Create(&page_, nullptr));
    CNewsPreferencesDialog dialog;
    // The stored interval reaches the dialog through Fill alone, so the 45 read back in the first
    // round was written by Apply.
    dialog.Fill(&ctrl, 1, c.stored, 1, 0, 0, 0, 2, 0, 1, 0, 1, 1, 0, PpcTransferSettings{1, 1, 20, 0},
                (roots_.Roots().Home() / "articles").string(), 0, 1);
    dialog.Apply([](const std::string&) {});
    EXPECT_EQ(CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadDWord("Timout", 99), c.written);
  }
}

// A chosen folder that differs only in letter case is another folder here.
TEST_F(DesktopSettingsTest, TheFolderComparisonIsExactOnCanonicalPaths) {
  const fs::path base = roots_.Roots().Dir();
  // The test creates only Articles and the link to it. The comparison must therefore also cope
  // with paths that do not exist: x is absent, yet x/../Articles still counts as the same folder.
  fs::create_directories(base / "Articles");
  fs::create_symlink(base / "Articles", base / "link");
  struct Case {
    std::string chosen;
    // Whether the choice must be stored for the next start and the user told about it.
    bool pending;
  } cases[] = {
      {(base / "Articles").string(), false},
      {(base / "Articles/").string(), false},
      {(base / "x/../Articles").string(), false},
      {(base / "link").string(), false},     // the same folder by another name
      {(base / "articles").string(), true},  // another folder on a case-sensitive system
      {(base / "New").string(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    // Reset in each round, or the folder left pending by one case would be read in the next.
    CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("ArticlesFolderPending", "None");
    // Answers the folder question with the folder of the case; returning true reports that a
    // choice was made.
    class Chooser : public IUiControls {
     public:
      explicit Chooser(std::string f) : folder(std::move(f)) {}
      bool ChooseFolder(const std::string&, const std::string& title, std::string* chosen) override {
        EXPECT_EQ(title, "Select Article Folder");
        *chosen = folder;
        return true;
      }
      UINT TrackPopupMenu(const std::vector<MenuItem>&, int, int) override { return 0; }
      std::string folder;
    } chooser(c.chosen);
    // A page of its own for each round, so the last call in the trace belongs to this case.
    FakePageHost page;
    CHtmlCtrl ctrl;
    ASSERT_TRUE(ctrl.Create(&page, nullptr));
    CNewsPreferencesDialog dialog;
    dialog.Fill(&ctrl, 1, 30, 1, 0, 0, 0, 2, 0, 1, 0, 1, 1, 0, PpcTransferSettings{}, (base / "Articles").string(), 0,
                1);
    dialog.Browse(&chooser);
    // The field shows the path as it was chosen, not its canonical form: "Articles/" keeps its
    // slash.
    EXPECT_EQ(page.Trace().back(), "call CV_SetTextField(\"NewsPreferencesBrowseText\", \"" + c.chosen + "\", \"1\")");
    std::vector<std::string> told;
    dialog.Apply([&](const std::string& text) { told.push_back(text); });
    const std::string pending = CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadString("ArticlesFolderPending", "");
    // The pending folder is likewise stored as chosen; canonical paths serve the comparison only.
    EXPECT_EQ(pending, c.pending ? c.chosen : "None");
    EXPECT_EQ(told, c.pending ? std::vector<std::string>{"Changes to the articles folder will be processed when "
                                                          "relaunch the application"}
                              : std::vector<std::string>{});
  }
}

TEST_F(DesktopSettingsTest, ACancelledBrowseChangesNothing) {
  CHtmlCtrl ctrl;
  ASSERT_TRUE(ctrl.Create(&page_, nullptr));
  CNewsPreferencesDialog dialog;
  dialog.Fill(&ctrl, 1, 30, 1, 0, 0, 0, 2, 0, 1, 0, 1, 1, 0, PpcTransferSettings{}, "/a", 0, 1);
  // Cleared after Fill, so a single call to the page from Browse would show.
  page_.ClearTrace();
  dialog.Browse(AbsentUiControls().get());
  EXPECT_TRUE(page_.Trace().empty());
  EXPECT_EQ(dialog.ChosenFolder(), "/a");
}

}  // namespace
}  // namespace cv::shell
