// The fixed beginning of the article page: head, style sheet, the category-list script and the body tag.
#include <cstdio>

#include "store/ArticleStore.h"

namespace cv::store {

namespace {

// The category-list font of the page's classes.
constexpr char kCatListFace[] = "Arial";
constexpr int kCatListPoints = 10;

std::string CatListStyle(const char* format) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, kCatListFace, kCatListPoints);
  return std::string(buffer) + "}";
}

}  // namespace

// The page is shown in the sealed content frame, whose policy runs no inline script and no event
// attribute: the head's script is the program's own file, which binds the body's load, mouse-over,
// mouse-out and click handlers itself (the same four functions the body tag used to name).
const char kArticleHeadScriptUrl[] = "res://CVNewUI.exe/ArticleHead.js";

void CArticleStore::WriteCategoryListHead(std::string& page) const {
  page += "<head>";
  // Article files are UTF-8 (the engine turns every page into it, and the view reads an older
  // file's code page into it), and so is the page composed from one.
  page += "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" >";
  page += "<style>";
  page += "a.catvallinks{text-decoration:none; color:#008000; cursor:default;}";
  page += "a.catvallinks:hover{color:#0080FF;}";
  page +=
      "div.Bv3_CatlistBox { background-color: rgb(220,220,220); border: solid; border-width: 1px; "
      "border-color: rgb(0,0,0); padding : 1mm; cursor: default; }";
  page += CatListStyle(
      ".bv3_catlist_style{background-color:rgb(220,220,220); color: rgb(0,0,0); font-family: \"%s\"; "
      "font-size: %dpt;");
  page += CatListStyle(
      ".bv3_catlist_style_heavy{background-color:rgb(200,200,200); color: rgb(0,0,0); font-family: \"%s\"; "
      "font-size: %dpt;");
  page +=
      ".Border {background-color: #EBEBEB;border-bottom-width: 1px;border-bottom-style: solid;"
      "border-bottom-color: #E0E0E0;}";
  page +=
      ".Border2 {background-color: #F3F3F3;border-bottom-width: 1px;border-bottom-style: solid;"
      "border-bottom-color: #FFFFFF;}";
  page += "</style>";
  page += "<SCRIPT src=\"";
  page += kArticleHeadScriptUrl;
  page += "\"></SCRIPT>";
  page += "</head>";
  page += "<body class = bv3_background_style";
  page += ">";
}

}  // namespace cv::store
