// The compile job: its extension test, stopping a compile, the import options, and the whole road
// from article files through the export (or a BV2 book) and the job to a book read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bookc/BookCompileJob.h"
#include "bookc/BookExportText.h"
#include "bookc/BookSourceExporter.h"
#include "platform/RegistryKey.h"
#include "tests/bookc/Bv3Reader.h"
#include "tests/support/TestEnv.h"

namespace cv::bookc::test {
namespace {

namespace fs = std::filesystem;

// Runs CBookCompileJob on real files in temporary folders and judges it by its answer, by what is
// left on disk and by the finished book as ReadBv3 reads it back. The CompileJob fixture hands the
// job one folder for articles and output and points TMPDIR at another, so leftovers of a stopped
// compile can be seen apart from its input. The running flag and the message pump hook are reached
// without a job object, so a test that changes them has to leave them as the next one expects. The
// last test chains exporter, job and reader over the same folder; the import options are tested
// without compiling.
const char* const kTinyBook =
    "<meta>skipnewlines=yes</meta>\n"
    "<new>First\nOne paragraph.\n<new>Second\nAnother one.\n";

// Without the variable the root is taken to be two folders above the working folder, so the
// fallback holds only for a run from such a depth.
fs::path SourceDir() {
  const char* dir = std::getenv("CORVANE_SOURCE_DIR");
  return dir != nullptr ? fs::path(dir) : fs::current_path().parent_path().parent_path();
}

// Directory iteration has no fixed order, so the names are sorted. Subfolders are listed by name
// but not entered.
std::vector<std::string> Listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Headings without the marks the book keeps in their last byte.
std::vector<std::string> PlainHeadings(const Bv3Book& book) {
  std::vector<std::string> out;
  // Each heading is taken by value, so clearing its mark leaves the book itself unchanged.
  for (std::string h : book.headings) {
    // An empty heading has no last byte to look at, hence the first test. A last byte from 0x80 to
    // 0xBF loses its top bit: 0xA9 becomes 0x29, a closing parenthesis. Bytes from 0xC0 up stay as
    // they are.
    if (!h.empty() && (static_cast<unsigned char>(h.back()) & 0x80) != 0 &&
        static_cast<unsigned char>(h.back()) < 0xC0) {
      h.back() = static_cast<char>(static_cast<unsigned char>(h.back()) & 0x7F);
    }
    out.push_back(h);
  }
  // Expected lists must be written in sorted order, because the order of the headings in the book
  // is lost here.
  std::sort(out.begin(), out.end());
  return out;
}

class CompileJob : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before any compile, so that temporary files go to the folder the stop test
    // lists.
    setenv("TMPDIR", tmp_.Path().c_str(), 1);
    job_.SetArticlesFolder(dir_.Path());
  }
  // The environment belongs to the whole process, so the setting would otherwise reach tests
  // outside this fixture.
  void TearDown() override { unsetenv("TMPDIR"); }

  // Members are destroyed in reverse order, so the job goes before the two folders it works with.
  cv::test::TempDir dir_;
  cv::test::TempDir tmp_;
  CBookCompileJob job_;
};

// The extension is what follows the last dot of the file name: a dot in a folder name does not
// count, a trailing dot leaves no match, and a name that is only ".txt" has no extension.
TEST_F(CompileJob, ExtensionTestDecidesBeforeAnythingIsTouched) {
  struct Case {
    const char* name;
    bool txt;
  } cases[] = {
      {"book.txt", true}, {"BOOK.TXT", true}, {"a.b.Txt", true}, {"book.bv", false},
      {"noext", false},   {".txt", false},    {"book.txt.", false}, {"dir.txt/book", false},
  };
  for (const Case& c : cases) EXPECT_EQ(CBookCompileJob::HasExtension(c.name, ".txt"), c.txt) << c.name;

  cv::test::WriteAll(dir_ / "src.bv", kTinyBook);
  cv::test::WriteAll(dir_ / "noext", kTinyBook);
  // An output file with known contents shows that a refused compile neither empties nor replaces
  // what was there.
  cv::test::WriteAll(dir_ / "out.bv3", "keep me");
  for (const char* src : {"src.bv", "noext", "src.txt."}) {
    EXPECT_FALSE(job_.CompileArchive((dir_ / src).string(), (dir_ / "out.bv3").string())) << src;
    EXPECT_EQ(cv::test::ReadAll(dir_ / "out.bv3"), "keep me") << src;
  }
}

TEST_F(CompileJob, CompilesAnUpperCaseTxtIntoABv3Book) {
  cv::test::WriteAll(dir_ / "SRC.TXT", kTinyBook);
  ASSERT_TRUE(job_.CompileArchive((dir_ / "SRC.TXT").string(), (dir_ / "out.bv3").string()));
  Bv3Book book;
  std::string error;
  ASSERT_TRUE(ReadBv3((dir_ / "out.bv3").string(), book, error)) << error;
  EXPECT_EQ(book.pdbType, "BV3D");
  EXPECT_EQ(book.pdbCreator, "BV3C");
  EXPECT_EQ(PlainHeadings(book), (std::vector<std::string>{"First", "Second"}));
  EXPECT_FALSE(CBookCompileJob::IsCompileRunning());
}

TEST_F(CompileJob, CompileExportReadsTheExportFileOfItsArticlesFolder) {
  // Must run before the export file is written: it shows that a missing export makes the compile
  // fail without leaving an output file.
  EXPECT_FALSE(job_.CompileExport((dir_ / "out.bv3").string()));
  EXPECT_FALSE(fs::exists(dir_ / "out.bv3"));
  cv::test::WriteAll(dir_ / std::string(kExportFileName), kTinyBook);
  EXPECT_TRUE(job_.CompileExport((dir_ / "out.bv3").string()));
}

// A listener that counts the compile's steps, as the status bar's control would see them.
class CountingListener : public CMessageListener {
 public:
  void OnProgress(int, unsigned) override { ++progress; }
  void Output(int, const std::u16string&) override { ++messages; }
  const char16_t* GetString(unsigned) override { return nullptr; }
  int progress = 0;
  int messages = 0;
};

TEST_F(CompileJob, StopsWhenTheRunningFlagIsClearedOrTheProgramQuits) {
  // A book long enough for the compile to pump many times.
  std::string big = "<meta>skipnewlines=yes</meta>\n";
  for (int i = 0; i < 3000; ++i) big += "<new>Heading " + std::to_string(i) + "\nSome text of paragraph " + std::to_string(i) + ".\n";
  cv::test::WriteAll(dir_ / "big.txt", big);
  struct Case {
    const char* what;
    bool quit;  // the pump answers false instead of a stop command
  } cases[] = {{"stop", false}, {"quit", true}};
  for (const Case& c : cases) {
    int pumps = 0;
    // The two cases separate the two ways to stop. The stop case clears the flag on the third call
    // but keeps answering true; the quit case leaves the flag alone and answers false from the
    // third call on.
    job_.SetPump([&]() {
      ++pumps;
      if (pumps == 3 && !c.quit) CBookCompileJob::StopCompile();
      return !(c.quit && pumps >= 3);
    });
    CountingListener listener;
    job_.SetListener(&listener);
    EXPECT_FALSE(job_.CompileArchive((dir_ / "big.txt").string(), (dir_ / "out.bv3").string())) << c.what;
    EXPECT_GE(pumps, 3) << c.what;
    EXPECT_FALSE(fs::exists(dir_ / "out.bv3")) << c.what;
    // The temporary folder must be empty again after a stop, not only the output missing.
    EXPECT_TRUE(Listing(tmp_.Path()).empty()) << c.what;
    EXPECT_FALSE(CBookCompileJob::IsCompileRunning()) << c.what;
    EXPECT_GT(listener.messages, 0) << c.what;
  }
  // The job's pump was only lent: the next compile runs with the one installed before.
  job_.SetPump(nullptr);
  // The listener lived inside the loop body, so the job must let go of its pointer before it
  // compiles again.
  job_.SetListener(nullptr);
  int previous = 0;
  // The count is raised before it is compared, so the hook answers true each time and the compile
  // runs to its end.
  SetMessagePumpHook([&] { return ++previous > 0; });
  EXPECT_TRUE(job_.CompileArchive((dir_ / "big.txt").string(), (dir_ / "out.bv3").string()));
  EXPECT_GT(previous, 0);
  // The hook refers to a local variable and has to be removed before this test returns.
  SetMessagePumpHook(nullptr);
}

TEST(ImportOptions, AnswersAndRegistryValues) {
  cv::test::TempRoots roots;
  CImportOptionsPage page;
  // 5 is a marker: when fixed segmentation is off, the caller's value must stay untouched.
  uint32_t size = 5;
  EXPECT_FALSE(page.GetFixedSegmentation(size));
  EXPECT_EQ(size, 5u);
  struct Case {
    DWORD sortType;
    uint32_t count;
    bool yes;
    bool expected;
  } cases[] = {{2, 5, false, true},     {1, 5000, true, false},  {3, 100, true, false},
               {3, 101, true, true},    {3, 101, false, false},  {0, 500, true, true}};
  for (const Case& c : cases) {
    page.sortType = c.sortType;
    unsigned asked = 0;
    page.SetQuestionBox([&](unsigned text, unsigned caption) {
      asked = text * 100000 + caption;
      return c.yes;
    });
    EXPECT_EQ(page.ConfirmSort(c.count), c.expected) << c.sortType << " " << c.count;
    // Both ids are packed into one number, and 0 means the box was not shown. The product passes
    // 32 bits, but both sides wrap alike, so the comparison still holds.
    EXPECT_EQ(asked, c.count >= 101 && c.sortType != 1 && c.sortType != 2 ? 61327u * 100000 + 61328 : 0u);
  }
  // Nothing has been saved in this test yet, so these are the defaults. The loop left sort type 0
  // behind, so the 3 must come from the load.
  page.LoadFromRegistry();
  EXPECT_EQ(page.produceLog, 1u);
  EXPECT_EQ(page.segmentationSize, 1024u);
  EXPECT_EQ(page.sortType, 3u);
  page.segmentationSize = 5;
  page.fixedSegmentation = 1;
  page.SaveToRegistry();
  CImportOptionsPage again;
  again.LoadFromRegistry();
  EXPECT_EQ(again.segmentationSize, 16u) << "clamped to 16 .. 8000";
  ASSERT_TRUE(again.GetFixedSegmentation(size));
  EXPECT_EQ(size, 16u);
}

// The fixture articles exported and compiled through the job, then read back, first through
// the book mark-up file and then through a BV2 book.
TEST_F(CompileJob, ExportedArticlesCompileIntoABookBothWays) {
  fs::create_directories(dir_ / "aml");
  // Copies are used so that the export is written beside them in the temporary folder and not into
  // the source tree.
  for (const auto& e : fs::directory_iterator(SourceDir() / "tests/bookc/fixtures/aml")) {
    fs::copy_file(e.path(), dir_ / "aml" / e.path().filename());
  }
  CBookSourceExporter exporter;
  exporter.SetArticlesFolder(dir_.Path());
  ASSERT_TRUE(exporter.ExportAllArticles(0, nullptr));
  // Exporter and job were given the same folder, which is how the job finds the export file
  // without being told its path.
  ASSERT_TRUE(job_.CompileExport((dir_ / "news.bv3").string()));
  Bv3Book book;
  std::string error;
  ASSERT_TRUE(ReadBv3((dir_ / "news.bv3").string(), book, error)) << error;
  EXPECT_EQ(PlainHeadings(book),
            (std::vector<std::string>{"Harbour bridge reopens", "Markets steady", "Rail line opens"}));
  std::vector<std::string> categories;
  for (const Bv3Category& c : book.cats) categories.push_back(c.name);
  // Checked first, because the loop below would pass without comparing anything if the category
  // were absent.
  EXPECT_NE(std::find(categories.begin(), categories.end(), "Source"), categories.end());
  for (const Bv3Category& c : book.cats) {
    if (c.name == "Source") {
      EXPECT_EQ(c.texts, (std::vector<std::string>{"Daily News", "Wire"}));
    }
  }

  ASSERT_TRUE(WriteArticlesBv2Book(dir_ / "aml", exporter.ListPeriodArticles(0), dir_ / "news.bv", &error)) << error;
  const std::string bv2Before = cv::test::ReadAll(dir_ / "news.bv");
  // CompileSource accepts the .bv file that CompileArchive refuses in the extension test.
  ASSERT_TRUE(job_.CompileSource((dir_ / "news.bv").string(), (dir_ / "fromBv2.bv3").string()));
  EXPECT_EQ(cv::test::ReadAll(dir_ / "news.bv"), bv2Before) << "the BV2 book is read, never written";
  Bv3Book fromBv2;
  ASSERT_TRUE(ReadBv3((dir_ / "fromBv2.bv3").string(), fromBv2, error)) << error;
  // On this road each heading carries its source in parentheses, unlike the headings compiled from
  // the mark-up file.
  EXPECT_EQ(PlainHeadings(fromBv2), (std::vector<std::string>{"Harbour bridge reopens (Daily News)",
                                                              "Markets steady (Wire)", "Rail line opens (Daily News)"}));
  EXPECT_FALSE(job_.CompileSource((dir_ / "news.pdf").string(), (dir_ / "x.bv3").string()));
}

}  // namespace
}  // namespace cv::bookc::test
