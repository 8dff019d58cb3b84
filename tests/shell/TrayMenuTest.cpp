// The tray menu's model and the subject list's right-click menu.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/pagehost/FakePageHost.h"
#include "shell/panels/ScriptDialogs.h"
#include "shell/view/ArticleListMenu.h"
#include "shell/view/PageState.h"
#include "shell/view/TrayMenu.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleStore;
using cv::store::kCategoryNewsSource;
using cv::update::CScriptRegistry;
using cv::update::ScriptRecord;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using storetest::MakeRecord;

// Checks which items the two menus offer and what choosing each one does, without opening a real
// menu. The tray tests pass a filled store through TrayRecentArticles and BuildTrayMenu, then map
// command ids back with ClassifyTrayCommand. The list tests build a MenuFixture, preset the
// command id that its RecordingMenuFrame will return from TrackPopupMenu, and call ShowMenu, which
// runs that command before it returns. The outcome is then read from the store, the script
// records, the files on disk and the frame's log. The preset id and answer must therefore be set
// before ShowMenu is called.
std::string Name(int i) {
  char name[64];
  // Odd numbers belong to Beta and even ones to Alpha, and a higher number gives a later date: 24
  // yields 202401251200_Alpha_x24.aml. Days stop at 28 before the month advances, so 28 becomes
  // February 1st and every date is valid.
  std::snprintf(name, sizeof name, "2024%02d%02d1200_%s_x%d.aml", 1 + i / 28, 1 + i % 28, i % 2 ? "Beta" : "Alpha",
                i);
  return name;
}

TEST(TrayMenu, ListsTheTwentyNewestArticlesEvenWithAFilteredView) {
  CArticleStore store;
  for (int i = 0; i < 25; ++i) store.AddArticle(MakeRecord(Name(i), "title " + std::to_string(i), 100 + i));
  store.AddCategoryValue(kCategoryNewsSource, "Alpha");
  store.AddCategoryValue(kCategoryNewsSource, "Beta");
  store.ClearFilters(TRUE);
  // Leaves the odd numbers 1 to 23 in the view, which is 12 articles. That is fewer than twenty,
  // so a tray list taken from the view would come out too short.
  store.PushFilter(kCategoryNewsSource, store.FindSourceIndex("Beta", nullptr), 0, FALSE);
  ASSERT_EQ(store.GetViewCount(), 12);

  const std::vector<TrayArticle> recent = TrayRecentArticles(store);
  ASSERT_EQ(recent.size(), 20u);
  EXPECT_EQ(recent.front().title, "title 24") << "newest first";
  // Twenty entries counted down from 24 end at 5; articles 0 to 4 are left out.
  EXPECT_EQ(recent.back().title, "title 5");
  EXPECT_EQ(recent.front().fileName, Name(24));

  const std::vector<TrayMenuItem> items = BuildTrayMenu(recent);
  // Twenty articles, a separator, Restore, a separator and Exit make 24. Article ids run on from
  // 55001, and separators have id 0.
  ASSERT_EQ(items.size(), 24u);
  EXPECT_EQ(items[0].id, 55001u);
  EXPECT_EQ(items[19].id, 55020u);
  EXPECT_EQ(items[19].text, "title 5");
  EXPECT_EQ(items[20].id, 0u);
  EXPECT_EQ(items[21].id, kTrayRestore);
  EXPECT_EQ(items[21].text, "Restore");
  EXPECT_EQ(items[22].id, 0u);
  EXPECT_EQ(items[23].id, kTrayExit);
  EXPECT_EQ(items[23].text, "Exit");
}

TEST(TrayMenu, FewArticlesAndNoneGiveAShortMenu) {
  CArticleStore store;
  // With no articles both separators stay, so the menu never drops below these four items.
  EXPECT_EQ(BuildTrayMenu(TrayRecentArticles(store)).size(), 4u);
  store.AddArticle(MakeRecord(Name(1), "only", 1));
  EXPECT_EQ(BuildTrayMenu(TrayRecentArticles(store)).size(), 5u);
}

// An article id is 55001 plus its index, valid only below both the number of recent articles and
// twenty. With 3 articles, 55003 gives index 2 and 55004 gives None; 55021 gives None even with
// 25. Restore and Exit do not depend on the count, as the case with 0 articles shows.
TEST(TrayMenu, CommandsOfTheRange) {
  struct Case {
    UINT id;
    size_t recent;
    TrayCommandKind kind;
    size_t article;
  } cases[] = {
      {55248, 0, TrayCommandKind::Restore, 0}, {55249, 20, TrayCommandKind::Exit, 0},
      {55001, 3, TrayCommandKind::Article, 0}, {55003, 3, TrayCommandKind::Article, 2},
      {55004, 3, TrayCommandKind::None, 0},    {55021, 25, TrayCommandKind::None, 0},
      {55250, 20, TrayCommandKind::None, 0},   {55000, 20, TrayCommandKind::None, 0},
  };
  for (const Case& c : cases) {
    const TrayCommand command = ClassifyTrayCommand(c.id, c.recent);
    EXPECT_EQ(command.kind, c.kind) << c.id;
    EXPECT_EQ(command.article, c.article) << c.id;
  }
}

// Records what the menu asks of the frame and chooses a command when the menu is tracked.
class RecordingMenuFrame : public IArticleMenuFrame {
 public:
  CArticleStore* store = nullptr;
  std::vector<std::string> log;
  // The command id handed back as the user's choice; it stays in force for later ShowMenu calls
  // until a test changes it.
  uintptr_t choose = 0;
  int answer = IDNO;
  std::vector<std::string> menuTexts;
  void ShowArticle(int i) override { log.push_back("show " + std::to_string(i)); }
  void SetCurrentViewIndex(int i) override { log.push_back("current " + std::to_string(i)); }
  void ClearListSelection() override { log.push_back("clear selection"); }
  void RefreshSubjectList() override { log.push_back("refresh"); }
  // Unlike the other callbacks, this one also acts on the store, because the filter tests count
  // the rows left afterwards. The log joins both flags as digits, so "reset 01" means keep was 0
  // and edge was 1. The store pointer must be set first.
  void ResetFilter(BOOL keep, BOOL edge) override {
    store->ClearFilters(keep);
    log.push_back("reset " + std::to_string(keep) + std::to_string(edge));
  }
  void EmailArticle(int i) override { log.push_back("mail " + std::to_string(i)); }
  void SendSelectedToPalm() override { log.push_back("palm"); }
  int AskYesNo(const std::string& text, UINT flags) override {
    // The icon and the default button go into the log, so a test notices if the question stops
    // defaulting to No.
    log.push_back("ask " + MessageBoxIconName(flags) + (flags & MB_DEFBUTTON2 ? " default No: " : ": ") + text);
    return answer;
  }
  uintptr_t TrackPopupMenu(const uictl::COwnerDrawMenu& menu) override {
    // Only the latest menu is kept, and the texts change only when a menu is really tracked.
    menuTexts.clear();
    for (const auto& item : menu.Items()) menuTexts.push_back(item->IsSeparator() ? "-" : item->text);
    return choose;
  }
};

// Member order matters: articles is derived from roots, registry takes the address of scripts, and
// preferences takes that of page, so each must come after what it uses. The menu holds pointers to
// its neighbours and a lambda capturing this, so a fixture must stay where it was built.
struct MenuFixture {
  test::TempRoots roots;
  fs::path articles;
  CArticleStore store;
  std::vector<ScriptRecord> scripts;
  CScriptRegistry registry{&scripts, fs::path()};
  pagehost::FakePageHost page;
  CScriptPreferencesDialog preferences{&page};
  RecordingMenuFrame frame;
  CArticleListMenu menu;
  MenuFixture() : articles(roots.Home() / "articles") {
    fs::create_directories(articles / "aml");
    fs::create_directories(articles / "scripts");
    store.SetArticlesFolder(articles);
    registry.Attach(&scripts, articles);
    for (int i = 0; i < 4; ++i) {
      store.AddArticle(MakeRecord(Name(i), "title " + std::to_string(i), 100 + i));
      // The content is irrelevant; the file exists so that the removal test can see it disappear
      // from disk.
      test::WriteAll(articles / "aml" / Name(i), "x");
    }
    // Nothing stands between the two underscores, where the other names carry their source.
    store.AddArticle(MakeRecord("202402011200__nosource.aml", "no source", 50));
    store.AddCategoryValue(kCategoryNewsSource, "Alpha");
    store.AddCategoryValue(kCategoryNewsSource, "Beta");
    store.ClearFilters(FALSE);
    // Only Alpha gets a script record and a script file; Beta exists just as a source of articles.
    ScriptRecord alpha;
    alpha.key = "alpha";
    alpha.name = "Alpha";
    scripts.push_back(alpha);
    test::WriteAll(articles / "scripts" / "alpha[01]harvo.txt", "SOURCE \"Alpha\"");
    frame.store = &store;
    menu.SetContext([this](ScriptRecord& record) { preferences.ShowFromSourceMenu(&record); }, &store, &frame,
                    &scripts, &registry);
  }
  // Turns an article number into its current view index. Filtering and removing shift the rows, so
  // look it up again after either.
  int Row(int article) { return store.FindViewIndexByFileName(Name(article)); }
};

TEST(ArticleListMenu, OneRowOffersItsSourceAndReadState) {
  MenuFixture f;
  f.menu.ShowMenu({f.Row(0)});
  EXPECT_EQ(f.frame.menuTexts, (std::vector<std::string>{
                                   "Mark As Read ", "-", "Alpha: Change News Preferences",
                                   "Alpha: Disable News Source", "-", "Filter just Alpha", "Filter out Alpha", "-",
                                   "Show All", "-", "Remove this subject", "Mail this link", "-",
                                   "Synchronize this article to PocketPC", "Synchronize this article to Palm"}));
  f.store.MarkRead(f.Row(0));
  f.scripts[0].enabled = 0;
  // The texts are worked out anew on each call, so the same row now offers the opposite of both
  // earlier actions.
  f.menu.ShowMenu({f.Row(0)});
  EXPECT_EQ(f.frame.menuTexts[0], "Mark As Unread ");
  EXPECT_EQ(f.frame.menuTexts[3], "Alpha: Enable News Source");
}

TEST(ArticleListMenu, SeveralRowsOfferTheSelectionItems) {
  MenuFixture f;
  // The same id means Mark As Read when a single row is selected; with several rows it is Remove
  // Selected Subjects.
  f.frame.choose = 54001;
  f.menu.ShowMenu({f.Row(1), f.Row(2)});
  EXPECT_EQ(f.frame.menuTexts, (std::vector<std::string>{"Remove Selected Subjects", "-",
                                                         "Add Selected Subjects to PPC",
                                                         "Add Selected Subjects to Palm"}));
  EXPECT_EQ(f.store.FindArticleByFileName(Name(1)), nullptr);
  EXPECT_EQ(f.store.FindArticleByFileName(Name(2)), nullptr);
  EXPECT_NE(f.store.FindArticleByFileName(Name(0)), nullptr);
  EXPECT_EQ(f.frame.log, (std::vector<std::string>{"show 0", "clear selection", "refresh"}));
}

TEST(ArticleListMenu, NoRowsOrNoSourceOpenNoMenu) {
  MenuFixture f;
  // Tracking a menu would clear this marker, so its survival proves that neither call got that
  // far.
  f.frame.menuTexts = {"untouched"};
  f.menu.ShowMenu({});
  f.menu.ShowMenu({f.store.FindViewIndexByFileName("202402011200__nosource.aml")});
  EXPECT_EQ(f.frame.menuTexts, std::vector<std::string>{"untouched"});
}

TEST(ArticleListMenu, RemoveThisSubjectDeletesThatArticleOnly) {
  MenuFixture f;
  f.frame.choose = 54007;
  const int before = f.store.GetArticleCount();
  f.menu.ShowMenu({f.Row(3)});
  EXPECT_EQ(f.store.GetArticleCount(), before - 1);
  EXPECT_EQ(f.store.FindArticleByFileName(Name(3)), nullptr);
  EXPECT_FALSE(fs::exists(f.articles / "aml" / Name(3)));
  EXPECT_TRUE(fs::exists(f.articles / "aml" / Name(1)));
}

TEST(ArticleListMenu, DisablingASourceDeletesItsArticlesOnlyAfterYes) {
  for (const int answer : {IDNO, IDYES}) {
    // A new fixture for each answer, because disabling changes the record and renames the script
    // file.
    MenuFixture f;
    f.frame.choose = 54003;
    f.frame.answer = answer;
    f.menu.ShowMenu({f.Row(0)});
    EXPECT_EQ(f.scripts[0].enabled, 0);
    // The number in brackets goes from 01 to 99901 whichever answer is given; the question decides
    // only about the articles.
    EXPECT_TRUE(fs::exists(f.articles / "scripts" / "alpha[99901]harvo.txt"));
    ASSERT_FALSE(f.frame.log.empty());
    EXPECT_EQ(f.frame.log[0], "ask excl default No: " + CArticleListMenu::DisableQuestion("Alpha"));
    // Both sides are booleans, so one line covers both answers: the article is gone exactly when
    // the answer was Yes.
    EXPECT_EQ(f.store.FindArticleByFileName(Name(0)) == nullptr, answer == IDYES);
    EXPECT_EQ(f.store.FindArticleByFileName(Name(2)) == nullptr, answer == IDYES);
    EXPECT_NE(f.store.FindArticleByFileName(Name(1)), nullptr) << "Beta stays";
    if (answer == IDYES) {
      EXPECT_EQ(f.frame.log, (std::vector<std::string>{f.frame.log[0], "current 0", "show 0", "refresh"}));
    }
  }
  EXPECT_EQ(CArticleListMenu::DisableQuestion("Alpha"),
            "This script is now disabled and will no longer be updated. You can reenable it from the script manager "
            "preferences. \nDo you want to delete all articles from Alpha?");
}

TEST(ArticleListMenu, EnablingASourceAsksNothing) {
  MenuFixture f;
  f.scripts[0].enabled = 0;
  // The file name has to match the disabled record, as it would after a real disable.
  fs::rename(f.articles / "scripts" / "alpha[01]harvo.txt", f.articles / "scripts" / "alpha[99901]harvo.txt");
  f.frame.choose = 54003;
  f.menu.ShowMenu({f.Row(0)});
  EXPECT_EQ(f.scripts[0].enabled, 1);
  EXPECT_TRUE(f.frame.log.empty());
}

TEST(ArticleListMenu, FiltersAndShowAll) {
  MenuFixture f;
  f.frame.choose = 54004;
  f.menu.ShowMenu({f.Row(1)});
  // Articles 1 and 3 are from Beta.
  EXPECT_EQ(f.store.GetViewCount(), 2) << "Beta only";
  EXPECT_EQ(f.frame.log, (std::vector<std::string>{"reset 11", "refresh"}));

  f.frame.log.clear();
  f.frame.choose = 54005;
  f.menu.ShowMenu({f.Row(1)});
  // The earlier filter is reset first, otherwise nothing would remain. Articles 0 and 2 and the
  // one without a source make three.
  EXPECT_EQ(f.store.GetViewCount(), 3) << "everything but Beta";
  EXPECT_EQ(f.frame.log, (std::vector<std::string>{"reset 11", "show 0", "refresh"}));

  f.frame.log.clear();
  f.frame.choose = 54006;
  f.menu.ShowMenu({f.Row(0)});
  EXPECT_EQ(f.frame.log, (std::vector<std::string>{"reset 01", "current 0", "show 0", "refresh"}));
}

TEST(ArticleListMenu, MarkReadMailAndPreferences) {
  MenuFixture f;
  // One lookup serves all three commands, since none of them removes or filters rows.
  const int row = f.Row(2);
  f.frame.choose = 54001;
  f.menu.ShowMenu({row});
  EXPECT_TRUE(f.store.IsRead(row));
  f.frame.choose = 54008;
  f.menu.ShowMenu({row});
  EXPECT_EQ(f.frame.log.back(), "mail " + std::to_string(row));
  f.frame.choose = 54002;
  f.menu.ShowMenu({row});
  // Compares addresses: the dialog must work on the record inside the scripts vector, not on a
  // copy.
  EXPECT_EQ(f.preferences.Record(), &f.scripts[0]);
  EXPECT_TRUE(f.preferences.OpenedFromSourceMenu());
}

}  // namespace
}  // namespace cv::shell
