// Composition of the article page and the small parsers around the article file.
#include "shell/view/ArticlePage.h"

#include <cstdio>

#include "platform/HtmlEscape.h"
#include "platform/Utf8Text.h"

namespace cv::shell {

// Builds the HTML page for one article out of the bytes of its file. The file's first line becomes
// the title, its second line is dropped, and what follows is the body, set after the style, head,
// logo link, heading, date and highlight script. The file's name supplies the date and the source.
// A separate path reads the article's web address out of the same bytes. No state is kept between
// calls, so each result depends on the arguments alone.
const char kHighlightScriptUrl[] = "res://CVNewUI.exe/Highlight.js";
const char kHighlightSpanId[] = "CHtmlView_Search";
const char kHighlightStyle[] = "color: black; background-color: Yellow";

namespace {

// Counted in bytes of the UTF-8 text, not in characters.
constexpr size_t kMaxTitle = 999;
constexpr char kErrorArticleMark[] = "_Corvane Error_";
// The body rule is left open here: StyleBlock adds the font declarations, if any, and then the
// closing brace.
constexpr char kScrollbarStyle[] =
    "body{scrollbar-face-color: #F5F3F3;scrollbar-highlight-color: #FFFFFF;scrollbar-track-color: #EFEFEF;"
    "scrollbar-shadow-color: #FFFFFF;scrollbar-3dlight-color: #C0BEBE;scrollbar-darkshadow-color: #C0BEBE;"
    "scrollbar-arrow-color: #EABD4E;";

// Text-mode reading: a CR LF pair is one line feed.
std::string AsTextMode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Only a CR directly before an LF is dropped; a lone CR or one at the very end stays, so
    // "a\r\nb\r" becomes "a\nb\r".
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    out.push_back(bytes[i]);
  }
  return out;
}

// The face name goes between double quotes inside a style element: what could close either is
// left out.
std::string CssFaceName(std::string_view face) {
  std::string out;
  for (char c : face)
    if (c != '"' && c != '\\' && c != '<' && c != '>' && c != ';' && c != '{' && c != '}') out.push_back(c);
  return out;
}

std::string StyleBlock(const ArticleFont& font) {
  // Without a face name the rule closes at once and the point size is not used either.
  if (font.faceName.empty()) return std::string("<style>") + kScrollbarStyle + "}</style>";
  char sized[512];
  std::snprintf(sized, sizeof sized, "font-size : \"%dpt\"; font-family: \"%s\";};", font.points,
                CssFaceName(font.faceName).c_str());
  return std::string("<style>") + kScrollbarStyle + sized + "</style>";
}

std::string HighlightScript(const SearchHighlight& h) {
  // The two options are added as separate bits: whole word alone gives 2, match case alone 4, both
  // 6.
  const int flags = (h.wholeWord ? 2 : 0) + (h.matchCase ? 4 : 0);
  return std::string("<script src=\"") + kHighlightScriptUrl + "\" data-span=\"" + kHighlightSpanId +
         "\" data-style=\"" + kHighlightStyle + "\" data-flags=\"" + std::to_string(flags) + "\" data-p1=\"" +
         EscapeHtml(h.phrase1) + "\" data-p2=\"" + EscapeHtml(h.phrase2) + "\" data-p3=\"" + EscapeHtml(h.phrase3) +
         "\"></script>";
}

// The date line and the time text from the name's first twelve characters.
void DateOfFileName(std::string_view name, std::string* date, std::string* timeText) {
  // The check on the start position keeps substr from throwing on a short name; pieces past the
  // end come out empty.
  const auto part = [&](size_t at, size_t n) { return std::string(at < name.size() ? name.substr(at, n) : ""); };
  const std::string y = part(0, 4), m = part(4, 2), d = part(6, 2), hh = part(8, 2), mm = part(10, 2);
  // A time of 00:00 counts as no time. Otherwise "202403051430_..." gives the date "2024/03/05
  // 14:30 (GMT)" and the time text "2024-03-05 14:30:00".
  if (hh == "00" && mm == "00") {
    *date = y + "/" + m + "/" + d;
    timeText->clear();
  } else {
    *date = y + "/" + m + "/" + d + " " + hh + ":" + mm + " (GMT)";
    *timeText = y + "-" + m + "-" + d + " " + hh + ":" + mm + ":00";
  }
}

}  // namespace

std::string PathAsUrl(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative char shifted right would index before kHex. A percent
  // sign is encoded too, so a path must not be passed through twice.
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '.' || c == '_' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

std::string SourceOfFileName(std::string_view fileName) {
  const size_t first = fileName.find('_');
  if (first == std::string_view::npos) return {};
  const size_t second = fileName.find('_', first + 1);
  if (second == std::string_view::npos) return {};
  // "202403051430_Daily News_17.htm" gives "Daily News". Two adjacent underscores also give "",
  // which is why GetSourceLogoPath counts the underscores as well.
  return std::string(fileName.substr(first + 1, second - first - 1));
}

std::string ArticleUrlOfText(std::string_view fileText) {
  const std::string text = AsTextMode(fileText);
  size_t start = 0;
  // Steps over three line feeds, leaving start at the fourth line; a text with fewer has no
  // address.
  for (int line = 0; line < 3; ++line) {
    const size_t lf = text.find('\n', start);
    if (lf == std::string::npos) return {};
    start = lf + 1;
  }
  const size_t end = text.find('\n', start);
  // The fourth line may be the last one and lack a line feed.
  const std::string fourth = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  constexpr std::string_view kMarker = "<base href=";
  const size_t marker = fourth.find(kMarker);
  if (marker == std::string::npos) return {};
  const size_t open = fourth.find('"', marker + kMarker.size());
  if (open == std::string::npos) return {};
  const size_t close = fourth.find("\">", open + 1);
  if (close == std::string::npos) return {};
  return fourth.substr(open + 1, close - open - 1);
}

ArticlePage ComposeArticlePage(const ArticlePageInput& input) {
  ArticlePage page;
  // An article file of an older version that is not UTF-8 holds the Windows-1252 code page.
  const std::string text = AsTextMode(TextAsUtf8(input.fileText));
  const size_t firstLf = text.find('\n');
  // ok is still false here, and ShowArticleFile then leaves the page file and the frame as they
  // were.
  if (firstLf == std::string::npos) return page;
  page.ok = true;
  const std::string firstLine = text.substr(0, firstLf);
  // The first five bytes are cut without being compared: "<new>Rates rise" gives "Rates rise", and
  // a line of five bytes or fewer gives an empty title.
  page.title = firstLine.size() > 5 ? firstLine.substr(5, kMaxTitle) : std::string();

  const size_t secondLf = text.find('\n', firstLf + 1);
  // The body starts with the line feed that ends the second line; without a second line feed it is
  // empty.
  const std::string body = secondLf == std::string::npos ? std::string() : text.substr(secondLf);
  const std::string script = input.highlight.pending ? HighlightScript(input.highlight) : std::string();

  // The mark may stand anywhere in the name.
  if (input.fileName.find(kErrorArticleMark) == std::string::npos) {
    page.text += StyleBlock(input.font);
    page.text += input.head;
    if (!input.logoPath.empty()) {
      page.text += "<a href=\"<3:" + EscapeHtml(SourceOfFileName(input.fileName)) + ">\"><img src=\"" +
                   EscapeHtml(PathAsUrl(input.logoPath)) + "\" border = \"0\" ></a><BR>";
    }
    std::string date;
    DateOfFileName(input.fileName, &date, &page.timeText);
    // Tells the caller to take over timeText even when it is empty; for an error article the
    // caller keeps its previous time.
    page.dated = true;
    page.text += "<h1>" + HtmlTextKeepingReferences(page.title) + "</h1>";
    page.text += "<b>" + EscapeHtml(date) + "</b><BR>";
  } else {
    // An error article has no head of its own to say what its text is.
    page.text += "<meta charset=\"utf-8\">";
  }
  // Placed outside the branch, so search words are marked in error articles too.
  page.text += script;
  page.text += body;
  page.text += "</body>";
  page.text += "</html>";
  return page;
}

}  // namespace cv::shell
