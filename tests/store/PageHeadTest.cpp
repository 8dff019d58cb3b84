// The head of the article page: appended after what the page held, in its fixed order.
#include <gtest/gtest.h>

#include <string>

#include "store/ArticleStore.h"

namespace cv::store {
namespace {

TEST(PageHead, AppendsTheFixedHeadAfterThePageText) {
  CArticleStore store;
  std::string page = "<style>before</style>";
  store.WriteCategoryListHead(page);
  const std::string expected =
      "<style>before</style>"
      "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" ><style>"
      "a.catvallinks{text-decoration:none; color:#008000; cursor:default;}"
      "a.catvallinks:hover{color:#0080FF;}"
      "div.Bv3_CatlistBox { background-color: rgb(220,220,220); border: solid; border-width: 1px; "
      "border-color: rgb(0,0,0); padding : 1mm; cursor: default; }"
      ".bv3_catlist_style{background-color:rgb(220,220,220); color: rgb(0,0,0); font-family: \"Arial\"; "
      "font-size: 10pt;}"
      ".bv3_catlist_style_heavy{background-color:rgb(200,200,200); color: rgb(0,0,0); font-family: \"Arial\"; "
      "font-size: 10pt;}"
      ".Border {background-color: #EBEBEB;border-bottom-width: 1px;border-bottom-style: solid;"
      "border-bottom-color: #E0E0E0;}"
      ".Border2 {background-color: #F3F3F3;border-bottom-width: 1px;border-bottom-style: solid;"
      "border-bottom-color: #FFFFFF;}"
      "</style><SCRIPT src=\"res://CVNewUI.exe/ArticleHead.js\"></SCRIPT></head>"
      "<body class = bv3_background_style>";
  EXPECT_EQ(page, expected);
  // No inline script and no event attribute: the sealed frame would refuse them.
  EXPECT_EQ(page.find("onload"), std::string::npos);
  EXPECT_EQ(page.find("<SCRIPT>"), std::string::npos);
}

}  // namespace
}  // namespace cv::store
