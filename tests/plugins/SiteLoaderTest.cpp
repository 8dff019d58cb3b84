// The site loader in process: its text operations, the article clean-up and both walks over fixture sites.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "plugins/SiteLoader.h"
#include "tests/plugins/FixtureSite.h"

namespace cv::plugins {
namespace {

namespace fs = std::filesystem;
using test::Replaced;

// ---- Text operations ---------------------------------------------------------------------------

TEST(SiteLoaderText, FindMarkerGivesStartOrEndAndFailsWhenAbsent) {
  // The text is 10 characters long and holds the marker at offsets 2 and 7. With the flag false
  // the result is the marker's first character (2), with true the offset just past it (5).
  const std::string text = "ab<x>cd<x>";
  size_t at = 99;
  EXPECT_EQ(CSiteLoader::FindMarker(text, "<x>", false, 0, &at), 0);
  EXPECT_EQ(at, 2u);
  EXPECT_EQ(CSiteLoader::FindMarker(text, "<x>", true, 0, &at), 0);
  EXPECT_EQ(at, 5u);
  // Offset 3 lies inside the first marker, so that one no longer counts and the search goes on to
  // the one at 7.
  EXPECT_EQ(CSiteLoader::FindMarker(text, "<x>", false, 3, &at), 0);
  EXPECT_EQ(at, 7u);
  // 99 is a value no search here could give, so the last check shows that three failed searches
  // left the caller's offset untouched.
  at = 99;
  EXPECT_EQ(CSiteLoader::FindMarker(text, "<y>", false, 0, &at), -100);
  EXPECT_EQ(CSiteLoader::FindMarker(text, "<x>", false, 8, &at), -100);
  EXPECT_EQ(CSiteLoader::FindMarker(text, "<x>", false, 500, &at), -100);  // beyond the end
  EXPECT_EQ(at, 99u);
}

// One call's arguments with the outcome of both operations. They share a single result code
// because both look for the same span.
struct BetweenCase {
  const char* name;
  std::string text;
  const char* start;
  const char* end;
  bool keepStart;
  bool keepEnd;
  size_t from;
  int result;
  std::string extracted;  // ExtractBetween's out
  std::string afterDelete;  // the text after DeleteBetween with the same arguments
};

TEST(SiteLoaderText, ExtractAndDeleteShareOneSpanWithOppositeKeepMeanings) {
  // A true flag puts that marker into the span: extracting returns it, deleting removes it. For
  // "x[a]y" with keepStart the span is "[a", so "[a" comes out and "x]y" stays behind. With both
  // flags false, deleting leaves the markers standing around nothing, "x[]y".
  const std::vector<BetweenCase> cases = {
      {"Inner", "x[a]y", "[", "]", false, false, 0, 0, "a", "x[]y"},
      {"KeepStart", "x[a]y", "[", "]", true, false, 0, 0, "[a", "x]y"},
      {"KeepEnd", "x[a]y", "[", "]", false, true, 0, 0, "a]", "x[y"},
      {"KeepBoth", "x[a]y", "[", "]", true, true, 0, 0, "[a]", "xy"},
      {"FromSkipsEarlierStart", "[1][2]", "[", "]", false, false, 1, 0, "2", "[1][]"},
      // The end marker is searched from the start marker's end, or from its start when kept.
      {"SameMarkerTwice", "<d>a<d>b", "<d>", "<d>", false, false, 0, 0, "a", "<d><d>b"},
      {"SameMarkerKeptFindsItself", "<d>a<d>b", "<d>", "<d>", true, false, 0, 0, "", "<d>a<d>b"},
      {"NoStart", "abc]", "[", "]", false, false, 0, -101, "unchanged", "abc]"},
      {"NoEnd", "[abc", "[", "]", false, false, 0, -101, "unchanged", "[abc"},
      {"EndOnlyBeforeStart", "]x[", "[", "]", false, false, 0, -101, "unchanged", "]x["},
  };
  for (const BetweenCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The preset text shows whether a failing extraction writes to its output: the -101 cases
    // expect it back as it was.
    std::string out = "unchanged";
    EXPECT_EQ(CSiteLoader::ExtractBetween(c.text, &out, c.start, c.end, c.keepStart, c.keepEnd, c.from), c.result);
    EXPECT_EQ(out, c.extracted);
    // DeleteBetween edits its argument in place, so it works on a copy and the case keeps its
    // original text.
    std::string text = c.text;
    EXPECT_EQ(CSiteLoader::DeleteBetween(text, c.start, c.end, c.keepStart, c.keepEnd, c.from), c.result);
    EXPECT_EQ(text, c.afterDelete);
  }
}

// The three tags start at 0, 7 and 14, each in a different case. The last argument is an end
// limit: a match counts only if its start plus the marker's length does not pass it.
TEST(SiteLoaderText, ReverseFindNoCaseFindsTheLastWholeOccurrenceBeforeTheEnd) {
  const std::string text = "<IMG a><img b><Img c>";
  EXPECT_EQ(CSiteLoader::ReverseFindNoCase(text, "<img", text.size()), 14);
  EXPECT_EQ(CSiteLoader::ReverseFindNoCase(text, "<img", 14), 7);
  // The third tag's four characters fill 14 to 17, so a limit of 18 just admits it, while 17 falls
  // back to the tag at 7.
  EXPECT_EQ(CSiteLoader::ReverseFindNoCase(text, "<img", 18), 14);  // wholly before 18
  EXPECT_EQ(CSiteLoader::ReverseFindNoCase(text, "<img", 17), 7);   // "<Img" would end at 18
  // A limit shorter than the marker, a limit beyond the text's end and an empty text all give -1,
  // with no wrap-around in the offset arithmetic.
  EXPECT_EQ(CSiteLoader::ReverseFindNoCase(text, "<img", 3), -1);
  EXPECT_EQ(CSiteLoader::ReverseFindNoCase(text, "<table", 500), -1);
  EXPECT_EQ(CSiteLoader::ReverseFindNoCase("", "<img", 0), -1);
}

// The replacement contains the searched text. A search resuming inside it would find "a" again and
// again and never end, so it has to go on behind the inserted text.
TEST(SiteLoaderText, ReplaceAllDoesNotRescanItsOwnReplacement) {
  std::string text = "a-a-a";
  CSiteLoader::ReplaceAll(text, "a", "aa");
  EXPECT_EQ(text, "aa-aa-aa");
  // An empty search text would match at every position; the call must return with the text
  // unchanged.
  CSiteLoader::ReplaceAll(text, "", "x");
  EXPECT_EQ(text, "aa-aa-aa");
}

// ---- The home-improvement article clean-up ------------------------------------------------------

std::string ArticlePage(const std::string& inner) {
  // The smallest page the clean-up accepts: the start comment, a title cell, a first table that
  // ends, and the closing comment. The tested mark-up sits between that table and the closing
  // comment, so it is all that remains in the page afterwards.
  return "<!-- start of main search table --><table><tr><td class=\"white bold\">T</td></tr></table>" + inner +
         "<!--middle contents start-->";
}

TEST(SiteLoaderDiy, ArticleWithoutCategoryCellsHasNoValues) {
  // The cell comes back as a paragraph, and the five values stay empty without making the article
  // fail.
  std::string page = ArticlePage("<td>body</td>");
  std::string title, values[5];
  ASSERT_EQ(CSiteLoader::CleanDiyArticle(page, &title, values), 0);
  EXPECT_EQ(title, "T");
  for (const std::string& v : values) EXPECT_EQ(v, "");
  EXPECT_EQ(page, "<p>body</p>");
}

TEST(SiteLoaderDiy, PictureSizesGoWholeAndTheAttributesAfterThemStay) {
  std::string page = ArticlePage("<img src=\"/a.jpg\" width=\"12\" alt=\"x\" height=\"345\" border=\"0\" />");
  std::string title, values[5];
  ASSERT_EQ(CSiteLoader::CleanDiyArticle(page, &title, values), 0);
  // Only the attribute itself goes, with two digits or three. The blanks on both sides of it stay,
  // hence the double blanks, and the closing " />" becomes " >".
  EXPECT_EQ(page, "<img src=\"/a.jpg\"  alt=\"x\"  border=\"0\" >");
}

TEST(SiteLoaderDiy, MissingMarkersLeaveTheArticleOut) {
  std::string title, values[5];
  // Each page is copied out of the list because the clean-up changes its argument. The second and
  // third pages each lack just one thing, so each failure can be laid to that alone.
  for (std::string page : {std::string("<p>no markers</p>"),
                           std::string("<!-- start of main search table --><td class=\"white bold\"></td>"
                                       "<table></table><!--middle contents start-->"),  // empty title
                           std::string("<!-- start of main search table --><td class=\"white bold\">T</td>"
                                       "<!--middle contents start-->")}) {  // no first table
    SCOPED_TRACE(page);
    EXPECT_EQ(CSiteLoader::CleanDiyArticle(page, &title, values), -101);
  }
}

// ---- Both walks over fixture sites --------------------------------------------------------------

class SiteWalk : public ::testing::Test {
 protected:
  // The server must be running before its address is read; the settings, the fixture pages and
  // Portable all use root_ afterwards.
  void SetUp() override {
    ASSERT_GT(server_.Start(), 0);
    root_ = server_.BaseUrl();
  }

  SiteSettings Settings(SiteKind kind) const {
    SiteSettings s;
    s.rootUrl = root_;
    // Only the medical site takes its image root from a path of its own, so a mix-up of the two
    // roots shows up in that walk.
    s.imageRootUrl = kind == SiteKind::HomesDiyGuide ? root_ : root_ + "/imghost";
    s.homeUrl = root_ + "/";
    s.domainName = "larkcast.test";
    s.copyright = "(c) Larkcast";
    s.timeout = std::chrono::milliseconds(5000);
    return s;
  }

  // Runs a walk with a loader that counts its reports and keeps its problems.
  int Walk(SiteKind kind, const SiteSettings& settings, const fs::path& articles = {}) {
    // Each walk gets a new loader, so nothing a loader holds carries over from one run to the next
    // within a test.
    CSiteLoader loader(kind);
    loader.SetCallBack(
        [](const char* text, int context) {
          // This lambda captures nothing and so reaches only static members, which is why titles_
          // and contexts_ are static. The 7 passed along with it must come back with every report.
          titles_.push_back(text);
          contexts_.push_back(context);
        },
        7);
    loader.SetProblemLog([this](const std::string& text) { problems_.push_back(text); });
    // The static lists outlive a test and are emptied before each run. problems_ is not emptied,
    // so a test that walks several times sees the problems of all its walks together.
    titles_.clear();
    contexts_.clear();
    const int r = loader.Run(settings, articles.empty() ? articles_.Path() : articles);
    // The folder is taken over for failed runs too, since some tests read what a broken-off walk
    // left behind.
    output_ = loader.OutputFolder();
    return r;
  }

  std::string Output(const char* file) const { return test::ReadAll(output_ / file); }

  // The output with this machine's folder and port replaced, as the golden files hold it.
  std::string Portable(const std::string& text) const {
    // For the address this reverses what ServeFixtureSite does to the pages, so golden files and
    // fixture pages use the same "@ROOT@" mark.
    return Replaced(Replaced(text, articles_.Path().string(), "@ARTICLES@"), root_, "@ROOT@");
  }

  static std::string Golden(const char* name) {
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    return test::ReadAll(fs::path(source ? source : ".") / "tests/plugins/golden" / name);
  }

  test::TempDir articles_;
  test::LoopbackHttpServer server_;
  std::string root_;
  // Set by Walk; Output has no folder to read from before the first walk.
  fs::path output_;
  std::vector<std::string> problems_;
  static inline std::vector<std::string> titles_;
  static inline std::vector<int> contexts_;
};

TEST_F(SiteWalk, HomeGuideWalkWritesTheGoldenBookAndItsPictures) {
  test::ServeFixtureSite(server_, "diy", root_);
  ASSERT_EQ(Walk(SiteKind::HomesDiyGuide, Settings(SiteKind::HomesDiyGuide)), 0);
  EXPECT_EQ(Portable(Output("Larkcast_Homes_DIY_Guide.txt")), Golden("diy.txt"));
  EXPECT_EQ(titles_, (std::vector<std::string>{"Put up a shelf", "Tile a wall", "Sand a floor"}));
  EXPECT_EQ(contexts_, (std::vector<int>{7, 7, 7}));
  EXPECT_EQ(test::ReadAll(output_ / "banner.gif"), "GIF89a banner");
  EXPECT_EQ(test::ReadAll(output_ / "shelf.jpg"), "JPEG shelf, large");  // the large picture, not sm_
  EXPECT_FALSE(fs::exists(output_ / "missing.jpg"));
  // A picture that is not on the site keeps its reference silently; only a failed save is told.
  EXPECT_TRUE(problems_.empty());
  // Links outside the menu, and the section page that failed, end nothing.
  EXPECT_EQ(server_.CountRequests("/homes/diy/diy_guide/outside.shtml"), 0);
  // Exactly one request shows that the walk did reach the failing section page and went on without
  // trying it again.
  EXPECT_EQ(server_.CountRequests("/homes/diy/diy_guide/gone.shtml"), 1);
}

TEST_F(SiteWalk, MedicalWalkFollowsNotesOnlyAndRewritesSecondPageLinks) {
  test::ServeFixtureSite(server_, "medical", root_);
  ASSERT_EQ(Walk(SiteKind::MedicalNotes, Settings(SiteKind::MedicalNotes)), 0);
  EXPECT_EQ(Portable(Output("Larkcast_Medical_Notes.txt")), Golden("medical.txt"));
  EXPECT_EQ(titles_, (std::vector<std::string>{"Asthma", "Hay fever"}));
  EXPECT_EQ(server_.CountRequests("/1/low/health/3000001.stm"), 0);
  EXPECT_EQ(server_.CountRequests("/1/low/health/medical_notes/outside.stm"), 0);
  // The note is fetched once under /1/low and, as the next check shows, never under /1/hi.
  EXPECT_EQ(server_.CountRequests("/1/low/health/medical_notes/hayfever.stm"), 1);
  EXPECT_EQ(server_.CountRequests("/1/hi/health/medical_notes/hayfever.stm"), 0);
  EXPECT_EQ(server_.CountRequests("/1/hi/health/medical_notes/third.stm"), 0);
  // The page names it twice; the first save made both tags local, so it is fetched once.
  EXPECT_EQ(server_.CountRequests("/img/lungs.jpg"), 1);
  EXPECT_EQ(test::ReadAll(output_ / "v3_ukfs_banner_rb.gif"), "GIF89a news banner");
  // The address ending in ".." names no file: it is never fetched, and the page keeps it.
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_NE(problems_[0].find("\"..\" is not a safe file name"), std::string::npos) << problems_[0];
  EXPECT_EQ(server_.CountRequests("/img/.."), 0);
}

TEST_F(SiteWalk, PictureThatCannotBeSavedIsToldAndKeepsItsWebAddress) {
  test::ServeFixtureSite(server_, "medical", root_);
  // A folder where the picture's file would go: the download succeeds, the save cannot.
  fs::create_directories(articles_.Path() / "Bookvault Files/Larkcast_Medical_Notes/lungs.jpg");
  ASSERT_EQ(Walk(SiteKind::MedicalNotes, Settings(SiteKind::MedicalNotes)), 0);
  const std::string book = Output("Larkcast_Medical_Notes.txt");
  EXPECT_NE(book.find("<img src=\"" + root_ + "/img/lungs.jpg\" alt=\"lungs\">"), std::string::npos) << book;
  // Another picture of the same walk is still saved and made local: one failed save affects only
  // its own tag.
  EXPECT_NE(book.find(output_.string() + "/pollen.jpg"), std::string::npos);
  // At least one, because this site also reports its ".." address. The failed save has to come
  // first.
  ASSERT_GE(problems_.size(), 1u);
  EXPECT_NE(problems_[0].find("lungs.jpg kept its web address: cannot write"), std::string::npos) << problems_[0];
}

TEST_F(SiteWalk, StartPageFailuresEndTheRunAndKeepWhatWasWritten) {
  struct Case {
    const char* name;
    SiteKind kind;
    const char* path;
    std::string body;  // "" answers 404
    int result;
    const char* lastLine;  // the file ends with it
  };
  // -100 stands for a page that could not be fetched, -101 for one whose markers are absent. The
  // endings show how far the book got: only its head in the first three cases, the first page's
  // article as well in the last.
  const std::vector<Case> cases = {
      {"DiyStartMissing", SiteKind::HomesDiyGuide, "/homes/diy/diy_guide/", "", -100, "(c) Larkcast<i></p>"},
      {"DiyMenuMarkersMissing", SiteKind::HomesDiyGuide, "/homes/diy/diy_guide/", "<p>redesigned</p>", -101,
       "(c) Larkcast<i></p>"},
      {"MedicalFirstMissing", SiteKind::MedicalNotes, kMedicalFirstPath, "", -100, "</meta> \n"},
      {"MedicalSecondMissing", SiteKind::MedicalNotes, kMedicalSecondPath, "", -100, "not in the body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A server for each case keeps the routes of earlier cases from answering, and root_ must
    // follow it because Settings builds its addresses from root_.
    test::LoopbackHttpServer server;
    ASSERT_GT(server.Start(), 0);
    root_ = server.BaseUrl();
    test::HttpRoute route;
    route.status = c.body.empty() ? 404 : 200;
    route.body = c.body;
    server.AddRoute(c.path, route);
    // The walk asks for the second page only after the first has worked, so this case needs a
    // minimal first page and one note. The note's text between its two comments is what the book
    // must end with.
    if (c.kind == SiteKind::MedicalNotes && std::string(c.path) == kMedicalSecondPath) {
      test::HttpRoute first;
      first.body = "<a name=\"startcontent\"><a href=\"/1/low/health/medical_notes/a.stm\">x</a>SEARCH Larkcast NEWS";
      server.AddRoute(kMedicalFirstPath, first);
      test::HttpRoute note;
      note.body = "<h2>A</h2><!-- S BO -->not in the body<!-- E BO -->";
      server.AddRoute("/1/low/health/medical_notes/a.stm", note);
    }
    EXPECT_EQ(Walk(c.kind, Settings(c.kind)), c.result);
    const std::string book =
        Output(c.kind == SiteKind::HomesDiyGuide ? "Larkcast_Homes_DIY_Guide.txt" : "Larkcast_Medical_Notes.txt");
    // The length is compared first: for a shorter book the subtraction would wrap to a huge offset
    // and compare would throw.
    EXPECT_TRUE(book.size() >= strlen(c.lastLine) && book.compare(book.size() - strlen(c.lastLine), std::string::npos, c.lastLine) == 0)
        << book;
  }
}

TEST_F(SiteWalk, OutputFolderThatCannotBeMadeGivesMinus102AndExistingFoldersAreReused) {
  test::WriteAll(articles_.Path() / "Bookvault Files", "a file where the folder should be");
  EXPECT_EQ(Walk(SiteKind::MedicalNotes, Settings(SiteKind::MedicalNotes)), -102);
  EXPECT_TRUE(problems_.empty());  // folders that cannot be made are not told, as before
  fs::remove(articles_.Path() / "Bookvault Files");

  // The folders are there but the book file cannot be made: told, -102, nothing fetched.
  const fs::path book = articles_.Path() / "Bookvault Files/Larkcast_Medical_Notes/Larkcast_Medical_Notes.txt";
  // This makes a folder with the book's own file name, so the parent folders exist but opening the
  // file for writing fails.
  fs::create_directories(book);
  EXPECT_EQ(Walk(SiteKind::MedicalNotes, Settings(SiteKind::MedicalNotes)), -102);
  EXPECT_EQ(problems_, std::vector<std::string>{"Larkcast_Medical_Notes: Error: Could not create output txt file."});
  // No request from either run: both failures come before the first page is fetched.
  EXPECT_TRUE(server_.Requests().empty());
  fs::remove(book);

  // A second run truncates the book and reuses the folders and the pictures in them.
  test::ServeFixtureSite(server_, "medical", root_);
  fs::create_directories(articles_.Path() / "Bookvault Files/Larkcast_Medical_Notes");
  // Old content much longer than a line or two: if the run wrote over it without truncating,
  // leftover x characters would break the golden comparison.
  test::WriteAll(articles_.Path() / "Bookvault Files/Larkcast_Medical_Notes/Larkcast_Medical_Notes.txt",
                 std::string(100000, 'x'));
  test::WriteAll(articles_.Path() / "Bookvault Files/Larkcast_Medical_Notes/older.jpg", "kept");
  ASSERT_EQ(Walk(SiteKind::MedicalNotes, Settings(SiteKind::MedicalNotes)), 0);
  EXPECT_EQ(Portable(Output("Larkcast_Medical_Notes.txt")), Golden("medical.txt"));
  EXPECT_EQ(test::ReadAll(output_ / "older.jpg"), "kept");
}

TEST_F(SiteWalk, AnArticlesFolderWhoseDataRootIsMissingIsMadeWithTheWholePath) {
  test::ServeFixtureSite(server_, "medical", root_);
  // None of these three levels exists yet, so the run has to create the articles folder itself as
  // well as the folders below it.
  const fs::path articles = articles_.Path() / "share" / "corvane" / "articles";
  ASSERT_EQ(Walk(SiteKind::MedicalNotes, Settings(SiteKind::MedicalNotes), articles), 0);
  EXPECT_EQ(output_, articles / "Bookvault Files" / "Larkcast_Medical_Notes");
  // Portable replaces only the temporary folder's part of a path, so the expected text needs the
  // extra levels added behind the mark.
  EXPECT_EQ(Portable(Output("Larkcast_Medical_Notes.txt")),
            Replaced(Golden("medical.txt"), "@ARTICLES@", "@ARTICLES@/share/corvane/articles"));
}

TEST_F(SiteWalk, SilentServerEndsTheRunAtTheTimeLimit) {
  test::HttpRoute silent;
  silent.neverAnswer = true;
  server_.AddRoute("/homes/diy/diy_guide/", silent);
  SiteSettings settings = Settings(SiteKind::HomesDiyGuide);
  // A shorter limit than the usual five seconds keeps the test quick. Running out of time gives
  // the same -100 as a start page that answers 404.
  settings.timeout = std::chrono::milliseconds(1000);
  EXPECT_EQ(Walk(SiteKind::HomesDiyGuide, settings), -100);
}

}  // namespace
}  // namespace cv::plugins
