// The main frame's Palm commands with the device transfer plugged in, on a recording page and a HotSync folder of the
// Palm Desktop stand-in: preferences (and the pending list they rebuild), the user chooser, the book transfer, the
// articles sent to the Palm list and the Palm mark of a deleted article.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <map>

#include "platform/RegistryKey.h"
#include "platform/msgloop.h"
#include "platform/pagehost/FakePageHost.h"
#include "shell/desktop/DeviceTransferService.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageContract.h"
#include "shell/services/ProgramState.h"
#include "tests/devxfer/DeviceFixture.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::kSettingsKeyPath;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using pagehost::ElementEvent;
using pagehost::FakePageHost;
using pagehost::PageCallResult;

// Fixture in which page_ records the calls made to it and answers_ stands for what the user
// picked. A test calls Make, sends a page command, sets answers_, clicks, then looks at the trace,
// the registry and the files. It needs no waiting loop because Make and Click pump the messages
// themselves.
class FramePalm : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::SetMainThread();
    // The program state outlives a single test, so it is reset here and again in TearDown.
    Program().Reset();
    cv::test::WriteArticles(Articles(), 6, 500, 1765900800);
    fs::create_directories(Desk());
    fs::create_directories(ProgramDir());
    for (const char* name : {"CondMgr.dll", "HsApi.dll", "InstAide.dll", "UserData.dll"})
      fs::copy_file(cv::test::BinDir() / "libpalmdesk.so", Desk() / name);
    cv::test::WriteAll(Desk() / "HotSync.exe", "");
    cv::test::WriteAll(Desk() / "state", "idle\n");
    cv::test::WriteAll(Desk() / "users.txt", "Alice|1|\nBob|2|4\n");
    for (const char* name : {"SyncCnd.dll", "CvPalm.prc", "Jpegdata.prc"}) cv::test::WriteAll(ProgramDir() / name, name);
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    key.WriteDWord("purgeVal", 0);
    key.WriteDWord("AutoUpdate", 0);
    key.WriteDWord("SavedVersionMajor", kSettingsVersionMajor);
    key.WriteDWord("SavedVersionMinor", kSettingsVersionMinor);
    key.WriteString("PalmDesktopFolder", Desk().string());

    // The elements must exist before Make completes the document, since that is when the click
    // sinks are connected.
    for (const char* id : kClickSinkIds) page_.AddElement(id);
    // Both page functions answer from answers_ by their first argument, the element id. The lookup
    // happens at call time, so a test can change answers_ between clicks.
    page_.DefineFunction("CV_GetDropDownSelection",
                         [this](const std::vector<std::string>& a) { return PageCallResult{true, Answer(a)}; });
    page_.DefineFunction("CV_GetCheckSelection",
                         [this](const std::vector<std::string>& a) { return PageCallResult{true, Answer(a)}; });
  }
  // The frame holds a pointer to page_, so it goes first, while the page and the program state
  // still exist.
  void TearDown() override {
    frame_.reset();
    Program().Reset();
  }
  // The frame with the device transfer, its page loaded (the click sinks connected).
  void Make(bool palmDesktop = true) {
    // Replaces the folder SetUp wrote with one that is not created, before the frame exists.
    if (!palmDesktop)
      CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("PalmDesktopFolder", (roots_.Dir() / "no").string());
    FrameServices services = FrameServices::Absent();
    services.deviceTransfer = MakeDeviceTransfer({(roots_.Dir() / "hh.sock").string(), ProgramDir(), nullptr});
    frame_ = std::make_unique<CMainFrame>(&page_, nullptr, services);
    ASSERT_EQ(frame_->OnCreate(), 0);
    // The order matters: completing the document connects the click sinks, the pump runs the
    // messages waiting after it, and clearing the trace last leaves Traced with just the calls the
    // test itself causes.
    page_.SimulateDocumentComplete("res://CVNewUI.exe/GUIMaster.htm");
    cv::PumpWaitingMessages();
    page_.ClearTrace();
  }
  void Click(const std::string& id) {
    ASSERT_EQ(page_.Fire(id, ElementEvent::Click), 1) << id;
    cv::PumpWaitingMessages();
  }
  bool Traced(const std::string& line) const {
    // Compares whole lines, arguments and quotes included; a test that knows just part of a
    // message searches the trace itself.
    return std::find(page_.Trace().begin(), page_.Trace().end(), line) != page_.Trace().end();
  }
  std::string Answer(const std::vector<std::string>& args) const {
    // A call without arguments, or for an id not in answers_, yields an empty string and not an
    // error.
    auto it = args.empty() ? answers_.end() : answers_.find(args[0]);
    return it == answers_.end() ? "" : it->second;
  }
  // "fileName forceSend deletedPC" of every row of the Palm list.
  std::vector<std::string> Rows() const {
    // Opens a separate read-only connection, so looking at the list cannot create or change the
    // database. If the file or the table is missing the result is empty, the same as for a list
    // without rows.
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2((roots_.Home() / "palm" / "test.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "select fileName, forceSend, deletedPC from tbl_palmData order by rowid", -1, &st,
                         nullptr);
      // st stays null when the statement could not be prepared. The text is copied into a
      // std::string because SQLite's pointer does not outlast the next step.
      while (st && sqlite3_step(st) == SQLITE_ROW)
        rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + " " +
                       std::to_string(sqlite3_column_int(st, 1)) + " " + std::to_string(sqlite3_column_int(st, 2)));
      sqlite3_finalize(st);
    }
    // Called even when the open failed, because SQLite usually hands back a handle then too;
    // closing null does nothing.
    sqlite3_close(db);
    return rows;
  }
  fs::path Articles() const { return roots_.Home() / "articles"; }
  fs::path Desk() const { return roots_.Dir() / "PalmDesktop"; }
  fs::path ProgramDir() const { return roots_.Dir() / "program"; }
  fs::path Queue(const std::string& user) const { return Desk() / "users" / user / "install"; }

  // Declared first and so destroyed last: the folders outlast the page and the frame.
  cv::test::TempRoots roots_;
  FakePageHost page_;
  std::map<std::string, std::string> answers_;
  std::unique_ptr<CMainFrame> frame_;
};

TEST_F(FramePalm, PreferencesAreKeptAndANewLimitRebuildsThePendingList) {
  Make();
  ASSERT_EQ(10u, frame_->Settings().palm.articleCount);
  frame_->OnPageCommand(kCmdPalmPrefs);
  EXPECT_TRUE(Traced(R"(call CVGUIMaster_ShowDlg("PalmPrefsDiv", "show"))"));

  // 20 articles, synchronising on: the list takes the store's six articles.
  answers_ = {{"PalmPrefsArticleCount", "1"}, {"PalmPrefsDisable", "false"}};
  Click("PalmPrefsOK");
  EXPECT_TRUE(Traced(R"(call CVGUIMaster_ShowDlg("PalmPrefsDiv", "hide"))"));
  EXPECT_EQ(20u, frame_->Settings().palm.articleCount);
  // The limit is held in the frame's settings, the store and the registry, and OK must reach all
  // three.
  EXPECT_EQ(20u, frame_->GetArticleStore()->GetPalmTransferSettings().articleCount);
  EXPECT_EQ(20u, CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadDWord("palmArticleCount", 0));
  EXPECT_EQ(6u, Rows().size());
  // 8 + 6 * 1128 = 6776 bytes. The limit of 20 is above the six stored articles, so the store's
  // size decides how many are written.
  EXPECT_EQ(8u + 6 * 1128, fs::file_size(roots_.Home() / "palm" / "urlData.dat"));

  // Synchronising off: the unsent rows go, the exchange file is left alone.
  frame_->OnPageCommand(kCmdPalmPrefs);
  answers_ = {{"PalmPrefsArticleCount", "1"}, {"PalmPrefsDisable", "true"}};
  Click("PalmPrefsOK");
  EXPECT_EQ(0u, frame_->Settings().palm.enabled);
  EXPECT_EQ(0u, frame_->GetArticleStore()->GetPalmTransferSettings().enabled);
  EXPECT_TRUE(Rows().empty());
  EXPECT_EQ(8u + 6 * 1128, fs::file_size(roots_.Home() / "palm" / "urlData.dat"));
}

TEST_F(FramePalm, WithoutThePalmDesktopThePreferencesSaySo) {
  Make(false);
  frame_->OnPageCommand(kCmdPalmPrefs);
  EXPECT_FALSE(Traced(R"(call CVGUIMaster_ShowDlg("PalmPrefsDiv", "show"))"));
  EXPECT_TRUE(std::any_of(page_.Trace().begin(), page_.Trace().end(), [](const std::string& line) {
    return line.find("CV_ShowMessageBox(\"Corvane Palm\", \"PalmOS device support is not available in your PC\"") !=
           std::string::npos;
  })) << page_.Trace().back();
}

TEST_F(FramePalm, TheChosenUserGetsTheClientAndABookGoesToTheCard) {
  Make();
  frame_->OnPageCommand(kCmdInstallPalmClient);
  EXPECT_TRUE(Traced(R"(call CVGUIMaster_ShowDlg("ConfigurePalmDIV", "show"))"));
  EXPECT_TRUE(Traced(R"(call CV_AddDropDownValue("ConfigurePalmUserSelect", "Bob"))"));
  answers_ = {{"ConfigurePalmUserSelect", "1"}};
  Click("ConfigurePalm");
  EXPECT_TRUE(fs::exists(Queue("Bob") / "CvPalm.prc"));
  EXPECT_TRUE(fs::exists(Queue("Bob") / "Jpegdata.prc"));
  EXPECT_TRUE(fs::exists(Desk() / "conduits" / "CVPM.txt"));
  // The user is kept by name, not by the index picked in the drop-down.
  EXPECT_EQ("Bob", CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadString("PalmUserName", ""));
  EXPECT_TRUE(Traced(R"(call CVGUIMaster_ShowDlg("ConfigurePalmDIV", "hide"))"));

  cv::test::WriteAll(Articles() / "Bv3News.BV3", "book");
  page_.ClearTrace();
  // What the Palm book export does once its compile succeeded.
  frame_->Services().deviceTransfer->ShowPalmTransfer(frame_.get(), (Articles() / "Bv3News.BV3").string());
  EXPECT_TRUE(Traced(R"(call CV_AddDropDownValue("IDPalmUsers", "Alice"))"));
  EXPECT_TRUE(Traced(R"(call CVGUIMaster_ShowDlg("TransferToPalmDIV", "show"))"));
  answers_ = {{"IDPalmUsers", "1"}, {"IDPlaceOnExpansion", "true"}};
  Click("IDTransfer");
  // The content is unchanged and just the extension differs. Bob comes from index 1, the folder
  // card-4 from the ticked expansion box and the 4 in his line of users.txt.
  EXPECT_EQ("book", cv::test::ReadAll(Queue("Bob") / "card-4" / "Bv3News.pdb"));
  EXPECT_TRUE(std::any_of(page_.Trace().begin(), page_.Trace().end(), [](const std::string& line) {
    return line.find("CV_ShowMessageBox(\"Transfer to Palm\", \"Next time you perform a HotSync") != std::string::npos;
  }));
  EXPECT_TRUE(Traced(R"(call CVGUIMaster_ShowDlg("TransferToPalmDIV", "hide"))"));
}

TEST_F(FramePalm, SelectedArticlesGoToThePalmListAndADeletedOneIsMarked) {
  Make();
  CArticleStore& store = *frame_->GetArticleStore();
  ASSERT_EQ(6, store.GetArticleCount());
  std::vector<std::string> names;
  {
    // The lock covers both setting the selection and reading its records. The names are copied out
    // as strings, so they stay usable after the lock ends and after the first article is deleted.
    auto lock = store.Lock();
    store.SetSelection({0, 1});
    for (const CArticleRecord* r : store.GetSelection()) names.push_back(r->fileName.str());
  }
  // The subject list menu's "send to Palm".
  frame_->Services().deviceTransfer->SendSelectedToPalm(store);
  // Both rows read forceSend 1 and deletedPC 0, in the order of the selection.
  EXPECT_EQ((std::vector<std::string>{names[0] + " 1 0", names[1] + " 1 0"}), Rows());
  EXPECT_TRUE(fs::exists(Articles() / "PalmData" / names[0]));

  {
    auto lock = store.Lock();
    store.SetSelection({0});
  }
  store.DeleteSelected();
  EXPECT_FALSE(fs::exists(Articles() / "aml" / names[0]));
  // Deleting the article removes its file but keeps its row: names[0] goes from "1 0" to "1 1",
  // while names[1] stays as it was.
  EXPECT_EQ((std::vector<std::string>{names[0] + " 1 1", names[1] + " 1 0"}), Rows());
}

}  // namespace
}  // namespace cv::shell
