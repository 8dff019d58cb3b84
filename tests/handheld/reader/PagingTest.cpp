// Tests of paging through articles, the stylus rules of the article view, and the read history.
#include <gtest/gtest.h>

#include "handheld/reader/ArticlePaging.h"
#include "handheld/reader/ReadHistory.h"

using namespace cv::reader;

namespace {

TEST(Paging, PageUpAndDownMoveWithinAndBetweenArticles) {
  const struct {
    bool down;
    ScrollInfo scroll;
    PageStep step;
    int position;
  } cases[] = {
      {true, {0, 300, 300}, PageStep::kNextArticle, 0},   // the page fits: straight to the next
      {true, {0, 300, 1000}, PageStep::kScroll, 300},
      {true, {700, 300, 1000}, PageStep::kNextArticle, 0},
      {false, {0, 300, 1000}, PageStep::kPrevArticle, 0},
      {false, {0, 300, 0}, PageStep::kScroll, 0},           // nothing to scroll, no previous
      {false, {200, 300, 1000}, PageStep::kScroll, 0},
      {false, {650, 300, 1000}, PageStep::kScroll, 350},
  };
  for (const auto& c : cases) {
    const PageMove move = PageScroll(c.down, c.scroll);
    EXPECT_EQ(c.step, move.step) << c.down << " " << c.scroll.position;
    if (c.step == PageStep::kScroll) {
      EXPECT_EQ(c.position, move.position);
    }
  }
  // At the ends of the list nothing happens: page up at the top of the first article.
  EXPECT_FALSE(NeighbourPosition(0, 3, false));
  EXPECT_FALSE(NeighbourPosition(2, 3, true));
  EXPECT_EQ(1u, *NeighbourPosition(0, 3, true));
  EXPECT_EQ(1u, *NeighbourPosition(2, 3, false));
  EXPECT_FALSE(NeighbourPosition(0, 0, true));
}

TEST(Paging, RestoredPositionScalesToTheNewHeight) {
  EXPECT_EQ(500u, RestoredPosition(250, 1000, 2000));
  EXPECT_EQ(0u, RestoredPosition(250, 0, 2000));
  EXPECT_EQ(0u, RestoredPosition(0, 1000, 2000));
  EXPECT_EQ(4000000000u, RestoredPosition(4000000000u, 4000000000u, 4000000000u)) << "no overflow";
}

TEST(Paging, TapsWithinSevenPixelsPageAndMovesDrag) {
  StylusTracker stylus;
  const ScrollInfo scroll{100, 200, 1000};
  const int height = 260;
  // A tap in the lower half pages down, in the upper half up.
  ASSERT_TRUE(stylus.Press(50, 200));
  EXPECT_EQ(StylusTracker::Tap::kPageDown, stylus.Release(56, 206, height));
  stylus.Press(50, 100);
  EXPECT_EQ(StylusTracker::Tap::kPageUp, stylus.Release(44, 94, height));
  // 7 pixels is a drag, not a tap.
  stylus.Press(50, 200);
  EXPECT_EQ(StylusTracker::Tap::kNone, stylus.Release(57, 200, height));
  // Moving drags the page by the distance moved, not past either end.
  stylus.Press(50, 200);
  EXPECT_EQ(130, *stylus.Move(50, 170, scroll));
  EXPECT_EQ(100 + 30 + 40, *stylus.Move(50, 130, {130, 200, 1000}));
  EXPECT_FALSE(stylus.Move(50, 400, {10, 200, 1000})) << "the position would be negative";
  EXPECT_EQ(10 + 70, *stylus.Move(50, 60, {10, 200, 1000})) << "the last point was kept";
  stylus.Release(0, 0, height);
  EXPECT_FALSE(stylus.Move(50, 10, scroll)) << "no drag after the release";

  StylusTracker off;
  off.Configure(false, false);
  EXPECT_FALSE(off.Press(10, 10)) << "with both preferences off the press goes to the page";
  StylusTracker tapOnly;
  tapOnly.Configure(true, false);
  tapOnly.Press(10, 200);
  EXPECT_FALSE(tapOnly.Move(10, 100, scroll));
  EXPECT_EQ(StylusTracker::Tap::kPageDown, tapOnly.Release(10, 200, height));
}

TEST(ReadHistory, KeepsTwelveOldestFirstAndUpdatesInPlace) {
  CReadHistory history;
  for (uint32_t r = 1; r <= 12; ++r) history.Put(r, r * 10, 1000);
  history.Put(1, 55, 2000);  // a revisit stays the oldest
  uint32_t position = 0, maximum = 0;
  ASSERT_TRUE(history.Get(1, position, maximum));
  EXPECT_EQ(55u, position);
  EXPECT_EQ(2000u, maximum);
  history.Put(13, 0, 0);  // the thirteenth drops the first visited
  EXPECT_FALSE(history.Get(1, position, maximum));
  EXPECT_TRUE(history.Get(2, position, maximum));
  ASSERT_TRUE(history.Get(13, position, maximum)) << "a saved position of 0 is found";
  EXPECT_EQ(0u, position);
  EXPECT_EQ(12u, history.Size());
  history.Clear();
  EXPECT_FALSE(history.Get(13, position, maximum));
}

}  // namespace
