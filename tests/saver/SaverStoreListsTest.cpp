// The saver over the lists the news update really writes: "latest" without a line end, "latestall"
// oldest first in CR LF lines and cut down when it is full.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "saver/SaverShow.h"
#include "tests/support/TestEnv.h"
#include "update/LatestFiles.h"

using cv::update::UpdateLatestFiles;

namespace cv::saver {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

struct PageView : ISaverView {
  int pages = 0;
  bool closed = false;
  void WriteHtml(const std::string&) override { ++pages; }
  void ScrollStep(int) override {}
  void StartSlideTimer(uint32_t) override {}
  void StartScrollTimer(uint32_t) override {}
  void StopScrollTimer() override {}
  void FocusBrowser() override {}
  void Close() override { closed = true; }
};

class SaverOverStoreLists : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(dir_ / "aml"); }

  // The update's part: the article file, then the lists, as the update registers it.
  void Arrive(const std::string& name) {
    test::WriteAll(dir_ / "aml" / name, "<new>" + name + "\r\ncats\r\n<p>" + name + "</p>\r\n");
    ASSERT_TRUE(UpdateLatestFiles(dir_.Path(), name));
  }

  std::unique_ptr<CSaverShow> Start(uint32_t shownew) {
    SaverSettings s;
    s.articlePath = dir_.Path().string();
    s.expiration = 3;
    s.autoscroll = 0;
    s.shownew = shownew;
    auto show = std::make_unique<CSaverShow>(s, &view_);
    show->SetPageFile(dir_ / "aml/temp.html");
    show->SetClock([] { return std::time_t(1772323200); });  // 2026-03-01 00:00 UTC
    show->OnFirstActivate();
    return show;
  }

  test::TempDir dir_;
  PageView view_;
};

TEST_F(SaverOverStoreLists, ShowsTheNewestArrivalFirstThenTheRecentOnesNewestFirst) {
  // Arrival order differs from article time: the late-arriving older story does not become "latest".
  Arrive("202603010800_Wire_a.aml");
  Arrive("202603011000_Wire_c.aml");
  Arrive("202603010900_Wire_b.aml");
  ASSERT_EQ(test::ReadAll(dir_ / "latest"), "202603011000_Wire_c.aml");  // no line end

  auto show = Start(1);
  EXPECT_EQ(show->ShownName(), "202603011000_Wire_c.aml");
  EXPECT_EQ(show->List().Names(),
            (Names{"202603011000_Wire_c.aml", "202603010900_Wire_b.aml", "202603010800_Wire_a.aml"}));
  Names shown;
  for (int i = 0; i < 3; ++i) {
    show->OnSlideTick();
    shown.push_back(show->ShownName());
  }
  EXPECT_EQ(shown, (Names{"202603010900_Wire_b.aml", "202603010800_Wire_a.aml", "202603011000_Wire_c.aml"}));

  // A story arriving during the show joins the list; the show goes on from its start.
  Arrive("202603011100_Wire_d.aml");
  show->OnSlideTick();
  EXPECT_EQ(show->List().Names().back(), "202603011100_Wire_d.aml");
  EXPECT_EQ(show->List().Current(), 0u);
  EXPECT_FALSE(view_.closed);
}

TEST_F(SaverOverStoreLists, LatestArticleThatIsGoneFallsBackToTheListOrTheFolder) {
  Arrive("202603010800_Wire_a.aml");
  Arrive("202603010900_Wire_b.aml");
  fs::remove(dir_ / "aml/202603010900_Wire_b.aml");  // archived or deleted since

  // With the new-articles setting the recent list stands in; the missing name stays in it, shows
  // nothing when its turn comes, and the show goes on.
  auto fromList = Start(1);
  EXPECT_EQ(fromList->List().Names(), (Names{"202603010900_Wire_b.aml", "202603010800_Wire_a.aml"}));
  fromList->OnSlideTick();
  EXPECT_EQ(fromList->ShownName(), "202603010800_Wire_a.aml");
  EXPECT_FALSE(view_.closed);

  auto fromFolder = Start(0);
  EXPECT_EQ(fromFolder->List().Names(), Names{"202603010800_Wire_a.aml"});
  EXPECT_EQ(fromFolder->ShownName(), "202603010800_Wire_a.aml");
}

TEST_F(SaverOverStoreLists, FullListCutByTheUpdateStillGivesTheNewestNames) {
  Names arrived;
  for (int i = 0; i < 60; ++i) {
    char name[40];
    std::snprintf(name, sizeof name, "2026030100%02d_Wire_n%02d.aml", i, i);
    Arrive(name);
    arrived.push_back(name);
  }
  auto show = Start(1);
  const Names& names = show->List().Names();
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), arrived.back());
  // Whatever the update kept, the saver takes it newest first, each name once.
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[1], arrived[arrived.size() - 2]);
  for (size_t i = 1; i < names.size(); ++i) EXPECT_GT(names[i - 1], names[i]);
}

}  // namespace
}  // namespace cv::saver
