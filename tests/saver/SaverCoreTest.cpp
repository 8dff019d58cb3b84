// The saver without a display: command line, settings, article list, page composition and the show's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "saver/SaverArticleList.h"
#include "saver/SaverPage.h"
#include "saver/SaverSettings.h"
#include "saver/SaverShow.h"
#include "tests/support/TestEnv.h"

namespace cv::saver {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// ---- Command line and settings -----------------------------------------------------------------

TEST(SaverCommandLine, LetterAfterTheFirstSwitchPicksTheMode) {
  // `owned` is true in the table for the forms that name the settings switch and false for an
  // empty line, although both give Settings. `preview` is the number read after the letter p, with
  // 0 for none.
  struct Case {
    const char* line;
    SaverMode mode;
    bool owned;
    unsigned long preview;
  };
  // Only the first switch counts: in "saver.scr /s /p 5" the s decides and the 5 is never taken as
  // a preview. A letter that is neither c, s nor p still gives Show. The preview number needs a
  // blank before it and must start with a digit, so "/p x99" and "/p9" both give 0.
  const Case cases[] = {
      {"", SaverMode::Settings, false, 0},        {"/c", SaverMode::Settings, true, 0},
      {"/c:5678", SaverMode::Settings, true, 0},  {"-C", SaverMode::Settings, true, 0},
      {"/S", SaverMode::Show, false, 0},          {"-s", SaverMode::Show, false, 0},
      {"/x", SaverMode::Show, false, 0},          {"/p", SaverMode::Show, false, 0},
      {"/p 1234", SaverMode::Show, false, 1234},  {"/P   77", SaverMode::Show, false, 77},
      {"/p x99", SaverMode::Show, false, 0},      {"/p9", SaverMode::Show, false, 0},  // one character only
      {"saver.scr /s /p 5", SaverMode::Show, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const SaverCommand command = ParseSaverCommandLine(c.line);
    EXPECT_EQ(command.mode, c.mode);
    EXPECT_EQ(command.owned, c.owned);
    EXPECT_EQ(command.preview, c.preview);
  }
}

TEST(SaverSettingsStore, ReadingCreatesEveryValueWithItsDefaultAndWritingRoundTrips) {
  // Must stand before the first read: the default article folder is expected under this object's
  // home, and it has to live until the last read at the end of the test.
  test::TempRoots roots;
  const SaverSettings first = ReadSaverSettings();
  EXPECT_EQ(first.articlePath, (roots.Home() / "articles").string());
  // Opened after the first read on purpose, since reading is what puts the missing values there.
  // ASSERT is used because the lines below dereference the key.
  auto key = reg::Key::Open(reg::Root::LocalMachine, kSaverSettingsKey, false);
  ASSERT_TRUE(key);
  // Nine is the eight numbers of the table below plus the string "articlepath".
  EXPECT_EQ(key->ValueNames().size(), 9u);
  const std::pair<const char*, uint32_t> defaults[] = {{"timeout", 5},  {"fntSize", 2},    {"expiration", 2},
                                                       {"random", 0},   {"mouseExit", 0},  {"autoscroll", 1},
                                                       {"shownew", 0},  {"autoscrollspeed", 9}};
  for (const auto& [name, value] : defaults) EXPECT_EQ(key->GetDWord(name), value) << name;

  // The values go in by position: path, timeout, fntSize, expiration, random, mouseExit,
  // autoscroll, shownew, autoscrollspeed. Each number differs from its default, so a value that
  // was not written would come back as the default and be noticed. Changing the order of the
  // struct's members means changing this line too.
  SaverSettings changed{"/srv/news", 20, 0, 3, 1, 1, 0, 1, 4};
  WriteSaverSettings(changed);
  const SaverSettings back = ReadSaverSettings();
  EXPECT_EQ(back.articlePath, "/srv/news");
  EXPECT_EQ(back.timeout, 20u);
  EXPECT_EQ(back.fntSize, 0u);
  EXPECT_EQ(back.expiration, 3u);
  EXPECT_EQ(back.random, 1u);
  EXPECT_EQ(back.mouseExit, 1u);
  EXPECT_EQ(back.autoscroll, 0u);
  EXPECT_EQ(back.shownew, 1u);
  EXPECT_EQ(back.autoscrollspeed, 4u);

  // The Windows default of the folder reads as its place here.
  key->SetString("articlepath", "c:\\articles");
  // The value was changed through the key opened earlier, so ReadSaverSettings has to go to the
  // store on each call; a remembered result would still say /srv/news.
  EXPECT_EQ(ReadSaverSettings().articlePath, (roots.Home() / "articles").string());
}

// A timeout missing from the list maps to -1, which is also GTK's value for a combo box without a
// selection. Going back, -1 returns the second argument, so 20 becomes -1 and then 20 again, while
// a real index such as 2 ignores that argument and gives 30.
TEST(SaverSettingsStore, TimeoutListKeepsAValueItDoesNotOffer) {
  EXPECT_EQ(TimeoutToIndex(5), 0);
  EXPECT_EQ(TimeoutToIndex(60), 3);
  EXPECT_EQ(TimeoutToIndex(20), -1);
  EXPECT_EQ(IndexToTimeout(-1, 20), 20u);
  EXPECT_EQ(IndexToTimeout(2, 20), 30u);
}

// ---- Article list --------------------------------------------------------------------------------

constexpr LocalDate kToday{2026, 3, 1};  // the day after a short February

// The age is a difference of calendar days, not of hours or of the digits in the name. From 28
// February to 1 March 2026 is one day, though 20260301 - 20260228 is 73. So 0 takes today only, 1
// reaches back to 28 February and 2 to 27 February. With 3 an article from 2010 still passes. A
// name without a date fails under a day limit such as 2 but passes with 7, where no limit applies.
TEST(SaverArticleList, ExpirationCountsWholeCalendarDays) {
  struct Case {
    const char* name;
    uint32_t expiration;
    bool passes;
  };
  const Case cases[] = {
      {"202603010900_Src_a.aml", 0, true},  {"202602281200_Src_a.aml", 0, false},
      {"202602281200_Src_a.aml", 1, true},  {"202602271200_Src_a.aml", 1, false},
      {"202602271200_Src_a.aml", 2, true},  {"202602261200_Src_a.aml", 2, false},
      {"202603020000_Src_a.aml", 2, false},  // dated tomorrow
      {"201001010000_Src_a.aml", 3, true},  {"notadate.aml", 2, false},
      {"notadate.aml", 7, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(c.expiration));
    EXPECT_EQ(CSaverArticleList::IsWithinExpiration(c.name, c.expiration, kToday), c.passes);
  }
}

// Gives a test its own article folder with the "aml" subfolder that the list reads. The show's
// tests further down build on it. GoogleTest makes a new object for each test, so no article or
// list file carries over to the next.
class SaverFolder : public ::testing::Test {
 protected:
  // The default text has the shape the page composer expects: a title line, a category line, then
  // the body. Tests that only look at names can leave it out.
  void Article(const std::string& name, const std::string& text = "<new>Title\n<catset>x</catset>\n\nbody\n") {
    test::WriteAll(dir_ / "aml" / name, text);
  }
  void SetUp() override { fs::create_directories(dir_ / "aml"); }
  test::TempDir dir_;
};

TEST_F(SaverFolder, ScanKeepsTheExpirationAndSortsNewestFirst) {
  Article("202602271000_B_old.aml");
  Article("202603010800_A_new.aml");
  Article("202602281200_C_mid.aml");
  Article("202601010000_D_gone.aml");
  Article("202603010800_A_same-minute.aml");
  test::WriteAll(dir_ / "aml/202603010900_A_x.txt", "not an article");
  CSaverArticleList list;
  // With 2 the window reaches back to 27 February, so the January article drops out, and the .txt
  // file is passed over despite its fitting date. The four names left make the count differ from
  // the empty list, hence true.
  EXPECT_TRUE(list.ScanArticleFolder(dir_.Path(), 2, kToday));
  // The newest minute comes first, but the two articles of 08:00 stand in ascending name order.
  // Sorting whole names in reverse would put "same-minute" before "new".
  EXPECT_EQ(list.Names(), (Names{"202603010800_A_new.aml", "202603010800_A_same-minute.aml",
                                 "202602281200_C_mid.aml", "202602271000_B_old.aml"}));
  EXPECT_FALSE(list.ScanArticleFolder(dir_.Path(), 2, kToday));  // same count: no change
  // The narrower limit leaves only the two articles of 1 March. The count falls from 4 to 2, and a
  // smaller count is reported as a change just as a larger one is.
  EXPECT_TRUE(list.ScanArticleFolder(dir_.Path(), 0, kToday));
  EXPECT_EQ(list.Count(), 2u);
}

TEST_F(SaverFolder, LatestNamesOneExistingArticleOrNothing) {
  Article("202603010800_A_new.aml");
  CSaverArticleList list;
  EXPECT_FALSE(list.LoadLatestArticle(dir_.Path()));  // no list
  test::WriteAll(dir_ / "latest", "");
  EXPECT_FALSE(list.LoadLatestArticle(dir_.Path()));
  test::WriteAll(dir_ / "latest", "202603019999_A_missing.aml\r\n");
  EXPECT_FALSE(list.LoadLatestArticle(dir_.Path()));
  // Seen from "aml" this path leads to a file that does exist, the list itself. The refusal
  // therefore has to come from the form of the name and not from a failed lookup.
  test::WriteAll(dir_ / "latest", "../latest\r\n");
  EXPECT_FALSE(list.LoadLatestArticle(dir_.Path()));
  // Only the first line is used, without its CR; the second line neither joins the list nor spoils
  // it.
  test::WriteAll(dir_ / "latest", "202603010800_A_new.aml\r\nsomething else\r\n");
  EXPECT_TRUE(list.LoadLatestArticle(dir_.Path()));
  EXPECT_EQ(list.Names(), Names{"202603010800_A_new.aml"});
}

// The file lists the oldest name first, so its last fifty lines are n11 to n60. The list already
// holds n60, which leaves 49 to add behind it, read from the end of the file: index k then holds
// n(60 - k), for example n11 at 49.
TEST_F(SaverFolder, LatestAllAddsItsLastFiftyNewestFirstBehindTheListAndOnlyOnce) {
  std::string all;
  for (int i = 1; i <= 60; ++i) all.append("n").append(std::to_string(i)).append(".aml\r\n");
  test::WriteAll(dir_ / "latestall", all);
  // LoadLatestArticle accepts n60 only if its file exists. The names merged from "latestall" have
  // no files here and are taken all the same.
  Article("n60.aml");
  CSaverArticleList list;
  test::WriteAll(dir_ / "latest", "n60.aml\n");
  ASSERT_TRUE(list.LoadLatestArticle(dir_.Path()));
  EXPECT_TRUE(list.MergeLatestAll(dir_.Path()));
  ASSERT_EQ(list.Count(), 50u);
  EXPECT_EQ(list.Names()[0], "n60.aml");
  EXPECT_EQ(list.Names()[1], "n59.aml");
  EXPECT_EQ(list.Names()[49], "n11.aml");
  EXPECT_FALSE(list.MergeLatestAll(dir_.Path()));
  test::WriteAll(dir_ / "latestall", all + "n61.aml\n");  // LF lines read the same
  // The last fifty lines are now n12 to n61, of which only n61 is new. It goes to the back
  // although it is the newest: a merge orders what it adds and leaves the entries already there in
  // place.
  EXPECT_TRUE(list.MergeLatestAll(dir_.Path()));
  EXPECT_EQ(list.Names().back(), "n61.aml");
}

TEST(SaverArticleListStep, StepsWrapAtBothEndsAndRandomPicksFromTheWholeList) {
  test::TempDir dir;
  fs::create_directories(dir / "aml");
  for (const char* n : {"202603010003_S_c.aml", "202603010002_S_b.aml", "202603010001_S_a.aml"})
    test::WriteAll(dir / "aml" / n, "x");
  CSaverArticleList list;
  // A limit of 3 lets the articles pass at any age. The order is then c, b, a, and the index
  // starts at 0.
  list.ScanArticleFolder(dir.Path(), 3, kToday);
  // The first argument is the direction, with false for back, and the second asks for a random
  // pick. Going back from 0 wraps to 2, and going forward from there wraps to 0.
  list.StepArticle(false, false, nullptr);
  EXPECT_EQ(list.Current(), 2u);
  list.StepArticle(true, false, nullptr);
  EXPECT_EQ(list.Current(), 0u);
  list.StepArticle(true, false, nullptr);
  EXPECT_EQ(list.Current(), 1u);
  std::vector<size_t> asked;
  // The picker is given the size of the list and its answer becomes the index. The recorded 3
  // shows that it was asked once and that the current article was not taken out of the choice.
  list.StepArticle(true, true, [&](size_t count) {
    asked.push_back(count);
    return size_t(2);
  });
  EXPECT_EQ(list.Current(), 2u);
  EXPECT_EQ(asked, std::vector<size_t>{3});

  CSaverArticleList one;
  test::TempDir single;
  fs::create_directories(single / "aml");
  test::WriteAll(single / "aml/202603010001_S_a.aml", "x");
  one.ScanArticleFolder(single.Path(), 3, kToday);
  // With a single article the index stays 0 in both directions, even when a random pick is asked
  // for and no picker is given.
  for (int i = 0; i < 5; ++i) {
    one.StepArticle(i % 2 == 0, true, nullptr);
    EXPECT_EQ(one.Current(), 0u);
  }
  CSaverArticleList empty;
  empty.StepArticle(true, true, nullptr);  // nothing to step, nothing to fail
  EXPECT_EQ(empty.Count(), 0u);
}

// ---- Page composition ----------------------------------------------------------------------------

TEST(SaverPage, StripFontSizesRemovesOnlyShortQuotedSizesInsideFontTags) {
  // The attribute goes but the blank before it stays, which is why "<font >" is expected. The tag
  // name matches in either case. A value of two characters such as +1 is removed, one of six is
  // kept.
  const std::pair<const char*, const char*> cases[] = {
      {"<font size=\"2\">a</font>", "<font >a</font>"},
      {"<FONT face=\"x\" size=\"+1\">a</FONT>", "<FONT face=\"x\" >a</FONT>"},
      {"<font size=2>a</font>", "<font size=2>a</font>"},                    // not quoted
      {"<font size=\"123456\">a</font>", "<font size=\"123456\">a</font>"},  // too long a value
      {"<p>size matters</p><font size=\"2\">", "<p>size matters</p><font size=\"2\">"},  // first size is outside
      {"<font color=\"red\">a</font>", "<font color=\"red\">a</font>"},
      {"<font size=\"2\"", "<font size=\"2\""},  // no end of tag
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(StripFontSizes(in), out) << in;
}

TEST(SaverPage, ScrollIntervalsAndFontPoints) {
  // The position is the stored speed from 0 to 9 and the result is in milliseconds, so a higher
  // speed means a shorter wait. A number beyond the table comes back unchanged, as 250 does.
  const uint32_t expected[] = {100, 90, 80, 70, 60, 50, 40, 25, 15, 10};
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(GetScrollInterval(i), expected[i]);
  EXPECT_EQ(GetScrollInterval(250), 250u);
  EXPECT_EQ(FontPoints(0), 12);
  EXPECT_EQ(FontPoints(1), 14);
  EXPECT_EQ(FontPoints(2), 16);
  // A size beyond the known ones gives the same 16 points as 2, which is also the default setting.
  EXPECT_EQ(FontPoints(9), 16);
}

TEST(SaverPage, PageCarriesThePolicyTitleLogoAndEveryLocalPictureAsAFileAddress) {
  test::TempDir dir;
  const std::string folder = dir.Path().string();
  fs::create_directories(dir / "logos");
  // The logo is found by the source, the part of the article's name between the underscores, blank
  // included and without an extension.
  test::WriteAll(dir / "logos/Daily News", "logo");
  const std::string article = "<new>Storm hits coast\r\n<catset>Source=Daily News</catset>\r\n\r\n"
                              "<base href=\"http://x/\">\r\n"
                              "<p><img src=\"" + folder + "/images/a_0\"><img src=\"" + folder + "/images/a_1\"></p>\r\n"
                              "<font size=\"2\">small</font>\r\n";
  const SaverPage page = ComposeArticlePage(article, "202603010800_Daily News_storm.aml", dir.Path(), 1);
  // The CRLF ends and the empty line are gone and the body's lines are joined directly. The one
  // line feed here comes from the composer, after the title.
  const std::string body = "<img src=\"" + folder + "/logos/Daily News\"><BR><h1>Storm hits coast</h1><P>\n"
                           "<base href=\"http://x/\">"
                           "<p><img src=\"file://" + folder + "/images/a_0\"><img src=\"file://" + folder +
                           "/images/a_1\"></p><font >small</font></html>";
  // The page for the view and the page for the file share the same body. Only the view's page has
  // the policy and the style, whose 14pt follows from font size 1.
  EXPECT_EQ(page.page, std::string("<html>\n<meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"") +
                           kSaverPagePolicy + "\"><style>.Test{ font-size: 14pt; } html{ overflow-x: hidden; }</style>"
                           "<body class = Test>" + body);
  EXPECT_EQ(page.pageFile, "<html>\n<meta charset=\"utf-8\"><body>" + body);

  // No logo file, or no source in the name: no logo line.
  const SaverPage plain = ComposeArticlePage("<new>T\ncats\nline", "nosource.aml", dir.Path(), 0);
  // "cats" stands on the second line and is dropped whatever it says, so "line" is the whole body.
  EXPECT_EQ(plain.pageFile, "<html>\n<meta charset=\"utf-8\"><body><h1>T</h1><P>\nline</html>");
  EXPECT_NE(plain.page.find("font-size: 12pt;"), std::string::npos);
}

// ---- The show ------------------------------------------------------------------------------------

struct RecordingView : ISaverView {
  std::vector<std::string> pages;
  // Holds the calls in order as text, with the argument in it, so that a test can ask for an exact
  // one such as "slide 5000".
  std::vector<std::string> calls;
  void WriteHtml(const std::string& page) override {
    pages.push_back(page);
    calls.push_back("write");
  }
  void ScrollStep(int pixels) override { calls.push_back("scroll " + std::to_string(pixels)); }
  void StartSlideTimer(uint32_t ms) override { calls.push_back("slide " + std::to_string(ms)); }
  void StartScrollTimer(uint32_t ms) override { calls.push_back("scrolltimer " + std::to_string(ms)); }
  void StopScrollTimer() override {}
  void FocusBrowser() override {}
  void Close() override { calls.push_back("close"); }
  // Compares whole entries: "slide" alone would not count "slide 5000".
  int Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }
};

class SaverShowTest : public SaverFolder {
 protected:
  // With expiration 3 the fixed dates of the test articles never age out, and without autoscroll
  // no slide is held back. Tests change single fields of the copy they get.
  SaverSettings Settings() const {
    SaverSettings s;
    s.articlePath = dir_.Path().string();
    s.expiration = 3;
    s.autoscroll = 0;
    return s;
  }
  // The page file and the clock must be set before OnFirstActivate, because that call already
  // picks the first article and writes its page. The show keeps a plain pointer to `view_`, so it
  // must not outlive the fixture.
  std::unique_ptr<CSaverShow> Start(const SaverSettings& s) {
    auto show = std::make_unique<CSaverShow>(s, &view_);
    show->SetPageFile(dir_ / "aml/temp.html");
    show->SetClock([] { return std::time_t(1772323200); });  // 2026-03-01 00:00 UTC
    show->OnFirstActivate();
    return show;
  }
  // Shared by all shows started within one test, so its calls add up across them.
  RecordingView view_;
};

TEST_F(SaverShowTest, StartsWithTheLatestArticleThenTheFirstTickRescansTheFolder) {
  Article("202603010800_A_one.aml", "<new>One\ncats\nfirst body\n");
  Article("202603010900_A_two.aml", "<new>Two\ncats\nsecond body\n");
  test::WriteAll(dir_ / "latest", "202603010800_A_one.aml\r\n");
  auto show = Start(Settings());
  EXPECT_EQ(show->ShownName(), "202603010800_A_one.aml");
  // The default timeout of 5 seconds, handed to the timer in milliseconds.
  EXPECT_EQ(view_.Count("slide 5000"), 1);
  EXPECT_EQ(test::ReadAll(dir_ / "aml/temp.html"), "<html>\n<meta charset=\"utf-8\"><body><h1>One</h1><P>\nfirst body</html>");
  show->OnSlideTick();  // the rescan finds two articles where the list had one: the newest shows
  EXPECT_EQ(show->ShownName(), "202603010900_A_two.aml");
  show->OnSlideTick();
  EXPECT_EQ(show->ShownName(), "202603010800_A_one.aml");
}

TEST_F(SaverShowTest, EmptyListEndsTheShowAtOnce) {
  Article("202001010000_A_old.aml");
  SaverSettings s = Settings();
  s.expiration = 0;
  // No "latest" file exists, so the folder decides, and its only article is years too old for a
  // limit of 0. The show closes within OnFirstActivate, before a page is written.
  auto show = Start(s);
  EXPECT_TRUE(show->Closing());
  EXPECT_EQ(view_.Count("close"), 1);
  EXPECT_TRUE(view_.pages.empty());
}

TEST_F(SaverShowTest, ArticleIsShownEvenWhenThePageFileCannotBeWritten) {
  Article("202603010800_A_one.aml", "<new>One\ncats\nbody\n");
  // Built by hand because Start would set a page file that can be written. The real clock does no
  // harm here, as expiration 3 accepts any date.
  auto show = std::make_unique<CSaverShow>(Settings(), &view_);
  show->SetPageFile(dir_ / "no/such/folder/temp.html");
  show->OnFirstActivate();
  ASSERT_EQ(view_.pages.size(), 1u);
  EXPECT_NE(view_.pages[0].find("<h1>One</h1>"), std::string::npos);
}

TEST_F(SaverShowTest, LongArticleHoldsTheSlideUntilItHasScrolledToItsEnd) {
  Article("202603010800_A_one.aml");
  Article("202603010900_A_two.aml");
  SaverSettings s = Settings();
  s.autoscroll = 1;
  s.autoscrollspeed = 7;
  auto show = Start(s);
  // Speed 7 is 25 ms in the interval table.
  EXPECT_EQ(view_.Count("scrolltimer 25"), 1);
  // This tick is not held although autoscroll is on: no scroll step has been reported yet, so the
  // show does not count as scrolling.
  show->OnSlideTick();  // rescan: same count, steps on
  const std::string second = show->ShownName();
  show->OnScrollTick();
  // The argument says whether the end of the page was reached. False marks the article as still
  // scrolling, and true further down releases the slide for the next tick.
  show->OnScrollStepped(false);
  EXPECT_TRUE(show->Scrolling());
  show->OnSlideTick();
  show->OnSlideTick();
  EXPECT_EQ(show->ShownName(), second);  // held while it scrolls
  show->OnScrollStepped(true);
  show->OnSlideTick();
  EXPECT_NE(show->ShownName(), second);
}

TEST_F(SaverShowTest, ArrowsStepInManualModeWhichEndsAfterSixtySecondsOfTicks) {
  for (const char* n : {"202603010001_A_a.aml", "202603010002_A_b.aml", "202603010003_A_c.aml"}) Article(n);
  SaverSettings s = Settings();
  // Each slide tick in manual mode adds the timeout to the manual seconds, so at 30 two ticks make
  // the 60 that end it.
  s.timeout = 30;
  auto show = Start(s);
  EXPECT_EQ(show->ShownName(), "202603010003_A_c.aml");
  show->OnKey(SaverKey::Left);  // wraps to the oldest
  EXPECT_EQ(show->ShownName(), "202603010001_A_a.aml");
  show->OnKey(SaverKey::Right);
  EXPECT_EQ(show->ShownName(), "202603010003_A_c.aml");
  EXPECT_TRUE(show->ManualMode());
  show->OnSlideTick();  // 30 s of manual mode: nothing moves
  EXPECT_EQ(show->ShownName(), "202603010003_A_c.aml");
  show->OnKey(SaverKey::Right);  // arrows do not restart the manual seconds
  EXPECT_EQ(show->ManualSeconds(), 30u);
  EXPECT_TRUE(show->OnKey(SaverKey::Down));  // goes on to the browser, and restarts them
  EXPECT_EQ(show->ManualSeconds(), 0u);
  // The seconds go from 0 to 30 again. Without the restart by Down this tick would have reached 60
  // and stepped on.
  show->OnSlideTick();
  EXPECT_EQ(show->ShownName(), "202603010002_A_b.aml");
  show->OnSlideTick();  // 60 s: manual mode ends and this tick steps again
  EXPECT_FALSE(show->ManualMode());
  EXPECT_EQ(show->ShownName(), "202603010001_A_a.aml");
  EXPECT_FALSE(show->Closing());
  show->OnKey(SaverKey::Other);
  EXPECT_TRUE(show->Closing());
}

TEST_F(SaverShowTest, PointerRulesCreepNeverEndsAJumpDoesAClickOnlyWithMouseExitALinkWaits) {
  Article("202603010001_A_a.aml");
  SaverSettings s = Settings();
  s.mouseExit = 1;
  {
    auto show = Start(s);
    // Twenty moves of 3 pixels carry the pointer from 100 to 157, far more in total than the jump
    // that follows. The distance must therefore be taken from the last place and not from the
    // first.
    for (int i = 0; i < 20; ++i) show->OnMouseMove(100 + 3 * i, 100 + 3 * i);
    EXPECT_FALSE(show->Closing());
    // Six pixels along one axis are enough to end the show, where three along both were not.
    show->OnMouseMove(157 + 6, 157);
    EXPECT_TRUE(show->Closing());
  }
  {
    // Each case needs a new show, since the one before has ended. The checks ask the show itself,
    // as `view_` still holds the earlier calls.
    auto show = Start(s);
    show->OnButton();
    EXPECT_TRUE(show->Closing());
  }
  s.mouseExit = 0;
  {
    auto show = Start(s);
    show->OnMouseMove(0, 0);
    show->OnMouseMove(500, 500);
    show->OnWheel();
    EXPECT_FALSE(show->Closing());
    EXPECT_TRUE(show->ManualMode());
  }
  {
    // A plain click holds the show (manual mode, its seconds from 0) and ends nothing.
    auto show = Start(s);
    // Down enters manual mode and the tick then brings its seconds to the timeout. Only from a
    // number above 0 can the click be seen to set them back, which the two ASSERT lines make sure
    // of.
    show->OnKey(SaverKey::Down);
    show->OnSlideTick();
    ASSERT_EQ(show->ManualSeconds(), s.timeout);
    ASSERT_GT(s.timeout, 0u);
    show->OnButton();
    EXPECT_FALSE(show->Closing());
    EXPECT_TRUE(show->ManualMode());
    EXPECT_EQ(show->ManualSeconds(), 0u);
  }
  {
    // A link opened in the saver's view: the show waits for the reader, as after a click.
    auto show = Start(s);
    const std::string shown = show->ShownName();
    show->OnLinkOpened();
    EXPECT_FALSE(show->Closing());
    EXPECT_TRUE(show->ManualMode());
    EXPECT_EQ(show->ManualSeconds(), 0u);
    EXPECT_FALSE(show->Scrolling());
    // One tick adds only the default 5 seconds, well short of 60, so manual mode goes on.
    show->OnSlideTick();
    EXPECT_EQ(show->ShownName(), shown) << "the page opened stays";
    show->OnKey(SaverKey::Other);
    EXPECT_TRUE(show->Closing()) << "a key ends the show";
  }
}

TEST_F(SaverShowTest, ShowNewTakesLatestAllAndRestartsWhenItGrows) {
  Article("202603010001_A_a.aml");
  Article("202603010002_A_b.aml");
  test::WriteAll(dir_ / "latestall", "202603010001_A_a.aml\r\n");
  SaverSettings s = Settings();
  s.shownew = 1;
  auto show = Start(s);
  // The folder holds both articles, but with shownew on the list comes from "latestall", so b is
  // missing until that file names it.
  EXPECT_EQ(show->List().Names(), Names{"202603010001_A_a.aml"});
  test::WriteAll(dir_ / "latestall", "202603010001_A_a.aml\r\n202603010002_A_b.aml\r\n");
  show->OnSlideTick();  // shows a again (one entry), then finds b: the index goes back to 0
  EXPECT_EQ(show->List().Names(), (Names{"202603010001_A_a.aml", "202603010002_A_b.aml"}));
  EXPECT_EQ(show->List().Current(), 0u);
  // Steps from index 0 to 1, where the merge has put b behind a.
  show->OnSlideTick();
  EXPECT_EQ(show->ShownName(), "202603010002_A_b.aml");
}

}  // namespace
}  // namespace cv::saver
