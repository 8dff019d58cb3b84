// Driving the running reader as its user does, for the reader's GUI tests: the list, the shown
// article and its scroll position.
#pragma once

#include "handheld/reader/ArticleViewDialog.h"
#include "handheld/reader/MainFrame.h"
#include "handheld/reader/ReaderApp.h"
#include "tests/support/MainLoopWait.h"

namespace cv::test {

// The article view when it is the reader's active dialog; null otherwise.
inline reader::CArticleViewDialog* ShownArticleView() {
  return dynamic_cast<reader::CArticleViewDialog*>(reader::TheApp().Frame().ActiveDialog());
}

// A tap of the stylus on a row of the article list.
inline void TapListRow(int row) {
  reader::TheApp().Frame().List().Press(row);
  reader::TheApp().Frame().List().Release(row);
}

// The shown article's scroll state, as its page answers the question.
inline reader::ScrollInfo ShownArticleScroll() {
  reader::ScrollInfo info;
  bool got = false;
  ShownArticleView()->QueryScroll([&](const reader::ScrollInfo& s) {
    info = s;
    got = true;
  });
  WaitFor([&] { return got; });
  return info;
}

}  // namespace cv::test
