// The main frame's archive run, BV2 export and compile stop through the real frame, its store and the
// real book compiler; the purges and the updates that fall due during them; and the articles folder
// after a move as every holder of it then uses it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "bookc/BookCompileJob.h"
#include "bookc/Bv2BookReader.h"
#include "platform/HtmlEscape.h"
#include "platform/RegistryKey.h"
#include "platform/msgloop.h"
#include "shell/desktop/BookCompilerService.h"
#include "shell/panels/BookExport.h"
#include "shell/view/ElementEventSink.h"
#include "shell/services/DesktopSettings.h"
#include "shell/services/ShellDesktop.h"
#include "shell/panels/ShellDialogs.h"
#include "shell/desktop/StoreServices.h"
#include "tests/bookc/Bv3Reader.h"
#include "tests/shell/MainFrameTestSupport.h"
#include "tests/store/StoreFixtures.h"

using cv::store::CArticleStore;
using cv::store::kCategoryNewsSource;
using cv::store::kSettingsKeyPath;
using cv::update::kAnswerNo;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using pagehost::FakePageHost;
using test::TestFrame;

// What the frame tells the user in the system's message box, and nothing else of the desktop.
class TellingDesktop final : public IShellDesktop {
 public:
  std::vector<std::string> told;
  bool ReadClipboardText(std::string*) override { return false; }
  std::string chosenBook;  // the save dialog's answer; none when empty
  bool ChooseBookFile(std::string* path) override {
    if (chosenBook.empty()) return false;
    *path = chosenBook;
    return true;
  }
  bool EditPostingTitle(std::string*) override { return false; }
  bool OpenLink(const std::string&) override { return false; }
  void Tell(const std::string& text, const std::string& caption) override { told.push_back(caption + ": " + text); }
};

// An article file as the engine writes it: title line, category line, body.
std::string ArticleText(const std::string& title, int lines) {
  std::string text = "<new>" + title + "\r\n<catset>Source=Wire</catset><catset>Year=2004</catset>\r\n\r\n";
  for (int p = 0; p < lines; ++p)
    text += "<p>Line " + std::to_string(p) + " of " + title + " about the harbour and the markets.</p>\r\n";
  return text;
}

class FrameArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    cv::SetMainThread();
    test::DefineMainPage(page_);
    // The purge panel's progress shows when its records are out and its files not yet deleted.
    page_.DefineFunction("CVGUIMaster_ShowDlg", [this](const Args& args) {
      if (args.size() >= 2 && args[0] == "AutoPurgeDiv" && args[1] == "show" && duringPurge_) duringPurge_();
      return pagehost::PageCallResult{true, ""};
    });
    // The archive panel's drop-downs as the user left them.
    page_.DefineFunction("CV_GetDropDownSelection", [this](const Args& args) {
      const auto it = args.empty() ? choices_.end() : choices_.find(args[0]);
      return pagehost::PageCallResult{true, it == choices_.end() ? "0" : it->second};
    });
    CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
    key.WriteDWord("purgeVal", 0);
    key.WriteDWord("AutoUpdate", 0);
    key.WriteDWord("SavedVersionMinor", 26);
  }
  void TearDown() override {
    frame_.reset();
    bookc::CompileRunningFlag = false;
  }

  // The frame with the program's book compiler (its pump, or the given one) and folder mover.
  void Make(std::function<bool()> pump = nullptr) {
    FrameServices services = FrameServices::Absent();
    BookCompilerSetup setup;
    setup.pump = std::move(pump);
    services.bookCompiler = MakeBookCompiler(setup);
    services.folderMover = StoreFolderMover();
    frame_ = std::make_unique<TestFrame>(&page_, &window_, services);
    ASSERT_EQ(frame_->OnCreate(), 0);
    frame_->SetShellDesktop(desktop_);
    frame_->SetQuestionAsker([this](const std::string& text, const std::string&) {
      questions_.push_back(text);
      return kAnswerNo;
    });
    page_.SimulateDocumentComplete(std::string(kMainPageUrl));
    cv::PumpWaitingMessages();
  }
  CArticleStore& Store() { return *frame_->GetArticleStore(); }

  // count articles from the given day of December 2004 on, perDay a day a minute apart from
  // midnight, each file in "aml" and each record in the store.
  std::vector<std::string> AddArticles(int firstDay, int count, int lines = 4, int perDay = 1) {
    std::vector<std::string> names;
    const fs::path aml = frame_->ArticlesFolder() / "aml";
    fs::create_directories(aml);
    for (int i = 0; i < count; ++i) {
      const int day = firstDay + i / perDay;  // 1-31 December, then on into January 2005
      const int minute = i % perDay;
      char name[96];
      std::snprintf(name, sizeof name, "%s%02d%02d%02d_Wire_%032x.aml", day <= 31 ? "200412" : "200501",
                    day <= 31 ? day : day - 31, minute / 60, minute % 60, i + 1);
      test::WriteAll(aml / name, ArticleText("Story " + std::to_string(i), lines));
      Store().AddArticle(storetest::MakeRecord(name, "Story " + std::to_string(i), 100 + i));
      names.push_back(name);
    }
    Store().AddCategoryValue(kCategoryNewsSource, "Wire");
    Store().ClearFilters(FALSE);
    frame_->RefreshSubjectList();
    return names;
  }
  // The archive panel set to the whole of December 2004, every source.
  void ChooseDecember2004() {
    choices_ = {{"ArchiveFromYear", "8"}, {"ArchiveFromMonth", "11"}, {"ArchiveFromDate", "0"},
                {"ArchiveToYear", "8"},   {"ArchiveToMonth", "11"},   {"ArchiveToDate", "30"},
                {"ArchiveSourceDiv", "0"}};
  }
  // Page command 1, then the panel's button, as the user goes.
  void RunArchive() {
    frame_->OnPageCommand(kCmdArchive);
    ASSERT_EQ(page_.Fire("IDButtonArchive", pagehost::ElementEvent::Click), 1);
    cv::PumpWaitingMessages();
  }
  // The names of the files with that extension in the archive folder, sorted.
  std::vector<std::string> Archived(const fs::path& articles, const std::string& ext) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(articles / "archive", ec))
      if (entry.path().extension() == ext) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  bool Called(const std::string& line) const {
    for (const std::string& l : page_.Trace())
      if (l == line) return true;
    return false;
  }

  // Runs the update that is due: its start timer fires, its worker is waited for, what it handed
  // over is shown and its watch tick ends it. True when an update ran.
  bool RunDueUpdate() {
    update::CNewsUpdateDialog* update = frame_->GetNewsUpdate();
    if (update == nullptr || update->GetState() != 1) return false;
    frame_->OnTimer(update::kUpdateStartTimer);
    update = frame_->GetNewsUpdate();
    if (update == nullptr || !update->IsRunInProgress()) return false;
    EXPECT_TRUE(update->WaitForWorker(std::chrono::minutes(1)));
    cv::PumpWaitingMessages();
    if (frame_->GetNewsUpdate() != nullptr) frame_->OnTimer(update::kUpdateWatchTimer);
    cv::PumpWaitingMessages();
    return true;
  }
  // The article files in "aml".
  int ArticleFiles() const {
    int n = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(frame_->ArticlesFolder() / "aml", ec))
      n += entry.path().extension() == ".aml";
    return n;
  }
  // The records of the saved index, as the next start reads them.
  int SavedRecords() const {
    CArticleStore saved;
    saved.SetArticlesFolder(frame_->ArticlesFolder());
    saved.LoadIndex(frame_->ArticlesFolder() / "urlData.dat", nullptr);
    return saved.GetArticleCount();
  }

  test::FrameRoots roots_;
  std::function<void()> duringPurge_;
  FakePageHost page_;
  test::RecordingWindow window_;
  std::map<std::string, std::string> choices_;
  std::shared_ptr<TellingDesktop> desktop_ = std::make_shared<TellingDesktop>();
  std::vector<std::string> questions_;
  std::unique_ptr<TestFrame> frame_;
};

TEST_F(FrameArchive, ArchiveButtonWritesTheSourceCompilesTheBookAndDeletesTheRange) {
  Make();
  const std::vector<std::string> names = AddArticles(29, 6);  // 29-31 December, 1-3 January
  ChooseDecember2004();
  RunArchive();

  // The source is named after the times of the first and last article written (the view's
  // order, newest first); the book beside it has the same name.
  const fs::path archive = frame_->ArticlesFolder() / "archive";
  const std::string source = "200412310000_TO_200412290000.txt";
  EXPECT_EQ(Archived(frame_->ArticlesFolder(), ".txt"), std::vector<std::string>{source});
  ASSERT_EQ(Archived(frame_->ArticlesFolder(), ".bv3"), std::vector<std::string>{"200412310000_TO_200412290000.bv3"});
  bookc::test::Bv3Book book;
  std::string error;
  ASSERT_TRUE(bookc::test::ReadBv3((archive / "200412310000_TO_200412290000.bv3").string(), book, error)) << error;
  EXPECT_GT(book.paragraphs, 0u);
  EXPECT_EQ(desktop_->told, std::vector<std::string>{"Corvane: " + source + " created successfully"});
  EXPECT_TRUE(questions_.empty());

  // The archived days are gone from the store and the folder; January stays.
  EXPECT_EQ(Store().GetArticleCount(), 3);
  for (size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(fs::exists(frame_->ArticlesFolder() / "aml" / names[i]), i >= 3) << names[i];
  EXPECT_FALSE(frame_->BookExport().IsCompileRunning());
  EXPECT_FALSE(bookc::CBookCompileJob::IsCompileRunning());
}

// The archive of a range holds every article of the range, whatever the list shows, and exactly
// those articles leave the store and the folder: with a quick find or a source filter on, an
// archive of the view would delete articles it never held.
TEST_F(FrameArchive, ArchiveRunWithAFilterOnArchivesAndDeletesTheWholeRange) {
  struct Case {
    const char* what;
    std::function<void()> filter;
    int rows;
  };
  const Case cases[] = {
      {"quick find", [this] { page_.Fire("QuickFindEdit", pagehost::ElementEvent::KeyUp, "Then"); }, 2},
      {"news source", [this] { page_.SimulateNavigation("res://articles/%3C3:Daily%3E"); }, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case on a folder of its own making.
    frame_.reset();
    fs::remove_all(roots_.Articles());
    fs::create_directories(roots_.Articles());
    Make();
    ASSERT_EQ(frame_->ArticlesFolder(), roots_.Articles());
    // 26-31 December and 1-6 January; one title of each half holds "Then"; the sources alternate.
    const fs::path aml = frame_->ArticlesFolder() / "aml";
    fs::create_directories(aml);
    std::vector<std::string> names, titles;
    for (int i = 0; i < 12; ++i) {
      const int day = 26 + i;
      const std::string source = i % 2 ? "Daily" : "Wire";
      char name[96];
      std::snprintf(name, sizeof name, "%s%02d0900_%s_%032x.aml", day <= 31 ? "200412" : "200501",
                    day <= 31 ? day : day - 31, source.c_str(), i + 1);
      const std::string title = (i == 2 || i == 8 ? "Then and now " : "Story ") + std::to_string(i);
      test::WriteAll(aml / name, ArticleText(title, 2));
      auto record = storetest::MakeRecord(name, title, 100 + i);
      Store().AddCategoryValue(kCategoryNewsSource, record->source);
      Store().AddArticle(std::move(record));
      names.push_back(name);
      titles.push_back(title);
    }
    Store().ClearFilters(FALSE);
    frame_->RefreshSubjectList();
    c.filter();
    cv::PumpWaitingMessages();
    ASSERT_EQ(Store().GetViewCount(), c.rows);

    ChooseDecember2004();
    RunArchive();

    const std::vector<std::string> sources = Archived(frame_->ArticlesFolder(), ".txt");
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0], "200412310900_TO_200412260900.txt");
    const std::string archived = test::ReadAll(frame_->ArticlesFolder() / "archive" / sources[0]);
    size_t held = 0;
    for (size_t at = archived.find("<new>"); at != std::string::npos; at = archived.find("<new>", at + 1)) ++held;
    EXPECT_EQ(held, 6u) << "every article of December";
    ASSERT_EQ(Archived(frame_->ArticlesFolder(), ".bv3").size(), 1u);
    int files = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      const bool december = i < 6;
      EXPECT_EQ(archived.find("<new>" + titles[i] + "\r\n") != std::string::npos, december) << titles[i];
      EXPECT_EQ(fs::exists(aml / names[i]), !december) << names[i];
      files += fs::exists(aml / names[i]) ? 1 : 0;
    }
    EXPECT_EQ(files, 6);
    EXPECT_EQ(Store().GetArticleCount(), 6) << "January stays";
  }
}

// The message names the book by its path, and the articles folder's name is the user's: it reaches
// the page as text.
TEST_F(FrameArchive, Bv2MessageShowsAFolderNameWithMarkupAsText) {
  const fs::path folder = roots_.Home() / "<i>News</i> & Co";
  fs::create_directories(folder);
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("ArticlesFolder", folder.string());
  Make();
  ASSERT_EQ(frame_->ArticlesFolder(), folder);
  AddArticles(30, 2);
  page_.ClearTrace();
  frame_->OnPageCommand(kCmdExportBv2);
  const fs::path path = folder / "archive" / "200412300000_TO_200412310000.bv";
  ASSERT_TRUE(fs::exists(path));
  EXPECT_TRUE(Called("call CV_ShowMessageBox(\"BV2 File Created\", \"The Files are saved as<BR>" + EscapeHtml(path.string()) +
                     "\", \"info\", \"\")"))
      << ::testing::PrintToString(page_.Trace());
}

TEST_F(FrameArchive, Bv2CommandWritesTheViewAsABookAndSaysWhere) {
  Make();
  page_.ClearTrace();
  frame_->OnPageCommand(kCmdExportBv2);
  EXPECT_TRUE(page_.Trace().empty()) << "an empty view gives no book and no message";
  EXPECT_TRUE(Archived(frame_->ArticlesFolder(), ".bv").empty());

  AddArticles(30, 4);
  page_.ClearTrace();
  frame_->OnPageCommand(kCmdExportBv2);
  // Named after the last and the first article of the view (oldest, newest).
  const fs::path path = frame_->ArticlesFolder() / "archive" / "200412300000_TO_200501020000.bv";
  EXPECT_TRUE(Called("call CV_ShowMessageBox(\"BV2 File Created\", \"The Files are saved as<BR>" + path.string() +
                     "\", \"info\", \"\")"))
      << ::testing::PrintToString(page_.Trace());
  bookc::CBv2BookReader reader;
  ASSERT_EQ(reader.Open(path.string(), bookc::CBv2BookReader::kModeReadOnly), bookc::kBv2Opened);
  EXPECT_EQ(reader.GetEntryCount(), 4u);
  EXPECT_TRUE(reader.Verify());
}

// A close while the archive compiles (the window's close, which reaches the frame between the
// compile's steps) stops the compile at its next check: no book, the failure's question, nothing
// deleted; the next close ends the program.
TEST_F(FrameArchive, ClosingDuringTheCompileEndsItEarly) {
  int pumps = 0;
  int closeAt = 3;
  Make([&] {
    cv::PumpWaitingMessages();
    if (++pumps == closeAt) frame_->SaveAndClose();
    return true;
  });
  AddArticles(1, 620, 8, 20);  // 620 articles in December 2004
  ChooseDecember2004();
  RunArchive();

  const fs::path archive = frame_->ArticlesFolder() / "archive";
  const std::vector<std::string> sources = Archived(frame_->ArticlesFolder(), ".txt");
  ASSERT_EQ(sources.size(), 1u);
  EXPECT_TRUE(Archived(frame_->ArticlesFolder(), ".bv3").empty()) << "the stopped compile leaves no book";
  EXPECT_LE(pumps, closeAt + 1) << "the compile stopped at its next check";
  EXPECT_EQ(questions_, std::vector<std::string>{kArchiveFailedQuestion});
  EXPECT_EQ(Store().GetArticleCount(), 620) << "answered No: nothing deleted";
  EXPECT_FALSE(window_.destroyed) << "the close waits for the compile to return";
  EXPECT_FALSE(bookc::CBookCompileJob::IsCompileRunning());
  EXPECT_FALSE(frame_->BookExport().IsCompileRunning());

  // The same archive left alone runs its whole compile, which pumps far more often.
  fs::remove(archive / sources[0]);
  pumps = 0;
  closeAt = -1;
  RunArchive();
  EXPECT_EQ(Archived(frame_->ArticlesFolder(), ".bv3").size(), 1u);
  EXPECT_GT(pumps, 10 * (3 + 1));
  EXPECT_EQ(Store().GetArticleCount(), 0);

  frame_->SaveAndClose();
  EXPECT_TRUE(window_.destroyed) << "no compile runs now: the close goes through";
}

// The archive's book, the BV3 book and a handheld book each pump the main loop while they compile,
// and the compiler's running flag is one for the process: a second compile asked for meanwhile is
// refused with a message (begun, its end stopped the first with "The compile was stopped"), and
// the first makes its book.
TEST_F(FrameArchive, OneBookCompilesAtATimeAndASecondIsRefusedWithAMessage) {
  enum Kind { kArchive, kFileBook, kHandheldBook };
  const struct {
    const char* name;
    Kind outer, inner;
  } cases[] = {{"a handheld book during the archive", kArchive, kHandheldBook},
               {"the archive during the BV3 book", kFileBook, kArchive},
               {"the BV3 book during a handheld book", kHandheldBook, kFileBook}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool innerAsked = false;
    // The second is asked for through the page, whose clicks reach the frame while the first
    // compile pumps the main loop; the first is started by a direct call (a click's message would
    // hold the others back until it returns).
    const auto ask = [&](Kind kind) {
      switch (kind) {
        case kArchive:
          ChooseDecember2004();
          RunArchive();
          break;
        case kFileBook:
          frame_->OnPageCommand(kCmdExportBv3);
          ASSERT_EQ(page_.Fire("IDButtonExportTime", pagehost::ElementEvent::Click), 1);
          cv::PumpWaitingMessages();
          break;
        case kHandheldBook:
          frame_->ExportForPalm();
          ASSERT_EQ(page_.Fire("IDButtonExportTime", pagehost::ElementEvent::Click), 1);
          cv::PumpWaitingMessages();
          break;
      }
    };
    Make([&] {
      cv::PumpWaitingMessages();
      if (!innerAsked && frame_->BookExport().IsCompileRunning()) {
        innerAsked = true;
        ask(c.inner);
      }
      return true;
    });
    desktop_->chosenBook = (roots_.Home() / "chosen.bv3").string();
    AddArticles(29, 6);
    page_.ClearTrace();
    switch (c.outer) {
      case kArchive: {
        ChooseDecember2004();
        frame_->OnPageCommand(kCmdArchive);
        CElementClickSink button;
        ASSERT_TRUE(button.Connect(&page_, "IDButtonArchive"));
        frame_->OnPageClick(&button);
        break;
      }
      case kFileBook:
        frame_->OnPageCommand(kCmdExportBv3);
        frame_->BookExport().CompileBv3Book();
        break;
      case kHandheldBook:
        frame_->ExportForPalm();
        frame_->CompilePalmBook();
        break;
    }
    ASSERT_TRUE(innerAsked);
    EXPECT_TRUE(Called(std::string("call CV_ShowMessageBox(\"") + kCompileRunningHeading + "\", \"" +
                       kCompileRunningMessage + "\", \"info\", \"\")"))
        << ::testing::PrintToString(page_.Trace());
    EXPECT_TRUE(questions_.empty()) << "the first compile failed";
    const fs::path made = c.outer == kArchive    ? frame_->ArticlesFolder() / "archive" / "200412310000_TO_200412290000.bv3"
                          : c.outer == kFileBook ? fs::path(desktop_->chosenBook)
                                                 : frame_->ArticlesFolder() / "Bv3News.BV3";
    EXPECT_TRUE(fs::is_regular_file(made)) << made;
    EXPECT_EQ(Store().GetArticleCount(), c.outer == kArchive ? 3 : 6) << "the refused archive deleted nothing";
    EXPECT_FALSE(frame_->BookExport().IsCompileRunning());
    EXPECT_FALSE(bookc::CBookCompileJob::IsCompileRunning());
    frame_.reset();
    Program().Reset();
    fs::remove_all(roots_.Articles());
    fs::remove(desktop_->chosenBook);
    questions_.clear();
  }
}

// Every purge takes records out and deletes their files while the main loop runs. The timer's update
// and the user's that fall due meanwhile wait for its end; the update then starts and finds the
// files gone (begun during the purge, it took the files not yet deleted back in, and the store kept
// records without files). The store, the saved index and the folder agree afterwards.
TEST_F(FrameArchive, NoUpdateStartsWhileAPurgeRuns) {
  const struct {
    const char* name;
    int records;  // after the purge and the update
  } cases[] = {{"Delete Old Articles", 3}, {"the archive's delete", 3}, {"the start-up purge", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = c.name;
    CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("purgeVal", 0);
    Make();
    AddArticles(29, 6);  // 29-31 December, 1-3 January
    bool ranDuring = false;
    bool purged = false;
    duringPurge_ = [&] {
      purged = true;
      frame_->OnTimer(kTimerAutoUpdate);
      frame_->OnPageCommand(kCmdUpdateNow);
      ranDuring = RunDueUpdate();
    };
    if (name == "Delete Old Articles") {
      choices_ = {{"PurgeFromYear", "8"}, {"PurgeFromMonth", "11"}, {"PurgeFromDate", "0"},
                  {"PurgeToYear", "8"},   {"PurgeToMonth", "11"},   {"PurgeToDate", "30"}};
      frame_->OnPageCommand(kCmdPurge);
      ASSERT_EQ(page_.Fire("IDButtonPurge", pagehost::ElementEvent::Click), 1);
      cv::PumpWaitingMessages();
    } else if (name == "the archive's delete") {
      ChooseDecember2004();
      RunArchive();
    } else {
      // The index with the six articles, read by the next start, whose purge takes them all.
      frame_->SaveAndClose(FALSE);
      frame_.reset();
      Program().Reset();
      CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("purgeVal", 2);
      Make();
    }
    ASSERT_TRUE(purged);
    EXPECT_FALSE(ranDuring) << "an update ran during the purge";
    EXPECT_TRUE(RunDueUpdate()) << "the update asked for during the purge runs after it";
    EXPECT_EQ(Store().GetArticleCount(), c.records);
    EXPECT_EQ(ArticleFiles(), c.records);
    frame_->SaveAndClose(FALSE);
    EXPECT_EQ(SavedRecords(), c.records);
    duringPurge_ = nullptr;
    frame_.reset();
    Program().Reset();
    fs::remove_all(roots_.Articles());
  }
}

// The archive holds updates off from its compile to the end of its delete: an update asked for
// while the compile runs starts after the delete, so that the article it brings into the range
// (here one an ended update left in the folder, which every update takes back in at its start)
// stays, in the store and in the folder.
TEST_F(FrameArchive, AnUpdateAskedForDuringTheArchiveWaitsForItsDelete) {
  bool ranDuring = false;
  bool asked = false;
  Make([&] {
    cv::PumpWaitingMessages();
    if (!asked && frame_->BookExport().IsCompileRunning()) {
      asked = true;
      frame_->OnPageCommand(kCmdUpdateNow);
      ranDuring = RunDueUpdate();
    }
    return true;
  });
  AddArticles(29, 6);
  const std::string left = "200412300900_Wire_0000000000000000000000000000abcd.aml";
  test::WriteAll(frame_->ArticlesFolder() / "aml" / left, ArticleText("Left by an update", 4));
  ChooseDecember2004();
  RunArchive();
  ASSERT_TRUE(asked);
  EXPECT_FALSE(ranDuring) << "an update ran during the archive";
  EXPECT_EQ(Archived(frame_->ArticlesFolder(), ".bv3").size(), 1u);
  EXPECT_TRUE(fs::exists(frame_->ArticlesFolder() / "aml" / left)) << "deleted unarchived";
  EXPECT_TRUE(RunDueUpdate());
  EXPECT_EQ(Store().GetArticleCount(), 4) << "January's three and the update's one";
  EXPECT_EQ(ArticleFiles(), 4);
}

// The articles folder moved while the program runs: the store, the script registry, the archive
// and the sync log all work on the new folder.
TEST_F(FrameArchive, AfterAMoveEveryHolderWorksOnTheNewFolder) {
  const fs::path old = roots_.Articles();
  const fs::path moved = old.parent_path() / "moved articles";
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("ArticlesFolderPending", moved.string());
  Make();
  const std::vector<std::string> names = AddArticles(20, 4);
  test::WriteAll(old / "scripts" / "daily[01]harvo.txt", "DEF\r\nsource = \"Daily\"\r\nEND\r\n");
  frame_->ContinueStartup();
  frame_->OnTimer(kTimerFolderMove);
  ASSERT_EQ(frame_->ArticlesFolder(), moved);
  ASSERT_TRUE(fs::is_regular_file(moved / "aml" / names[0]));

  // A deletion takes the file from the new folder.
  BOOL found = FALSE;
  const int row = Store().FindViewIndex(names[0], &found);
  ASSERT_TRUE(found);
  Store().SetSelection({row});
  Store().DeleteSelected();
  EXPECT_FALSE(fs::exists(moved / "aml" / names[0])) << "deleted from the folder in use";
  EXPECT_EQ(Store().GetArticleCount(), 3);

  // The script registry renames in the new scripts folder.
  ASSERT_NE(frame_->GetScriptRegistry(), nullptr);
  EXPECT_TRUE(frame_->GetScriptRegistry()->RenameScriptFile("daily", TRUE));
  EXPECT_TRUE(fs::is_regular_file(moved / "scripts" / "daily[99901]harvo.txt"));

  // The archive's source and book go to the new folder's archive.
  ChooseDecember2004();
  RunArchive();
  EXPECT_EQ(Archived(moved, ".bv3"), std::vector<std::string>{"200412230000_TO_200412210000.bv3"})
      << ::testing::PrintToString(desktop_->told);
  EXPECT_TRUE(Archived(old, ".txt").empty());

  // The device-sync log goes there too.
  Store().AppendSyncLog("after the move");
  EXPECT_NE(test::ReadAll(moved / "logs" / "CvSyncLog.txt").find("after the move"), std::string::npos);
}

}  // namespace
}  // namespace cv::shell
