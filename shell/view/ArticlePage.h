// The article page: composed from one article file for the content frame, and the texts derived on the way.
#pragma once

#include <string>
#include <string_view>

namespace cv::shell {

// The article font of the settings.
struct ArticleFont {
  int points = 12;
  std::string faceName;
};

// The search words to mark in the next article shown (the article document marks them itself).
struct SearchHighlight {
  bool pending = false;
  std::string phrase1;
  std::string phrase2;
  std::string phrase3;
  bool wholeWord = false;
  bool matchCase = false;
};

// The program's own script that marks search words inside an article document.
extern const char kHighlightScriptUrl[];
// The span id and the first phrase's style of the marks.
extern const char kHighlightSpanId[];
extern const char kHighlightStyle[];

struct ArticlePageInput {
  std::string fileName;   // bare name of the article file
  std::string fileText;   // the file's bytes as read from disk (CR LF or LF line ends)
  ArticleFont font;
  // The page head (the store's category-list head); inserted after the style.
  std::string head;
  // The logo as a native absolute path; empty when the article gets no logo link.
  std::string logoPath;
  SearchHighlight highlight;
};

struct ArticlePage {
  bool ok = false;           // false: the file holds no line feed, nothing is shown
  std::string text;          // the page with LF line ends (the file on disk gets CR LF)
  std::string title;         // the first line without its "<new>" marker
  bool dated = false;        // false for an error article: it shows no date, timeText stays as it was
  std::string timeText;      // "yyyy-mm-dd hh:mm:00", or "" for an article dated at 00:00
};

// Composes the page as the content frame shows it. The title line is HTML: it is shown as its text,
// its character references read by the browser and its tags left out. Date, source and the logo's
// path are escaped for where they stand (text, attribute, URL); the body is the article's own HTML,
// which the sealed frame keeps from running anything.
ArticlePage ComposeArticlePage(const ArticlePageInput& input);

// The text of a file name between its first and second underscore; "" without two.
std::string SourceOfFileName(std::string_view fileName);

// A native path as the path of a URL: every byte outside the letters, digits and "/-._~" as %XX.
std::string PathAsUrl(std::string_view path);

// The web address of an article file's text: in its fourth line, after "<base href=" and the
// double quote that follows it, up to the next double quote that is followed by ">".
std::string ArticleUrlOfText(std::string_view fileText);

}  // namespace cv::shell
