// The book mark-up exports: header, category normalisation, periods, the golden full export and
// more files than the old list held.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bookc/BookExportText.h"
#include "bookc/BookSourceExporter.h"
#include "tests/support/TestEnv.h"

namespace cv::bookc::test {
namespace {

namespace fs = std::filesystem;

// Checks the string rules that turn article lines into book mark-up, then the exporter that
// applies such rules to a folder of article files. The string tests call free functions directly.
// The exporter tests set the articles folder, and where needed a clock or message box, before they
// export and compare the bytes of bv3News.txt. Article times are read from file names, so the
// clock is fixed and built with timegm in UTC, which keeps results free of the machine's date and
// time zone. Each export replaces the same file, so every exporting test has its own temporary
// folder.
std::time_t Utc(int y, int mo, int d, int h, int mi) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = mo - 1;
  t.tm_mday = d;
  t.tm_hour = h;
  t.tm_min = mi;
  return timegm(&t);
}

// Writes the calls into one string, so their order is compared along with their values. Steps are
// only counted, which keeps the log the same length however many articles there are.
class RecordingProgress : public IExportProgress {
 public:
  void SetText(const std::string& text) override { log += "text:" + text + ";"; }
  int SetRange(int lower, int upper, int step) override {
    log += "range:" + std::to_string(lower) + "-" + std::to_string(upper) + "/" + std::to_string(step) + ";";
    return 1;
  }
  void StepIt() override { ++steps; }
  int SetPos(int position) override {
    log += "pos:" + std::to_string(position) + ";";
    return 0;
  }
  std::string log;
  int steps = 0;
};

TEST(BookExportText, HeaderIsTheSevenCategoryDefinitions) {
  const std::string& h = BookMarkupHeader();
  const std::string meta = "<meta>skipnewlines=yes</meta>\n";
  ASSERT_EQ(h.substr(0, meta.size()), meta);
  // The meta line is 30 bytes, so the whole header is 681. With its 48 line breaks written as CR
  // LF it takes 729 bytes, the length the golden export test cuts off.
  EXPECT_EQ(h.size() - meta.size(), 651u);
  EXPECT_EQ(std::count(h.begin(), h.end(), '\n'), 48);
  EXPECT_NE(h.find("<catdef>\nname = Date\ntype = string\nmultiple = Yes\ndisplayintext = Yes\n</catdef>\n"),
            std::string::npos);
  EXPECT_NE(h.find("<catdef>\nname=\"Region\"\ndisplayintext = Yes\ntype = string\nmultiple = Yes\nprecision = 0\n"
                   "</catdef>\n"),
            std::string::npos);
}

TEST(BookExportText, NormalisesCategoryLinesOfBothExports) {
  struct Case {
    // The two forms differ. Source=Wire stays bare in the full export but is quoted in the
    // archive. A value with three quotation marks is dropped by both, one with five only by the
    // archive. Only the archive renames Category and Country.
    std::string in;
    std::string full;
    std::string archive;
  } cases[] = {
      {"<catset>Source=Daily News</catset>", "<catset>Source=\"Daily News\"</catset>",
       "<catset>Source=\"Daily News\"</catset>"},
      {"<catset>Source=Wire</catset>", "<catset>Source=Wire</catset>", "<catset>Source=\"Wire\"</catset>"},
      {"<catset>Author=\"a\"b\"</catset><catset>Year=2004</catset>", "<catset>Year=2004</catset>",
       "<catset>Year=2004</catset>"},
      {"<catset>Author=\"a\"b\"c\"d\"</catset><catset>Year=2004</catset>",
       "<catset>Author=\"a\"b\"c\"d\"</catset><catset>Year=2004</catset>", "<catset>Year=2004</catset>"},
      {"<catset>Category=Sport</catset><catset>Country=\"Chad\"</catset>",
       "<catset>Category=Sport</catset><catset>Country=\"Chad\"</catset>",
       "<catset>\"Primary Category\"=Sport</catset><catset>Region=\"Chad\"</catset>"},
      // Quoting the new name gives a quoted value four quotation marks: the archive drops it.
      {"<catset>Category=\"Sport\"</catset>", "<catset>Category=\"Sport\"</catset>", ""},
      {"x<catset>Region=Harbour City</catset>y", "x<catset>Region=\"Harbour City\"</catset>y",
       "x<catset>Region=Harbour City</catset>y"},
      {"<catset>Source=open", "<catset>Source=open", "<catset>Source=\"open\""},
  };
  for (const Case& c : cases) {
    // Both functions change their argument in place, so each gets its own copy of the input.
    std::string full = c.in, archive = c.in;
    NormaliseExportCategoryLine(full);
    NormaliseArchiveCategoryLine(archive);
    EXPECT_EQ(full, c.full) << c.in;
    EXPECT_EQ(archive, c.archive) << c.in;
  }
}

TEST(BookExportText, DateLinesAndPictureRemoval) {
  // A time of 0000 counts as no time: only the date is given, with a blank after it.
  EXPECT_EQ(Bv2DateLine("200412010000_Src_x.aml"), "2004/12/01 ");
  EXPECT_EQ(Bv2DateLine("200412011530_Src_x.aml"), "2004/12/01 15:30 (GMT)");
  // A name too short for a full stamp does not fail; the fields it lacks come out empty.
  EXPECT_EQ(Bv2DateLine("2004"), "2004// : (GMT)");
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a<img src=x>b<img>c", "abc"},
      {"a<IMG src=x>b", "a<IMG src=x>b"},
      {"a\tb<img src=\"never closed", "ab"},
      {"<img", ""},
  };
  for (const Case& c : cases) {
    std::string body = c.in;
    // The match is case-sensitive, so an upper-case IMG tag stays. A tag that is never closed
    // takes the rest of the text with it.
    RemovePicturesAndTabs(body);
    EXPECT_EQ(body, c.out) << c.in;
  }
  // The source in the heading is the part of the file name between the underscores, and the date
  // line opens the body. The catset and base lines do not reach the body, and the remaining lines
  // are joined without breaks.
  const Bv2ArticleEntry e = MakeBv2ArticleEntry(
      "200412011530_Daily News_abc.aml", {"<NEW>Title here", "<catset>skipped</catset>", "<base href=\"x\">",
                                          "<p>one\t</p>", "<img src=\"a\">two"});
  EXPECT_EQ(e.heading, "Title here (Daily News)");
  EXPECT_EQ(e.body, "<BR><h3><b>2004/12/01 15:30 (GMT)</b></h3><p>one</p>two");
  // Without the marker the whole first line becomes the heading, in lower case. The second line is
  // dropped whatever it holds. A file name without underscores gives neither a source nor a date
  // line.
  const Bv2ArticleEntry plain = MakeBv2ArticleEntry("nounderscore.aml", {"No Marker", "skipped", "body"});
  EXPECT_EQ(plain.heading, "no marker");
  EXPECT_EQ(plain.body, "body");
}

// An article's age is cut down to whole days and compared with 3, 7, 14, 30 or 365 for periods 1
// to 5. So 3 days 23 hours counts as 3 and is inside period 1, while exactly 4 days is outside.
// Period 0 takes even a name whose stamp cannot be read; the others refuse it, as they do month
// 13. Period 6 is unknown and takes nothing.
TEST(BookSourceExporter, PeriodsCountWholeDaysFromNow) {
  CBookSourceExporter exporter;
  const std::time_t now = Utc(2004, 12, 10, 12, 0);
  exporter.SetClock([now] { return now; });
  struct Case {
    const char* name;
    int period;
    bool in;
  } cases[] = {
      {"200412061300_S_a.aml", 1, true},   // 3 days 23 hours
      {"200412061200_S_a.aml", 1, false},  // exactly 4 days
      {"200412021300_S_a.aml", 2, true},   {"200412021200_S_a.aml", 2, false},
      {"200411251300_S_a.aml", 3, true},   {"200411251200_S_a.aml", 3, false},
      {"200411091300_S_a.aml", 4, true},   {"200411091200_S_a.aml", 4, false},
      {"200312101300_S_a.aml", 5, true},   {"200312101200_S_a.aml", 5, false},
      {"203001010000_S_a.aml", 1, true},   // the future is inside every period
      {"199001010000_S_a.aml", 0, true},   {"199001010000_S_a.aml", 6, false},
      {"20041206xx00_S_a.aml", 0, true},   {"20041206xx00_S_a.aml", 5, false},
      {"200413061300_S_a.aml", 5, false},  {"short.aml", 5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(exporter.IsInExportPeriod(c.name, c.period), c.in) << c.name << " " << c.period;
  // The index is not the code itself: 4 gives 5, and an index past the last choice gives -1.
  EXPECT_EQ(ExportPeriodCode(0), 0);
  EXPECT_EQ(ExportPeriodCode(4), 5);
  EXPECT_EQ(ExportPeriodCode(5), -1);
}

// Falls back to the grandparent of the working folder: a run in /a/b/c looks in /a.
fs::path SourceDir() {
  const char* dir = std::getenv("CORVANE_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::current_path().parent_path().parent_path();
}

// The target folder must not hold these files yet, since copy_file reports an error for a file
// that exists.
void CopyFixtureArticles(const fs::path& aml) {
  fs::create_directories(aml);
  for (const auto& e : fs::directory_iterator(SourceDir() / "tests/bookc/fixtures/aml")) {
    fs::copy_file(e.path(), aml / e.path().filename());
  }
}

TEST(BookSourceExporter, WritesTheGoldenMarkupOfTheFixtureArticles) {
  cv::test::TempDir dir;
  CopyFixtureArticles(dir / "aml");
  // Not an article file: skipped by the listing.
  cv::test::WriteAll(dir / "aml/notes.txt", "x");
  CBookSourceExporter exporter;
  exporter.SetArticlesFolder(dir.Path());
  // Needed for the second export below, whose period is counted back from this moment.
  exporter.SetClock([] { return Utc(2004, 12, 10, 12, 0); });
  RecordingProgress progress;
  ASSERT_TRUE(exporter.ExportAllArticles(0, &progress)) << exporter.GetError();
  // The upper end of 3 is the number of fixture articles, so notes.txt is not counted.
  EXPECT_EQ(progress.log, "text:Creating the export file;range:0-3/1;pos:0;");
  EXPECT_EQ(progress.steps, 3);
  EXPECT_EQ(exporter.GetExportedCount(), 3);
  const std::string written = cv::test::ReadAll(dir / "bv3News.txt");
  EXPECT_EQ(written, cv::test::ReadAll(SourceDir() / "tests/bookc/golden/bv3News.txt"));
  EXPECT_EQ(written.substr(0, 729).find("</catdef>\r\n<catdef>"), 121u);

  // Last 3 days: only the newest article; the file is written again in place.
  ASSERT_TRUE(exporter.ExportAllArticles(1, &progress));
  EXPECT_EQ(exporter.GetExportedCount(), 1);
  const std::string recent = cv::test::ReadAll(dir / "bv3News.txt");
  // The expected text is the 729-byte header followed by the tail of the full export from the
  // newest article on. It holds only if articles are written oldest first and the longer earlier
  // file leaves nothing behind.
  EXPECT_EQ(recent, written.substr(0, 729) + written.substr(written.find("<new>Rail")));
}

TEST(BookSourceExporter, FailsWithoutArticlesAndWhenTheFolderCannotBeMade) {
  cv::test::TempDir dir;
  CBookSourceExporter exporter;
  exporter.SetArticlesFolder(dir.Path());
  EXPECT_FALSE(exporter.ExportAllArticles(0, nullptr));
  // The export fails for want of articles, yet the folder is made on the way, so a later run finds
  // it.
  EXPECT_TRUE(fs::is_directory(dir / "aml")) << "the missing folder is created";
  EXPECT_FALSE(fs::exists(dir / "bv3News.txt"));

  cv::test::WriteAll(dir / "file", "not a folder");
  std::string shown;
  // A plain file stands where the articles folder should be, so no aml folder can be created below
  // it.
  exporter.SetArticlesFolder(dir / "file");
  exporter.SetMessageBox([&](const std::string& text) { shown = text; });
  EXPECT_FALSE(exporter.ExportAllArticles(0, nullptr));
  EXPECT_EQ(shown, "Could not create the articles folder");
}

TEST(BookSourceExporter, ExportsMoreThanTenThousandFiles) {
  cv::test::TempDir dir;
  fs::create_directories(dir / "aml");
  constexpr int kFiles = 10050;
  char name[64];
  for (int i = 0; i < kFiles; ++i) {
    // Days stop at 28, so each stamp is a real date in any month. The number at the end keeps
    // names distinct when stamps repeat: 10049 gives 200406261729_S_10049.aml.
    std::snprintf(name, sizeof name, "2004%02d%02d%02d%02d_S_%05d.aml", 1 + i % 12, 1 + i % 28, i % 24, i % 60, i);
    std::FILE* f = std::fopen((dir.Path() / "aml" / name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fprintf(f, "<new>n%05d\r\nbody\r\n", i);
    // Closing here puts the buffered text on disk before the export reads it, and keeps thousands
    // of files from being open at once.
    std::fclose(f);
  }
  CBookSourceExporter exporter;
  exporter.SetArticlesFolder(dir.Path());
  ASSERT_TRUE(exporter.ExportAllArticles(0, nullptr));
  EXPECT_EQ(exporter.GetExportedCount(), kFiles);
  const std::string out = cv::test::ReadAll(dir / "bv3News.txt");
  EXPECT_NE(out.find("<new>n10049\r\n"), std::string::npos);
  // The header has 48 lines and each article two, so 48 + 2 * 10050 = 20148. A single lost or
  // doubled article would change the count.
  EXPECT_EQ(static_cast<size_t>(std::count(out.begin(), out.end(), '\n')), 48u + 2u * kFiles);
}

}  // namespace
}  // namespace cv::bookc::test
