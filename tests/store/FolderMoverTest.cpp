// The articles folder mover: the picture path rewrite, moves on one and across two file systems,
// a move cut short, the refusals and the start-up step.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "platform/RegistryKey.h"
#include "platform/paths.h"
#include "store/ArticleFolderMover.h"
#include "shell/desktop/StoreServices.h"
#include "store/ArticleStore.h"
#include "tests/support/TestEnv.h"

namespace fs = std::filesystem;
using cv::test::ReadAll;
using cv::test::WriteAll;

namespace cv::store {
namespace {

// These tests run the articles folder mover on real temporary folders and check what is on disk
// afterwards. MakeArticles fills a folder and returns a map of relative names to contents.
// ExpectMoved, or a loop over the same map, then compares the new or the old folder with it. The
// rewrite table needs no files and checks on its own the text change that ExpectMoved expects in
// the one article with a picture. A result of 1 means moved and 0 means refused or undone, with
// the reason in Error().
TEST(FolderMover, RewriteTable) {
  const std::string oldImages = "/old/articles/images", newImages = "/new/place/images";
  // A path is rewritten only inside a double-quoted src whose folder name ends at a separator:
  // "/old/articles/imagesX/x" stays, while "images\x_1" matches and comes out with a forward
  // slash. Tag case does not matter, but single quotes or a quote still open at the line end leave
  // the text as it was.
  struct Case {
    std::string in, out;
    int count;
  } const cases[] = {
      {"<p>no pictures</p>", "<p>no pictures</p>", 0},
      {"<img src=\"/old/articles/images/ABCdef_1\">", "<img src=\"/new/place/images/ABCdef_1\">", 1},
      {"<IMG border=0 SRC=\"/old/articles/images/x_2\"> <img src=\"/old/articles/images/y_3\">",
       "<IMG border=0 SRC=\"/new/place/images/x_2\"> <img src=\"/new/place/images/y_3\">", 2},
      {"<img src=\"http://site.example/images/x.jpg\">", "<img src=\"http://site.example/images/x.jpg\">", 0},
      {"<img src=\"/old/articles/imagesX/x\">", "<img src=\"/old/articles/imagesX/x\">", 0},
      {"<img src=\"/old/articles/images\\x_1\">", "<img src=\"/new/place/images/x_1\">", 1},
      {"<img src='/old/articles/images/x_1'>", "<img src='/old/articles/images/x_1'>", 0},
      {"<img src=\"/old/articles/images/a_1\r\n", "<img src=\"/old/articles/images/a_1\r\n", 0},
      {"line1\r\n<img src=\"/old/articles/images/a_1\">\r\nend", "line1\r\n<img src=\"/new/place/images/a_1\">\r\nend", 1},
  };
  for (const Case& c : cases) {
    // Starting at -1 makes the rows that expect 0 fail if the function never sets the count.
    int count = -1;
    EXPECT_EQ(RewriteImagePathsText(c.in, oldImages, newImages, &count), c.out) << c.in;
    EXPECT_EQ(count, c.count) << c.in;
  }
}

// Keeps every progress call in order, so a test can check the first and last texts and compare the
// totals.
struct RecordingProgress : IFolderMoveProgress {
  void SetRange(int low, int high) override { ranges.push_back({low, high}); }
  void StepIt() override { ++steps; }
  void SetText(const std::string& text) override { texts.push_back(text); }
  std::vector<std::pair<int, int>> ranges;
  int steps = 0;
  std::vector<std::string> texts;
};

// An articles folder with something in every kind of place.
std::map<std::string, std::string> MakeArticles(const fs::path& folder) {
  // ExpectMoved repeats this name to build the expected picture path, so the two must change
  // together.
  const std::string pic = "0123456789abcdef0123456789abcdef_1";
  // The explicit length on the index bytes keeps their zero bytes, since a plain literal would end
  // at the first one. The first article embeds the absolute path of this very folder, which is why
  // its text has to change in a move.
  std::map<std::string, std::string> files = {
      {"urlData.dat", std::string("\x06\x01\x00\x00\x00\x00", 6)},
      {"newHome.html", "<p>home</p>"},
      {"aml/200401021530_Daily_a.aml",
       "<new>A\r\n\r\n<base href=\"http://x/\">\r\n<img src=\"" + (folder / "images" / pic).string() + "\">\r\nend"},
      {"aml/200401021531_Daily_b.aml", "<new>B\r\nno pictures"},
      {"aml/SCRIPTDATA.dat", std::string("\x01", 1)},
      {"images/" + pic, "jpeg"},
      {"logs/CorvaneBigLog.txt", "log\r\n"},
      {"scripts/daily[03]harvo.txt", "script"},
      {"scripts/test/ARTICLE_TEST_OUTPUT.txt", "test"},
      {"logos/Daily", "logo"},
      {"Lozenge/Dailyloz.ico", "ico"},
      {"archive/old.bv3", "book"},
      {"UploadData/20040102__.html", "day"},
  };
  for (const auto& [name, data] : files) {
    fs::create_directories((folder / name).parent_path());
    WriteAll(folder / name, data);
  }
  return files;
}

void ExpectMoved(const fs::path& from, const fs::path& to, const std::map<std::string, std::string>& files) {
  const std::string pic = "0123456789abcdef0123456789abcdef_1";
  for (const auto& [name, data] : files) {
    EXPECT_FALSE(fs::exists(from / name)) << name;
    // An assertion here leaves only this helper, so the calling test carries on after it.
    ASSERT_TRUE(fs::exists(to / name)) << name;
    if (name == "aml/200401021530_Daily_a.aml") {
      EXPECT_EQ(ReadAll(to / name), "<new>A\r\n\r\n<base href=\"http://x/\">\r\n<img src=\"" +
                                        (to / "images" / pic).string() + "\">\r\nend")
          << "only the picture path changes";
    } else {
      EXPECT_EQ(ReadAll(to / name), data) << name;
    }
  }
}

// A rename cannot cross devices, so differing device numbers show that the move needs another way.
// A failed stat counts as the same file system, which makes the caller skip.
bool OnOtherFileSystem(const fs::path& a, const fs::path& b) {
  struct stat sa {}, sb {};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev != sb.st_dev;
}

TEST(FolderMover, OnTheSameFileSystemWithProgress) {
  cv::test::TempDir dir;
  const fs::path from = dir / "articles", to = dir / "moved" / "articles";
  const auto files = MakeArticles(from);
  RecordingProgress progress;
  int pumps = 0;
  CArticleFolderMover mover;
  mover.SetPump([&] { ++pumps; });
  ASSERT_EQ(mover.MoveArticlesFolder(to, from, &progress), 1) << mover.Error();
  ExpectMoved(from, to, files);
  EXPECT_TRUE(fs::is_directory(from)) << "the old folder itself stays";
  // aml holds three entries, "." and ".." counted too.
  ASSERT_FALSE(progress.texts.empty());
  // Two articles and SCRIPTDATA.dat make three entries, and the two dot entries bring the range to
  // 5. The texts count from 0, so the fifth one reads "4 of 5".
  EXPECT_EQ(progress.ranges.front(), (std::pair<int, int>{0, 5}));
  EXPECT_EQ(progress.texts.front(), "Moving Article Data 0 of 5");
  EXPECT_EQ(progress.texts[4], "Moving Article Data 4 of 5");
  EXPECT_EQ(progress.texts.back().rfind("Moving other files ", 0), 0u);
  // One step and one pump call go with each text, so all three totals must agree.
  EXPECT_EQ(progress.steps, static_cast<int>(progress.texts.size()));
  EXPECT_EQ(pumps, progress.steps);
}

TEST(FolderMover, AcrossFileSystems) {
  cv::test::TempDir dir;
  const fs::path shm = "/dev/shm";
  if (!fs::is_directory(shm) || !OnOtherFileSystem(dir.Path(), shm)) {
    GTEST_SKIP() << "no second file system (tmpfs at /dev/shm) beside the temporary folder";
  }
  const fs::path to = shm / ("cvmove-" + dir.Path().filename().string());
  // The target lies outside the temporary folder and needs its own removal. A destructor does this
  // even when an assertion returns early, and the error code keeps it from throwing.
  struct Cleanup {
    fs::path p;
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(p, ec);
    }
  } cleanup{to};
  const fs::path from = dir / "articles";
  const auto files = MakeArticles(from);
  CArticleFolderMover mover;
  ASSERT_EQ(mover.MoveArticlesFolder(to / "articles", from, nullptr), 1) << mover.Error();
  ExpectMoved(from, to / "articles", files);
}

TEST(FolderMover, AMoveCutShortIsUndoneWithNothingLost) {
  // Stops the move at an early, a middle and a late entry, each time with fresh folders, so
  // undoing is tried with different amounts already moved.
  for (int failAt : {1, 4, 9, 12}) {
    cv::test::TempDir dir;
    const fs::path from = dir / "articles", to = dir / "new";
    const auto files = MakeArticles(from);
    CArticleFolderMover mover;
    int calls = 0;
    mover.SetEntryMover([&](const fs::path& a, const fs::path& b) {
      // Equality fails a single call. Later calls through this mover succeed, so putting entries
      // back is not blocked by it.
      if (++calls == failAt) return false;
      std::error_code ec;
      fs::rename(a, b, ec);
      return !ec;
    });
    EXPECT_EQ(mover.MoveArticlesFolder(to, from, nullptr), 0) << failAt;
    EXPECT_NE(mover.Error().find("Could not move"), std::string::npos);
    for (const auto& [name, data] : files) EXPECT_EQ(ReadAll(from / name), data) << failAt << " " << name;
    std::error_code ec;
    EXPECT_FALSE(fs::exists(to / "aml" / "200401021530_Daily_a.aml", ec));
  }
}

TEST(FolderMover, RefusesAFolderInsideTheOldOneAndDoesNotReplace) {
  cv::test::TempDir dir;
  const fs::path from = dir / "articles";
  const auto files = MakeArticles(from);
  CArticleFolderMover mover;
  EXPECT_EQ(mover.MoveArticlesFolder(from / "aml" / "deeper", from, nullptr), 0);
  EXPECT_NE(mover.Error().find("inside the old one"), std::string::npos);
  EXPECT_EQ(mover.MoveArticlesFolder(from, from, nullptr), 0);
  // The refusal must come before any target folder is created.
  EXPECT_FALSE(fs::exists(from / "aml" / "deeper"));
  // A target that already holds a file of the same name: nothing is replaced, the move is undone.
  const fs::path to = dir / "busy";
  fs::create_directories(to / "logs");
  WriteAll(to / "logs" / "CorvaneBigLog.txt", "someone else's log");
  EXPECT_EQ(mover.MoveArticlesFolder(to, from, nullptr), 0);
  EXPECT_EQ(ReadAll(to / "logs" / "CorvaneBigLog.txt"), "someone else's log");
  // Entries moved before the name clash must be back too, so the whole map is checked and not just
  // the log.
  for (const auto& [name, data] : files) EXPECT_EQ(ReadAll(from / name), data) << name;
}

}  // namespace

namespace {

TEST(FolderMover, TheFramesMoverService) {
  cv::test::TempDir dir;
  const fs::path from = dir / "articles", to = dir / "new";
  const auto files = MakeArticles(from);
  int pumps = 0;
  auto service = cv::shell::StoreFolderMover([&] { ++pumps; });
  // The service takes the old folder first and the new one second, the reverse of
  // MoveArticlesFolder. The refused call must leave the folder whole, because the next move uses
  // the same files.
  EXPECT_EQ(service->Move(from, from / "aml" / "x"), 0) << "refused: inside the old folder";
  EXPECT_EQ(service->Move(from, to), 1);
  ExpectMoved(from, to, files);
  EXPECT_GT(pumps, 0);
}

}  // namespace
}  // namespace cv::store
