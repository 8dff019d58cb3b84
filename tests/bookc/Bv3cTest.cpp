// End to end: bv3c compiles a fixture book with every kind of content, and the independent
// reader checks the book; failures and a stop leave no book and no temporary files.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <sqlite3.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <zlib.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <string>
#include <vector>

#include "bookc/Bv2BookWriter.h"
#include "tests/bookc/Bv3Reader.h"
#include "tests/support/AnnouncedJpeg.h"
#include "tests/support/TestEnv.h"

namespace cv::bookc::test {
namespace {

namespace fs = std::filesystem;

// Drives bv3c, and cvstore for the export tests, as child processes on files written into a
// temporary folder, then judges exit status, printed message lines and the finished book. A test
// writes its source, calls RunBv3c and checks the status before ReadBv3 opens the output, because
// after a failed run there is no book to read. Result carries the status and the captured output.
// The fixture's "tmp" folder is given to bv3c as TMPDIR, so an empty Listing of it shows that the
// run left no temporary files behind.
struct Result {
  int status = -1;
  std::string out;
};

// Runs bv3c with args, TMPDIR set to tmp; when stopAt is given, sends SIGINT once a line
// containing it has been printed. peakKb receives the program's peak resident memory.
Result RunBv3c(const std::vector<std::string>& args, const fs::path& tmp, const std::string& stopAt = {},
               long* peakKb = nullptr) {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  // Without CORVANE_BIN_DIR the path is relative, so the tests then have to be started from the
  // folder that holds build/bin.
  const std::string exe = std::string(bin != nullptr ? bin : "build/bin") + "/bv3c";
  int pipeFd[2];
  Result r;
  if (pipe(pipeFd) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    // Only standard output goes into the pipe; error output still reaches the test's own terminal.
    // Both pipe ends can be closed after dup2, since descriptor 1 keeps the write side open.
    dup2(pipeFd[1], 1);
    close(pipeFd[0]);
    close(pipeFd[1]);
    // Set after the fork, so the variable changes for the child alone and the test process keeps
    // its own TMPDIR.
    setenv("TMPDIR", tmp.c_str(), 1);
    // The vector holds bare pointers into exe and args, which both outlive the execv call. execv
    // finds the end of the list by the null pointer that is added last.
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process; the caller sees 127 as the status.
    _exit(127);
  }
  // The parent has to give up its write end before reading: while any copy is open, read never
  // reports the end and the loop below would hang after bv3c has finished.
  close(pipeFd[1]);
  char buf[4096];
  bool signalled = false;
  for (;;) {
    const ssize_t n = read(pipeFd[0], buf, sizeof buf);
    if (n <= 0) break;
    r.out.append(buf, static_cast<size_t>(n));
    // The search covers the whole output so far, not just the new bytes, so a marker split between
    // two reads is still found. The flag keeps it to one SIGINT, although the marker stays in the
    // text on later rounds.
    if (!stopAt.empty() && !signalled && r.out.find(stopAt) != std::string::npos) {
      kill(pid, SIGINT);
      signalled = true;
    }
  }
  close(pipeFd[0]);
  int status = 0;
  struct rusage usage {};
  // wait4 gives the usage of this one child, so a larger process run earlier cannot spoil the
  // figure. On Linux ru_maxrss is in kilobytes, which is the unit the memory limits in the tests
  // use.
  wait4(pid, &status, 0, &usage);
  if (peakKb != nullptr) *peakKb = usage.ru_maxrss;
  // A child ended by a signal has no exit code and gives -1, which keeps it apart from a failure
  // that bv3c reports itself with 1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// Names of the direct entries, subfolders included. They are sorted because directory_iterator
// promises no order and the tests compare whole lists. The folder must exist, or the iterator
// throws.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Writes a picture of one flat colour; type is a gdk-pixbuf format name such as "png" or "jpeg".
// The helper returns void because ASSERT_TRUE needs that, and a failed assertion ends the helper,
// not the test that called it.
void SavePicture(const fs::path& path, int w, int h, const char* type) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  gdk_pixbuf_fill(p, 0xCC6633FF);
  ASSERT_TRUE(gdk_pixbuf_save(p, path.c_str(), type, nullptr, nullptr));
  g_object_unref(p);
}

// A valid grey PNG of width x height pixels, one bit each, all black: the file is small (its
// rows of zeros deflate a thousandfold), the decoded picture is not.
void WriteBlackPng(const fs::path& path, uint32_t width, uint32_t height) {
  std::string png("\x89PNG\r\n\x1a\n", 8);
  // PNG stores its numbers with the highest byte first: 20000 is 0x4E20 and goes out as 00 00 4E
  // 20.
  auto u32 = [](std::string& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
  };
  // Appends one chunk: length, type, data, checksum. The length counts the data alone, while the
  // CRC covers type and data together, which is why these two are joined in body first.
  auto chunk = [&](const char* type, const std::string& data) {
    u32(png, static_cast<uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    u32(png, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
  };
  std::string header;
  u32(header, width);
  u32(header, height);
  // The explicit length 5 is needed because the literal contains zero bytes; built without it, the
  // string would stop after the first byte.
  header += std::string("\x01\x00\x00\x00\x00", 5);  // 1 bit, grey, deflate, no filter choice, not interlaced
  chunk("IHDR", header);
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 9), Z_OK);
  // The width is rounded up to whole bytes: 20000 pixels need 2500 bytes, so a row has 2501 with
  // its filter byte. The same row serves for the full height and the picture is never held in
  // memory here.
  const std::string row(1 + (width + 7) / 8, '\0');  // filter byte 0 and the row's bits
  std::string idat;
  std::vector<unsigned char> out(1 << 16);
  // Runs once more than there are rows: the extra round brings no input and passes Z_FINISH, which
  // makes deflate write what it still holds and close the stream.
  for (uint32_t y = 0; y <= height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    z.avail_in = y < height ? static_cast<uInt>(row.size()) : 0;
    const int flush = y < height ? Z_NO_FLUSH : Z_FINISH;
    // A completely filled output buffer means deflate may have more to give, so it is called again
    // until some room is left over. Leaving after one call could lose compressed bytes.
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      idat.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  chunk("IDAT", idat);
  chunk("IEND", "");
  cv::test::WriteAll(path, png);
}

// Runs cvstore with args; its exit status.
int RunCvstore(const std::vector<std::string>& args) {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  const std::string exe = std::string(bin != nullptr ? bin : "build/bin") + "/cvstore";
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv{const_cast<char*>(exe.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The export's normal output is dropped to keep the test log short; its error output stays
    // visible.
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An article file as the engine writes it, into the articles folder's "aml".
void WriteArticle(const fs::path& articles, const std::string& name, const std::string& title,
                  const std::string& author, const std::string& body) {
  // Does nothing when the folder is already there, so a test can call this once for each article.
  fs::create_directories(articles / "aml");
  // The author stands in quotes because a name such as "Ivan Petrov" contains a space, and
  // unquoted values in a catset end at one. Title, author and body go in as raw bytes with no
  // escaping, so callers must not pass mark-up characters they want to see as text.
  cv::test::WriteAll(articles / "aml" / name,
                     "<new>" + title + "\r\n<catset>Source=Wire</catset><catset>Author=\"" + author +
                         "\"</catset>\r\n\r\n<base href=\"http://news.test/\">\r\n<p>" + body +
                         "</p>\r\n<BR><HR>Original URL:<a href =http://news.test/>http://news.test/</a><HR>\r\n");
}

// GoogleTest builds a new fixture object for each test, so every test starts with its own folder
// holding just "tmp" and "articles".
class Bv3cTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to exist before the first run: bv3c is pointed at it, and Listing throws on a missing
    // folder.
    fs::create_directories(dir / "tmp");
    fs::create_directories(dir / "articles/images");
  }
  cv::test::TempDir dir;
};

// Follows three paragraphs through parse, working database and finished book. sortfile=yes moves
// them, so source positions 0, 1, 2 become stored indexes 2, 1, 0, and the index lists expected
// below are in terms of the stored ones.
TEST_F(Bv3cTest, AFixtureBookWithEveryKindOfContent) {
  SavePicture(dir / "photo.png", 640, 480, "png");
  SavePicture(dir / "articles/images/small.jpg", 100, 80, "jpeg");
  // The GIF comes from ImageMagick's convert, as gdk-pixbuf cannot save that format. The test
  // therefore needs convert on the path and stops here without it.
  ASSERT_EQ(std::system(("convert -size 1000x500 xc:red " + (dir / "articles/images/banner.gif").string() +
                         " >/dev/null 2>&1").c_str()),
            0);
  // Pictures are named in two ways: photo.png is found beside the source, while the
  // C:\articles\images paths are looked up in the folder given with --articles. The link to
  // Markets points forward, to a paragraph not yet read at that point.
  cv::test::WriteAll(dir / "book.txt",
                     "<meta>title=\"Fixture\" author=\"Tests\" optimizeimagesfor=ppc sortfile=yes</meta>\n"
                     "<catdef>name=Region multiple=yes</catdef>\n"
                     "<catdef>name=Year type=numeric required=yes</catdef>\n"
                     "<selection>name=Europe query=Region=Europe name=Recent query=Year>=2005</selection>\n"
                     "<new>Weather\n<catset>Region=Europe,Asia Year=2004</catset>Rain <b>today</b>, see "
                     "<a href=Markets anch=close>the close</a>.<img src=photo.png>\n"
                     "<new>Markets\n<catset>Region=Asia Year=2006</catset>Shares <a name=close>closed</a> up."
                     "<img src=\"C:\\articles\\images\\banner.gif\"><img src=\"C:\\articles\\images\\small.jpg\">\n"
                     "<new>Arts\n<catset>Region=Europe Year=2005</catset>A <a>Weather</a> link.\n");
  const Result r = RunBv3c({"--articles", (dir / "articles").string(), "--keep-db", (dir / "work.db").string(),
                            (dir / "book.txt").string(), (dir / "out.bv3").string()},
                           dir / "tmp");
  ASSERT_EQ(r.status, 0) << r.out;
  // The kept working database holds what the parse stored.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "work.db").c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  // The headings are still in source order here; the sorting shows only in the book.
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT group_concat(Heading) FROM tbl_Para", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // The text belongs to the statement and is valid only until sqlite3_finalize, so it is compared
  // first.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "Weather,Markets,Arts");
  sqlite3_finalize(st);
  sqlite3_close(db);
  EXPECT_NE(r.out.find("MSG 61212 3 The book was compiled successfully."), std::string::npos);
  EXPECT_NE(r.out.find("MSG 61308 3 Paragraphs: 3"), std::string::npos);
  EXPECT_NE(r.out.find("MSG 61330 3 Errors: 0, warnings: 0."), std::string::npos) << r.out;
  Bv3Book book;
  std::string error;
  ASSERT_TRUE(ReadBv3((dir / "out.bv3").string(), book, error)) << error;
  // The name comes from the output file without its extension, out.bv3, and not from the title
  // "Fixture".
  EXPECT_EQ(book.pdbName, "out");
  EXPECT_EQ(book.sectionTags, "CCLSZUPFI");
  // Stored in heading order: Arts, Markets, Weather.
  EXPECT_EQ(book.headings[0], "Arts");
  EXPECT_EQ(book.headings[1], "Market\xF3");  // it has an anchor: 's' + 0x80
  EXPECT_EQ(book.headings[2], "Weather");
  EXPECT_EQ(book.cats[0].name, "Region");
  EXPECT_EQ(book.cats[0].texts, (std::vector<std::string>{"Asia", "Europe"}));
  EXPECT_EQ(book.cats[1].numbers, (std::vector<double>{2004, 2005, 2006}));
  // Each entry is an index into the sorted numbers 2004, 2005, 2006. Arts has 2005 and gets 1,
  // Markets has 2006 and gets 2, Weather has 2004 and gets 0.
  EXPECT_EQ(book.cats[1].paragraphValues, (std::vector<uint32_t>{1, 2, 0}));
  ASSERT_EQ(book.selectionList.size(), 2u);
  EXPECT_EQ(book.selectionList[0].first, "Europe");
  // Members come in source order, as stored paragraph indexes.
  EXPECT_EQ(book.selectionList[0].second, (std::vector<uint32_t>{2, 0}));
  // Year>=2005 takes Markets and then Arts in source order, which are stored as 1 and 0. Weather,
  // with 2004, stays out.
  EXPECT_EQ(book.selectionList[1].second, (std::vector<uint32_t>{1, 0}));
  // Links resolve to stored paragraph indexes, the anchored one with its offset.
  EXPECT_EQ(ShowBookText(book.texts[0], false), "A [1 0000000200000000]Weather[2] link.\n");
  // Index 1 is Markets, and offset 7 is the length of "Shares ", the text before the anchor. The
  // first 45 characters end just after "the", so the rest of the paragraph is not compared.
  EXPECT_EQ(ShowBookText(book.texts[2], false).substr(0, 45), "Rain [4]today[5], see [1 0000000100000007]the");
  EXPECT_EQ(book.anchorList.size(), 1u);
  EXPECT_EQ(book.anchorList[0].offset, 7u);
  // Three pictures: the GIF and the PNG re-encoded as BMP with second copies, the JPEG as it was.
  ASSERT_EQ(book.pictureList.size(), 3u);
  // Pictures follow the stored paragraphs: the two of Markets come before the one of Weather,
  // although photo.png is first in the source. Shrinking keeps the proportions, so 1000x500
  // becomes 300x150 and 640x480 becomes 300x225.
  EXPECT_EQ(book.pictureList[0].main.substr(0, 2), "BM");
  EXPECT_EQ(book.pictureList[0].width, 300u);
  EXPECT_EQ(book.pictureList[0].height, 150u);
  EXPECT_EQ(book.pictureList[1].main, cv::test::ReadAll(dir / "articles/images/small.jpg"));
  EXPECT_EQ(book.pictureList[2].main.substr(0, 2), "BM");
  EXPECT_EQ(book.pictureList[2].width, 300u);
  EXPECT_EQ(book.pictureList[2].height, 225u);
  // The picture statistic compares all picture bytes with those of the small copies.
  double all = 0, small = 0;
  for (const Bv3Picture& p : book.pictureList) {
    all += static_cast<double>(p.main.size() + p.second.size());
    small += static_cast<double>(p.second.size());
  }
  char line[128];
  std::snprintf(line, sizeof line, "MSG 61364 3 All picture data: %.2f %% of the small copies' size.", all * 100 / small);
  EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_EQ(book.findN, 3u);
  EXPECT_EQ(book.infoType, 2);
  EXPECT_EQ(Listing(dir / "tmp"), std::vector<std::string>{});
}

TEST_F(Bv3cTest, APictureOfTooManyPixelsIsLeftOutUndecoded) {
  // 400 million pixels in a file of a few dozen kilobytes, beside a picture of the usual kind.
  WriteBlackPng(dir / "bomb.png", 20000, 20000);
  // Makes sure the file itself is small, so that only the announced 400,000,000 pixels, ten times
  // the limit, can be the reason for leaving it out.
  ASSERT_LT(fs::file_size(dir / "bomb.png"), 1u << 20);
  SavePicture(dir / "small.png", 64, 48, "png");
  cv::test::WriteAll(dir / "book.txt", "<new>A\n<img src=bomb.png> <img src=small.png>\n");
  long peakKb = 0;
  const Result r = RunBv3c({(dir / "book.txt").string(), (dir / "out.bv3").string()}, dir / "tmp", {}, &peakKb);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("MSG 61379 0 Line 2 : Col 5 : The picture \"bomb.png\" has 20000 x 20000 pixels, more than the "
                       "40000000 a book takes; it is left out."),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("MSG 61330 3 Errors: 0, warnings: 1."), std::string::npos) << r.out;
  // Decoded, the picture alone would take more than a gigabyte.
  EXPECT_LT(peakKb, 200 * 1024);
  Bv3Book book;
  std::string error;
  ASSERT_TRUE(ReadBv3((dir / "out.bv3").string(), book, error)) << error;
  // The refused picture takes no slot in the list, so the small one has index 0.
  ASSERT_EQ(book.pictureList.size(), 1u);
  EXPECT_EQ(book.pictureList[0].width, 64u);
  // The text keeps a code whose value begins with ffffffff, which cannot be an index into a list
  // of one picture.
  EXPECT_NE(ShowBookText(book.texts[0], false).find("[22 ffffffff"), std::string::npos);
}

TEST_F(Bv3cTest, JpegsWhoseDecodingTakesTooMuchMemoryAreLeftOutUndecoded) {
  // A few hundred bytes each: a progressive JPEG decodes every coefficient at full size (1.3 GB
  // here) whatever the scale asked for, a grey one likewise (1.1 GB).
  cv::test::WriteAll(dir / "progressive.jpg", cv::test::AnnouncedJpeg(12000, 12000, 3, true));
  cv::test::WriteAll(dir / "grey.jpg", cv::test::AnnouncedJpeg(20000, 20000, 1, true));
  cv::test::WriteAll(dir / "book.txt", "<new>A\n<img src=progressive.jpg> <img src=grey.jpg>\n");
  long peakKb = 0;
  const Result r = RunBv3c({(dir / "book.txt").string(), (dir / "out.bv3").string()}, dir / "tmp", {}, &peakKb);
  ASSERT_EQ(r.status, 0) << r.out;
  // The lines are searched without message number or position, each from the start of the output,
  // so their order is not part of the test.
  for (const char* line : {"The picture \"progressive.jpg\" has 12000 x 12000 pixels, more than the 40000000 a book "
                           "takes; it is left out.",
                           "The picture \"grey.jpg\" has 20000 x 20000 pixels, more than the 40000000 a book "
                           "takes; it is left out."})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  EXPECT_LT(peakKb, 200 * 1024);
  Bv3Book book;
  std::string error;
  ASSERT_TRUE(ReadBv3((dir / "out.bv3").string(), book, error)) << error;
  EXPECT_EQ(book.pictureList.size(), 0u);
}

// Tries the cap from both sides: exactly 1000 warnings must not bring the closing line, and 1003
// must bring it with the number 3.
TEST_F(Bv3cTest, WarningsPastTheCapAreCountedInAFinalLine) {
  // One warning per missing picture: up to the cap all are printed; past it, the first ones and
  // then their number, after the statistics, which count them all.
  const struct {
    int pictures;
    const char* last;
  } cases[] = {{1000, "MSG 61330 3 Errors: 0, warnings: 1000."}, {1003, "MORE 3 warnings not shown"}};
  for (const auto& c : cases) {
    std::string source = "<new>A\n";
    for (int i = 0; i < c.pictures; ++i) source += "<img src=gone" + std::to_string(i) + ".png>\n";
    cv::test::WriteAll(dir / "book.txt", source);
    const Result r = RunBv3c({(dir / "book.txt").string(), (dir / "out.bv3").string()}, dir / "tmp");
    ASSERT_EQ(r.status, 0) << c.pictures;
    std::vector<std::string> lines;
    // Splits the output at line ends. A final newline adds no empty entry, so lines.back() is the
    // last line really printed; a last line without a newline is still taken whole.
    for (size_t at = 0; at < r.out.size();) {
      const size_t end = r.out.find('\n', at);
      lines.push_back(r.out.substr(at, end - at));
      at = end == std::string::npos ? r.out.size() : end + 1;
    }
    int warnings = 0;
    // Counts the lines with severity 0. The first " 0 " must begin at the space after the message
    // number: in "MSG 61379 0 Line" both searches give 9. A zero further on, as in the statistics,
    // does not count.
    for (const std::string& line : lines) warnings += line.rfind("MSG ", 0) == 0 && line.find(" 0 ") == line.find(' ', 4);
    // Both cases expect 1000 printed warnings, while the statistics line must give the full
    // number.
    EXPECT_EQ(warnings, 1000) << c.pictures;
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last);
    EXPECT_NE(r.out.find("MSG 61330 3 Errors: 0, warnings: " + std::to_string(c.pictures) + "."), std::string::npos);
  }
}

TEST_F(Bv3cTest, FailuresLeaveNoBookAndNoTemporaryFiles) {
  struct Case {
    const char* name;
    const char* source;  // null: no source file
    // Beginnings of messages that must turn up in this order; other output may stand between them.
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      // A source that cannot be opened has no line yet. Its two messages are both severe, so
      // they count as two errors.
      {"missing source",
       nullptr,
       {"MSG 61242 2 Line 0 : Col 0 : The book source", "MSG 61247 2 ", "MSG 61330 3 Errors: 2, warnings: 0."}},
      // Every other error names the line it was found on.
      {"text before the first tag",
       "\n\nhello <new>A\n",
       {"MSG 61219 2 Line 3 : Col 6 : Unexpected \"hello\".", "MSG 61247 2 ", "MSG 61330 3 Errors: 2, warnings: 0."}},
      {"missing required category",
       "<catdef>name=Year required=yes</catdef><new>A\n<catset>Year=1</catset>\n<new>B\nno year\n",
       {"MSG 61239 2 Line 5 : Col 0 : The paragraph \"B\" has no value for the required category \"Year\".",
        "MSG 61247 2 "}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Takes away the source of the previous case, so that a null source really means a missing
    // file. Removing a file that is not there is no error.
    fs::remove(dir / "book.txt");
    if (c.source != nullptr) cv::test::WriteAll(dir / "book.txt", c.source);
    const Result r = RunBv3c({(dir / "book.txt").string(), (dir / "out.bv3").string()}, dir / "tmp");
    EXPECT_EQ(r.status, 1);
    // Each search begins where the last match was found, which checks the order as well. After a
    // miss the position is npos, so the later lines of that case fail too.
    size_t at = 0;
    for (const std::string& line : c.lines) {
      at = r.out.find(line, at);
      EXPECT_NE(at, std::string::npos) << line << "\n" << r.out;
    }
    EXPECT_FALSE(fs::exists(dir / "out.bv3"));
    EXPECT_EQ(Listing(dir / "tmp"), std::vector<std::string>{});
  }
  // Status 2 marks a wrong command line and is distinct from 1, a compile that failed.
  EXPECT_EQ(RunBv3c({"only-one-argument"}, dir / "tmp").status, 2);
  EXPECT_EQ(RunBv3c({"--help"}, dir / "tmp").status, 0);
}

TEST_F(Bv3cTest, AStopDuringTheCompileLeavesNoBook) {
  std::string big;
  // The source is made large so that bv3c is still busy when the signal arrives; a small one could
  // be finished before SIGINT takes effect.
  for (int i = 0; i < 40000; ++i) {
    big += "<new>Heading " + std::to_string(i) + "\nSome text of the paragraph with <b>words</b> in it, and more "
           "text so that reading it takes a while.\n";
  }
  cv::test::WriteAll(dir / "book.txt", big);
  const Result r = RunBv3c({(dir / "book.txt").string(), (dir / "out.bv3").string()}, dir / "tmp", "MSG 61209");
  // Status 1 shows that bv3c handled the signal and ended by itself; killed by it, RunBv3c would
  // return -1. The checks below tell a stop from a failure: 61287 is printed and the 61247 of the
  // failure cases is not.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("MSG 61287 2 "), std::string::npos) << r.out.substr(0, 2000);
  EXPECT_EQ(r.out.find("MSG 61247"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "out.bv3"));
  EXPECT_EQ(Listing(dir / "tmp"), std::vector<std::string>{});
  // Only the source is left in the book's folder.
  EXPECT_EQ(Listing(dir.Path()), (std::vector<std::string>{"articles", "book.txt", "tmp"}));
}

TEST_F(Bv3cTest, CompilesABv2BookAndRefusesADamagedOne) {
  CBv2BookWriter writer;
  writer.AddEntry("Alpha", "First <b>entry</b>.");
  writer.AddEntry("Beta", "Second entry.");
  std::FILE* f = std::fopen((dir / "book.bv").c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(writer.Write(f), 1);
  // Closing writes out the buffered bytes; it has to come before the file is read back and before
  // bv3c opens it.
  std::fclose(f);
  const std::string before = cv::test::ReadAll(dir / "book.bv");
  Result r = RunBv3c({(dir / "book.bv").string(), (dir / "out.bv3").string()}, dir / "tmp");
  ASSERT_EQ(r.status, 0) << r.out;
  // Compiling must leave the source book byte for byte as it was.
  EXPECT_EQ(cv::test::ReadAll(dir / "book.bv"), before);
  Bv3Book book;
  std::string error;
  ASSERT_TRUE(ReadBv3((dir / "out.bv3").string(), book, error)) << error;
  EXPECT_EQ(book.paragraphs, 2u);
  // The same book under another name is still read as a BV2 book, not as mark-up.
  cv::test::WriteAll(dir / "news2.bv2", before);
  r = RunBv3c({(dir / "news2.bv2").string(), (dir / "news2.bv3").string()}, dir / "tmp");
  ASSERT_EQ(r.status, 0) << r.out;
  Bv3Book renamed;
  ASSERT_TRUE(ReadBv3((dir / "news2.bv3").string(), renamed, error)) << error;
  EXPECT_EQ(renamed.headings, (std::vector<std::string>{"Alpha", "Beta"}));

  // Three bytes less at the end must be noticed and refused with status 1, with no partial book in
  // its place.
  cv::test::WriteAll(dir / "cut.bv", before.substr(0, before.size() - 3));
  r = RunBv3c({(dir / "cut.bv").string(), (dir / "cut.bv3").string()}, dir / "tmp");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir / "cut.bv3"));
  EXPECT_EQ(Listing(dir / "tmp"), std::vector<std::string>{});
}

TEST_F(Bv3cTest, AControlByteInAnArticleLosesNothingFromExportToBook) {
  // Ctrl-Z ended a text-mode file once: read so here, it cut the book after the first article.
  const fs::path articles = dir / "articles";
  WriteArticle(articles, "202401010800_Wire_a.aml", "Alpha", "Ann", "First story.");
  // The byte is in the middle article, so the count of three and the text of Gamma show that
  // reading went on past it, both in the export and in the compile.
  WriteArticle(articles, "202401010900_Wire_b.aml", "Beta", "Bob", std::string("Second \x1A story."));
  WriteArticle(articles, "202401011000_Wire_c.aml", "Gamma", "Cy", "Third story.");
  ASSERT_EQ(RunCvstore({"export", articles.string(), (dir / "news.txt").string()}), 0);
  const Result r = RunBv3c({(dir / "news.txt").string(), (dir / "news.bv3").string()}, dir / "tmp");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("MSG 61308 3 Paragraphs: 3"), std::string::npos) << r.out;
  Bv3Book book;
  std::string error;
  ASSERT_TRUE(ReadBv3((dir / "news.bv3").string(), book, error)) << error;
  ASSERT_EQ(book.paragraphs, 3u);
  std::string all;
  for (size_t i = 0; i < book.texts.size(); ++i) all += book.headings[i] + ": " + ShowBookText(book.texts[i], false);
  for (const char* text : {"Alpha", "Beta", "Gamma", "First story.", "story.", "Third story."})
    EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
}

// Everything the book holds of the articles, as a reader shows it: heading, categories, text.
std::string ReadBack(const Bv3Book& book) {
  // The flag holds for the whole book and decides how the stored bytes of headings, categories and
  // texts are turned into UTF-8.
  const bool wide = book.wide != 0;
  std::string out;
  for (size_t i = 0; i < book.headings.size(); ++i) {
    out += BookHeadingAsUtf8(book.headings[i], wide) + "\n";
    for (const Bv3Category& cat : book.cats) {
      // A paragraph beyond the end of the list gets 0xFFFFFFFF, which is larger than any index, so
      // the next line skips it just like a paragraph without a value. Categories without texts,
      // such as numeric ones, are skipped there too.
      const uint32_t v = cat.paragraphValues.size() > i ? cat.paragraphValues[i] : 0xFFFFFFFF;
      if (cat.texts.empty() || v >= cat.texts.size()) continue;
      out += "  " + BookTextAsUtf8(cat.name, wide) + ": " + BookTextAsUtf8(cat.texts[v], wide) + "\n";
    }
    out += "  " + BookTextAsUtf8(book.texts[i], wide) + "\n";
  }
  return out;
}

TEST_F(Bv3cTest, ArticlesInAnyScriptComeBackAsWrittenFromExportToBook) {
  // The articles are UTF-8; the book keeps their characters, in 8-bit characters (Windows-1252)
  // when they all fit, else in 16-bit ones.
  struct Case {
    const char* name;
    std::vector<std::array<const char*, 3>> articles;  // title, author, body
    bool wide;
  };
  // The euro sign and the dash are in Windows-1252, so the German book stays in 8-bit characters.
  // In the second case a single Russian or Japanese article makes the whole book wide, the German
  // one included. The sun emoji lies beyond 16 bits and needs two units.
  const Case cases[] = {
      {"German", {{"Neue Straße in Köln", "Jürgen Weiß", "Die Straße – 5 € (é ß)."}}, false},
      {"three scripts",
       {{"Neue Straße in Köln", "Jürgen Weiß", "Die Straße – 5 € (é ß)."},
        {"Жара в Москве", "Иван Петров", "В Москве жарко: ж."},
        {"日本の天気", "山田太郎", "日本は晴れ 🌞."}},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path articles = dir / c.name / "articles";
    int minute = 0;
    for (const auto& a : c.articles) {
      // The counter makes the names differ, ending in 0810, 0811 and 0812 before "_Wire"; with
      // equal names one article would overwrite another.
      WriteArticle(articles, "2024010108" + std::to_string(10 + minute++) + "_Wire_x.aml", a[0], a[1], a[2]);
    }
    const fs::path markup = dir / c.name / "news.txt";
    const fs::path out = dir / c.name / "news.bv3";
    ASSERT_EQ(RunCvstore({"export", articles.string(), markup.string()}), 0);
    const Result r = RunBv3c({markup.string(), out.string()}, dir / "tmp");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Errors: 0, warnings: 0."), std::string::npos) << r.out;
    Bv3Book book;
    std::string error;
    ASSERT_TRUE(ReadBv3(out.string(), book, error)) << error;
    EXPECT_EQ(book.wide != 0, c.wide);
    const std::string text = ReadBack(book);
    std::cout << "== " << c.name << " (" << book.paragraphs << " paragraphs)\n" << text;
    for (const auto& a : c.articles) {
      // The newline after the title makes sure that the heading ends there, with nothing added to
      // it.
      EXPECT_NE(text.find(std::string(a[0]) + "\n"), std::string::npos) << a[0] << "\n" << text;
      EXPECT_NE(text.find(std::string("Author: ") + a[1] + "\n"), std::string::npos) << a[1] << "\n" << text;
      EXPECT_NE(text.find(a[2]), std::string::npos) << a[2] << "\n" << text;
    }
    // The window's other export, a BV2 book of the same articles, compiles the same way.
    const fs::path bv2 = dir / c.name / "news.bv";
    ASSERT_EQ(RunCvstore({"export", articles.string(), bv2.string(), "--bv2", "--period", "0"}), 0);
    // Writes to the same path as the first compile and replaces that book. The status check
    // matters here: after a failure the older book could be read by mistake.
    const Result fromBv2 = RunBv3c({bv2.string(), out.string()}, dir / "tmp");
    ASSERT_EQ(fromBv2.status, 0) << fromBv2.out;
    Bv3Book second;
    ASSERT_TRUE(ReadBv3(out.string(), second, error)) << error;
    EXPECT_EQ(second.wide != 0, c.wide);
    const std::string again = ReadBack(second);
    for (const auto& a : c.articles) {
      EXPECT_NE(again.find(a[0]), std::string::npos) << a[0] << "\n" << again;
      EXPECT_NE(again.find(a[2]), std::string::npos) << a[2] << "\n" << again;
    }
  }
}

TEST_F(Bv3cTest, AnOlderWindows1252SourceCompilesAsTheSameTextInUtf8) {
  // "Straße – 5 €" in the code page of older sources, and the same text in UTF-8: one book.
  cv::test::WriteAll(dir / "old.txt", "<new>Neue Stra\xDF" "e in K\xF6ln\nDie Stra\xDF" "e \x96 5 \x80.\n");
  cv::test::WriteAll(dir / "new.txt", "<new>Neue Straße in Köln\nDie Straße – 5 €.\n");
  std::vector<std::string> texts, headings;
  for (const char* name : {"old", "new"}) {
    const Result r = RunBv3c({(dir / (std::string(name) + ".txt")).string(), (dir / (std::string(name) + ".bv3")).string()},
                             dir / "tmp");
    ASSERT_EQ(r.status, 0) << r.out;
    Bv3Book book;
    std::string error;
    ASSERT_TRUE(ReadBv3((dir / (std::string(name) + ".bv3")).string(), book, error)) << error;
    EXPECT_EQ(book.wide, 0);
    headings.push_back(book.headings[0]);
    texts.push_back(book.texts[0]);
  }
  // Compares the stored bytes. The decoded texts are checked afterwards as well, since two books
  // with the same mistake would also be equal.
  EXPECT_EQ(headings[0], headings[1]);
  EXPECT_EQ(texts[0], texts[1]);
  EXPECT_EQ(BookHeadingAsUtf8(headings[0], false), "Neue Straße in Köln");
  EXPECT_EQ(BookTextAsUtf8(texts[0], false), "Die Straße – 5 €.\n");
}

}  // namespace
}  // namespace cv::bookc::test
