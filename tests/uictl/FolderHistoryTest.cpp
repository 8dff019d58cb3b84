// The folder chooser's history: loading, the newest-first list with one entry per folder, the limit, saving.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "uictl/FolderHistory.h"
#include "tests/support/TestEnv.h"

namespace cv::uictl {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::string>;

// Gives each test its own temporary folders and profile store. The combos hold a pointer to
// profile_, so a second combo made in the same test sees what the first one saved.
class FolderHistoryTest : public ::testing::Test {
 protected:
  std::string Folder(const std::string& name) {
    // The folder must really exist, because Loaded() turns the existence check on and a missing
    // one would be dropped at the next load.
    fs::create_directories(roots_.Dir() / "folders" / name);
    return (roots_.Dir() / "folders" / name).string();
  }
  CFolderHistoryCombo Loaded() {
    CFolderHistoryCombo history(&profile_);
    // Limit and check are set before the load, so that they are in force while the stored entries
    // are read.
    history.SetMaxHistory(50);
    history.SetCheckExistence(true);
    history.LoadHistory("FolderHistory", "Folder", true, "");
    return history;
  }
  test::TempRoots roots_;
  RegistryProfileStore profile_;
};

TEST_F(FolderHistoryTest, EmptyHistoryGivesAnEmptyListAndEmptyText) {
  CFolderHistoryCombo history = Loaded();
  EXPECT_TRUE(history.Entries().empty());
  EXPECT_EQ(history.EditText(), "");
  EXPECT_EQ(history.AddToHistory("   "), -1);
}

TEST_F(FolderHistoryTest, ChosenFolderGoesToTheTopOnceWhateverTheCaseAndIsRememberedAsLast) {
  const std::string a = Folder("News"), b = Folder("Other");
  {
    CFolderHistoryCombo history = Loaded();
    history.SetEditText(a);
    history.SaveHistory(true);
    // The blanks test two rules at once: the list entry is trimmed, while the last-folder value
    // keeps the text as typed. SaveHistory(true) also puts the edit text into the list, so no
    // AddToHistory is needed here.
    history.SetEditText("  " + b + " ");
    history.SaveHistory(true);
  }
  {
    CFolderHistoryCombo history = Loaded();
    EXPECT_EQ(history.Entries(), (Entries{b, a}));
    EXPECT_EQ(history.EditText(), b);  // the last folder is selected
    EXPECT_EQ(history.Selected(), 0);
    // The same folder in other letters moves to the top instead of being added twice.
    std::string upper = a;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(history.AddToHistory(upper), 0);
    EXPECT_EQ(history.Entries(), (Entries{upper, b}));
  }
  // Still b and not the upper-case path: the second combo changed its list but never saved it.
  EXPECT_EQ(profile_.Read("FolderHistory", "Folder0000"), b);
  EXPECT_EQ(profile_.Read("FolderHistory", "Folder"), "  " + b + " ");  // the edit text as typed
}

TEST_F(FolderHistoryTest, FiftyPlusOneDropsTheOldestAndStaleKeysGo) {
  std::vector<std::string> folders;
  for (int i = 0; i < 51; ++i) {
    const std::string number = std::to_string(i);
    folders.push_back(Folder("f" + number));
  }
  {
    CFolderHistoryCombo history = Loaded();
    for (const std::string& f : folders) history.AddToHistory(f);
    EXPECT_EQ(history.Entries().size(), 50u);
    EXPECT_EQ(history.Entries().front(), folders[50]);
    // Newest first, so the 50 places hold folders 50 down to 1.
    EXPECT_EQ(history.Entries().back(), folders[1]);  // folder 0 was dropped
    history.SaveHistory(false);
  }
  EXPECT_TRUE(profile_.Read("FolderHistory", "Folder0049").has_value());
  EXPECT_FALSE(profile_.Read("FolderHistory", "Folder0050").has_value());
  {
    CFolderHistoryCombo history = Loaded();
    // Lowering the limit cuts the loaded list at once; the keys in the store go only with the save
    // that follows.
    history.SetMaxHistory(3);
    EXPECT_EQ(history.Entries().size(), 3u);
    history.SaveHistory(false);
  }
  EXPECT_TRUE(profile_.Read("FolderHistory", "Folder0002").has_value());
  EXPECT_FALSE(profile_.Read("FolderHistory", "Folder0003").has_value());
  // Both the first key past the new limit and the last of the old run are checked, so the clean-up
  // has to reach the whole tail from 0003 to 0049.
  EXPECT_FALSE(profile_.Read("FolderHistory", "Folder0049").has_value());
}

TEST_F(FolderHistoryTest, FoldersThatNoLongerExistAreNotOffered) {
  const std::string kept = Folder("kept");
  profile_.Write("FolderHistory", "Folder0000", (roots_.Dir() / "gone").string());
  profile_.Write("FolderHistory", "Folder0001", kept);
  profile_.Write("FolderHistory", "Folder", (roots_.Dir() / "gone").string());
  CFolderHistoryCombo history = Loaded();
  // The missing entry leaves no hole: the folder stored under 0001 becomes the first in the list.
  EXPECT_EQ(history.Entries(), Entries{kept});
  EXPECT_EQ(history.Selected(), -1);
  EXPECT_EQ(history.EditText(), (roots_.Dir() / "gone").string());  // not listed: it is only the text
}

TEST_F(FolderHistoryTest, WithoutASectionNothingIsReadOrWritten) {
  CFolderHistoryCombo history(&profile_);
  EXPECT_EQ(history.LoadHistory("", "Folder", true, ""), "");
  EXPECT_EQ(history.AddToHistory("x"), 0);
  // With a section the newest entry would go to index 0; here the order of adding is kept.
  EXPECT_EQ(history.AddToHistory("y"), 1);  // simply appended
  history.SaveHistory(true);
  EXPECT_FALSE(profile_.Read("", "Folder0000").has_value());
}

}  // namespace
}  // namespace cv::uictl
