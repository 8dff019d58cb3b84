// The article file: body and title cleaning, the exact file bytes, and writing it into "aml".
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cv::engine {

// One article (or one part of a split article) as WRITE_ARTICLE hands it over.
struct ArticleFields {
  std::string title;
  std::string body;        // HTML as cut from the page, picture sources already rewritten
  std::string datePrefix;  // yyyymmddhhmm
  std::string part;        // "0", or the index of a split part in decimal
  std::string source;      // DEF source, already checked by the loader
  std::string primaryCategory;
  std::string secondaryCategory;
  std::string region;
  std::string author;      // no Author element when empty
  std::string year;        // 4 digits
  std::string month;       // 2 digits
  std::string day;         // 2 digits
  std::string articleUrl;  // first page of the article: names the file, base element and footer
};

// One attribute of an HTML tag, as views into the text that was parsed.
struct HtmlAttribute {
  size_t begin;  // start of the white space before the name
  size_t end;    // just past the value (or the name when there is no value)
  std::string_view name;
  std::string_view value;  // without its quotes
};

// Splits the tag whose '<' is at p into attributes the way a browser does (a quoted value may
// hold '>'). Returns the position just past the tag's '>', or npos when the tag is not closed.
size_t ParseHtmlTag(std::string_view text, size_t p, std::vector<HtmlAttribute>* attributes);

// Removes every <img ...> tag whose src is not a picture downloaded into the articles folder's
// "images" folder, so an article never refers to a remote picture. A tag left open at the end
// is removed with the rest: the footer written after the body would close it.
void DropRemoteImageTags(std::string& body, const std::filesystem::path& articlesFolder);

// Removes script blocks (<script ...>, also bare <script> and one left open to the end) and
// <noscript>, <form>, <iframe>, <object> and <embed> elements, matched without regard to case;
// such an element left unclosed loses its opening tag.
void RemoveScriptBlocks(std::string& body);

// Removes event-handler attributes (onclick=, onerror=, ...) from every tag, and address
// attributes (href, src, action, ...) whose value is a "javascript:", "vbscript:" or "data:"
// address: article files are shown in the program's own window. Tags are read as a browser reads
// them: comments, and the content of raw-text elements (<style>, <textarea>, <title>, ...), hold
// no tags. A tag left open at the end is removed with the rest.
void RemoveEventHandlers(std::string& body);

// Fills in an empty title ("Article - " + md5hex(pageUrl)), collapses double blanks, decodes
// &#8217; &#146; &amp; &quot;, removes TAB and LF, trims blanks at both ends.
void CleanTitle(std::string_view pageUrl, std::string& title);

// The cleaning step before any write: pictures, scripts, event handlers, repeated until a round
// changes nothing (a page that has not settled after a few rounds is shown as text), then the
// title. currentPageUrl is the page downloaded last (for a multi-page article, its last page).
void CleanArticle(ArticleFields& article, std::string_view currentPageUrl,
                  const std::filesystem::path& articlesFolder);

// The bytes of text the cleaning steps above have read on this thread so far, every search and
// walk counted: the measure of their work, which stays a small multiple of the text cleaned.
std::uint64_t CleanerBytesRead();

// The file's bytes: title line, category line, empty line, base element, body and footer, each
// line feed written as CR LF, NUL bytes left out, no line end after the footer. Field values are written so that no
// value can end its element or line early (see EscapeFieldValue).
std::string FormatArticleFile(const ArticleFields& article);

// A category-line value made safe: '"' -> &quot;, '<' -> &lt;, '>' -> &gt;, and CR, LF and TAB ->
// one blank each. Readers decode the three entities. The title line keeps its quotes
// (escapeQuotes false): a quote cannot end it.
std::string EscapeFieldValue(std::string_view value, bool escapeQuotes = true);

// Writes the article to <articlesFolder>/aml/<name> (the folder is created when missing) through
// a temporary file and a rename. Returns 0 and the bare file name, or -103 with a message for the
// log when the file cannot be written (nothing is left behind then).
int SaveArticleFile(const std::filesystem::path& articlesFolder, const ArticleFields& article, std::string* fileName,
                    std::string* error);

}  // namespace cv::engine
