// Cleaning an article's body and title, and writing the article file byte for byte.
#include "engine/ArticleFileWriter.h"

#include <cctype>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/ArticleNaming.h"
#include "engine/EngineErrors.h"
#include "engine/EngineMessages.h"
#include "engine/Md5Digest.h"
#include "engine/TextPrimitives.h"
#include "platform/TextReplace.h"
#include "platform/paths.h"

namespace cv::engine {

namespace {

constexpr size_t npos = std::string::npos;

// What the cleaner's searches and walks have read on this thread (see CleanerBytesRead).
thread_local std::uint64_t t_bytesRead = 0;

// Counts a search of text that began at from and ended at found (npos: ran to the end of text);
// returns found.
size_t Read(std::string_view text, size_t from, size_t found) {
  const size_t stop = found == npos ? text.size() : found;
  if (stop > from) t_bytesRead += stop - from;
  return found;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Text-mode writing: every LF becomes CR LF; a CR already present stays as it is. A NUL byte
// from a page is dropped: it is no text, and readers that stop at it would lose the rest.
size_t CrLfSize(std::string_view text) {
  size_t size = text.size();
  for (char c : text) {
    if (c == '\n') ++size;
    if (c == '\0') --size;
  }
  return size;
}

void AppendCrLf(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '\0') continue;
    if (c == '\n') out.push_back('\r');
    out.push_back(c);
  }
}

// URLs in the base element and the footer link: the characters that would end the attribute or
// the tag early are percent-encoded, which leaves the address itself unchanged.
std::string EscapeUrl(std::string_view url) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (char c : url) {
    const auto u = static_cast<unsigned char>(c);
    if (u <= 0x20 || u == 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' || c == '`') {
      out.push_back('%');
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 0x0f]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Appends body[from, from + n) to kept, which is given the body's size at its first use: grown
// step by step, a page-sized copy passes through buffers of up to twice its size.
void Keep(std::string& kept, std::string_view body, size_t from, size_t n) {
  if (kept.capacity() < body.size()) kept.reserve(body.size());
  kept.append(body, from, n);
}

// "<name" at p, ending there as a tag name ends (blank, '>', '/' or the end of the text).
bool IsOpeningOf(std::string_view body, size_t p, std::string_view name) {
  if (!MatchesNoCase(body, p + 1, name) || body[p] != '<') return false;
  const size_t after = p + 1 + name.size();
  return after >= body.size() || IsSpace(body[after]) || body[after] == '>' || body[after] == '/';
}

// Each element called name, from its opening to just past its closing tag. An element that is
// never closed loses its opening tag only, or, with closeToEnd, everything from it to the end. The
// kept text is copied out in one walk: erasing each block in place made a page of many blocks
// quadratic. Once a search for the closing tag has run to the end, no later opening looks again;
// else a page of unclosed elements (an <embed> never has a closing tag) would be read to its end
// once per element.
void RemoveElements(std::string& body, std::string_view name, bool closeToEnd) {
  const std::string closing = "</" + std::string(name);
  auto nextOpening = [&](size_t from) {
    for (size_t p = body.find('<', from); p != npos; p = body.find('<', p + 1)) {
      if (IsOpeningOf(body, p, name)) return Read(body, from, p);
    }
    return Read(body, from, npos);
  };
  std::string kept;
  size_t copied = 0;            // body[copied, ...) is not yet decided
  size_t noClosingFrom = npos;  // no closing tag begins at or after this position
  for (size_t p = nextOpening(0); p != npos; p = nextOpening(copied)) {
    size_t close = npos;
    if (p < noClosingFrom) {
      close = Read(body, p, FindNoCase(body, closing, p));
      if (close == npos) noClosingFrom = p;
    }
    size_t e = npos;
    if (close != npos) {
      e = Read(body, close, body.find('>', close + closing.size() - 1));
      e = e == npos ? body.size() : e + 1;
    } else if (closeToEnd) {
      e = body.size();
    } else {
      e = ParseHtmlTag(body, p, nullptr);  // a tag left open at the end goes with the rest
      if (e == npos) e = body.size();
    }
    Keep(kept, body, copied, p - copied);
    copied = e;
  }
  if (copied == 0) return;
  Keep(kept, body, copied, npos);
  body.swap(kept);
}

// Elements whose content a browser reads as text up to their closing tag: no tag inside them is
// a tag, however it is quoted.
bool IsRawTextElement(std::string_view name) {
  for (std::string_view raw : {"script", "style", "textarea", "title", "xmp", "noembed", "noframes"}) {
    if (name.size() == raw.size() && MatchesNoCase(name, 0, raw)) return true;
  }
  return false;
}

// The attributes whose value a browser follows or loads as an address.
bool IsUrlAttribute(std::string_view name) {
  for (std::string_view url : {"href", "src", "action", "formaction", "xlink:href", "background", "poster", "data",
                               "codebase", "cite", "srcset", "lowsrc", "dynsrc", "longdesc", "ping"}) {
    if (name.size() == url.size() && MatchesNoCase(name, 0, url)) return true;
  }
  return false;
}

// A value that runs script or carries a whole document when followed: "javascript:", "vbscript:"
// or "data:", as a browser reads it (character references decoded, blanks and control characters
// dropped, case ignored).
bool IsScriptingUrl(std::string_view value) {
  std::string scheme;
  for (size_t i = 0; i < value.size() && scheme.size() < 16;) {
    unsigned char c = static_cast<unsigned char>(value[i]);
    size_t next = i + 1;
    if (c == '&' && i + 1 < value.size() && value[i + 1] == '#') {
      const bool hex = i + 2 < value.size() && (value[i + 2] == 'x' || value[i + 2] == 'X');
      size_t j = i + (hex ? 3 : 2);
      unsigned long code = 0;
      const size_t digits = j;
      while (j < value.size() && j - digits < 8 && (hex ? std::isxdigit(static_cast<unsigned char>(value[j]))
                                                         : std::isdigit(static_cast<unsigned char>(value[j])))) {
        const char d = static_cast<char>(AsciiLower(value[j]));
        code = code * (hex ? 16 : 10) + static_cast<unsigned long>(d <= '9' ? d - '0' : d - 'a' + 10);
        ++j;
      }
      if (j > digits) {
        c = code < 0x80 ? static_cast<unsigned char>(code) : 0x80;
        next = j < value.size() && value[j] == ';' ? j + 1 : j;
      }
    } else if (c == '&') {
      for (const auto& [entity, decoded] : {std::pair<std::string_view, char>{"&colon;", ':'}, {"&tab;", '\t'},
                                            {"&newline;", '\n'}}) {
        if (MatchesNoCase(value, i, entity)) {
          c = static_cast<unsigned char>(decoded);
          next = i + entity.size();
          break;
        }
      }
    }
    i = next;
    if (c <= 0x20 || c == 0x7f) continue;
    scheme.push_back(AsciiLower(static_cast<char>(c)));
    if (c == ':') break;
  }
  return scheme == "javascript:" || scheme == "vbscript:" || scheme == "data:";
}

// Where the comment that begins at p ends: just past "-->" (or "--!>"; "<!-->" and "<!--->" are
// empty comments), or the end of the text. One walk finds whichever comes first; a search for each
// would run to the end of the page for every comment that ends the other way.
size_t CommentEnd(std::string_view body, size_t p) {
  const size_t open = p + 4;
  if (MatchesNoCase(body, open, ">")) return open + 1;
  if (MatchesNoCase(body, open, "->")) return open + 2;
  for (size_t i = body.find("--", open); i != npos; i = body.find("--", i + 1)) {
    if (i + 2 < body.size() && body[i + 2] == '>') return Read(body, open, i) + 3;
    if (i + 3 < body.size() && body[i + 2] == '!' && body[i + 3] == '>') return Read(body, open, i) + 4;
  }
  Read(body, open, npos);
  return body.size();
}

// A pass of the cleaner that has not settled after this many rounds is working on a page built to
// defeat it; its remaining mark-up is shown as text instead.
constexpr int kMaxCleaningPasses = 8;

void ShowMarkupAsText(std::string& body) {
  Read(body, 0, npos);
  std::string out;
  out.reserve(body.size() + body.size() / 8);
  for (char c : body) {
    if (c == '<') {
      out += "&lt;";
    } else {
      out += c;
    }
  }
  body.swap(out);
}

}  // namespace

// Attributes are split the way a browser splits them: white space and '/' between them, values
// quoted with either quote or unquoted up to white space or '>'.
size_t ParseHtmlTag(std::string_view body, size_t p, std::vector<HtmlAttribute>* attributes) {
  const size_t n = body.size();
  size_t i = p + 1;
  while (i < n && !IsSpace(body[i]) && body[i] != '>' && body[i] != '/') ++i;
  for (;;) {
    const size_t begin = i;
    while (i < n && (IsSpace(body[i]) || body[i] == '/')) ++i;
    if (i >= n) return Read(body, p, npos);
    if (body[i] == '>') return Read(body, p, i) + 1;
    const size_t nameStart = i;
    while (i < n && !IsSpace(body[i]) && body[i] != '=' && body[i] != '>' && body[i] != '/') ++i;
    if (i == nameStart) {  // a stray '='
      ++i;
      continue;
    }
    HtmlAttribute attribute{begin, i, body.substr(nameStart, i - nameStart), {}};
    size_t j = i;
    while (j < n && IsSpace(body[j])) ++j;
    if (j < n && body[j] == '=') {
      ++j;
      while (j < n && IsSpace(body[j])) ++j;
      if (j < n && (body[j] == '"' || body[j] == '\'')) {
        const size_t close = body.find(body[j], j + 1);
        if (close == npos) return Read(body, p, npos);
        attribute.value = body.substr(j + 1, close - j - 1);
        i = close + 1;
      } else {
        const size_t valueStart = j;
        while (j < n && !IsSpace(body[j]) && body[j] != '>') ++j;
        attribute.value = body.substr(valueStart, j - valueStart);
        i = j;
      }
      attribute.end = i;
    }
    if (attributes) attributes->push_back(attribute);
  }
}

void DropRemoteImageTags(std::string& body, const std::filesystem::path& articlesFolder) {
  const std::string local = (articlesFolder / "images").string() + "/";
  std::string kept;  // copied out in one walk, as in RemoveBlocks
  size_t copied = 0;
  for (size_t p = Read(body, 0, FindNoCase(body, "<img", 0)); p != npos;
       p = Read(body, copied, FindNoCase(body, "<img", copied))) {
    std::vector<HtmlAttribute> attributes;
    const size_t e = ParseHtmlTag(body, p, &attributes);
    if (e == npos) {
      // The footer's '>' would close a tag left open here, so it goes.
      Keep(kept, body, copied, p - copied);
      copied = body.size();
      break;
    }
    bool keep = false;
    for (const HtmlAttribute& a : attributes) {
      if (a.name.size() == 3 && MatchesNoCase(a.name, 0, "src")) {
        keep = a.value.substr(0, local.size()) == local;
        break;
      }
    }
    Keep(kept, body, copied, (keep ? e : p) - copied);
    copied = e;
  }
  if (copied == 0) return;
  Keep(kept, body, copied, npos);
  body.swap(kept);
}

void RemoveScriptBlocks(std::string& body) {
  RemoveElements(body, "script", true);
  for (std::string_view name : {"noscript", "form", "iframe", "object", "embed"}) RemoveElements(body, name, false);
}

void RemoveEventHandlers(std::string& body) {
  std::string kept;  // copied out in one walk, as in RemoveElements
  size_t copied = 0;
  for (size_t p = Read(body, 0, body.find('<')); p != npos && p + 1 < body.size();
       p = Read(body, p, body.find('<', p + 1))) {
    const char next = body[p + 1];
    if (MatchesNoCase(body, p, "<!--")) {
      p = CommentEnd(body, p) - 1;
      continue;
    }
    const bool endTag = next == '/' && p + 2 < body.size() && IsAsciiLetter(body[p + 2]);
    if (next == '!' || next == '?' || (next == '/' && !endTag)) {
      // A bogus comment: a browser ends it at the first '>', quotes or not.
      const size_t e = Read(body, p, body.find('>', p));
      if (e == npos) break;
      p = e;
      continue;
    }
    if (!endTag && !IsAsciiLetter(next)) continue;  // a '<' of the text
    std::vector<HtmlAttribute> attributes;
    const size_t e = ParseHtmlTag(body, p, &attributes);
    if (e == npos) {
      Keep(kept, body, copied, p - copied);  // the footer would close it with its handlers
      copied = body.size();
      break;
    }
    if (endTag) {
      p = e - 1;  // a browser ignores the attributes of a closing tag
      continue;
    }
    for (const HtmlAttribute& a : attributes) {
      const bool handler = a.name.size() > 2 && MatchesNoCase(a.name, 0, "on");
      if (handler || (IsUrlAttribute(a.name) && IsScriptingUrl(a.value))) {
        Keep(kept, body, copied, a.begin - copied);
        copied = a.end;
      }
    }
    size_t nameEnd = p + 1;
    while (nameEnd < e && !IsSpace(body[nameEnd]) && body[nameEnd] != '>' && body[nameEnd] != '/') ++nameEnd;
    const std::string_view name(body.data() + p + 1, nameEnd - p - 1);
    p = e - 1;  // a '<' inside this tag's attribute values is text, not a tag
    if (name.size() == 9 && MatchesNoCase(name, 0, "plaintext")) break;  // the rest is text
    if (IsRawTextElement(name)) {
      const size_t close = Read(body, e, FindNoCase(body, "</" + std::string(name), e));
      if (close == npos) break;  // text to the end
      p = close - 1;
    }
  }
  if (copied == 0) return;
  Keep(kept, body, copied, npos);
  body.swap(kept);
}

std::uint64_t CleanerBytesRead() { return t_bytesRead; }

void CleanTitle(std::string_view pageUrl, std::string& title) {
  if (title.empty()) title = "Article - " + Md5HexOfString(pageUrl);
  while (title.find("  ") != npos) ReplaceAll(title, "  ", " ");
  ReplaceAll(title, "&#8217;", "'");
  ReplaceAll(title, "&#146;", "'");
  ReplaceAll(title, "&amp;", "&");
  ReplaceAll(title, "&quot;", "\"");
  ReplaceAll(title, "\t", "");
  ReplaceAll(title, "\n", "");
  const size_t first = title.find_first_not_of(' ');
  if (first == npos) {
    title.clear();
    return;
  }
  title = title.substr(first, title.find_last_not_of(' ') - first + 1);
}

void CleanArticle(ArticleFields& article, std::string_view currentPageUrl,
                  const std::filesystem::path& articlesFolder) {
  // Removing one thing can join the text around it into another ("<scr<form></form>ipt>"), so the
  // steps repeat until a round changes nothing.
  std::string& body = article.body;
  for (int round = 0;; ++round) {
    if (round == kMaxCleaningPasses) {
      ShowMarkupAsText(body);
      break;
    }
    const size_t before = body.size();
    DropRemoteImageTags(body, articlesFolder);
    RemoveScriptBlocks(body);
    RemoveEventHandlers(body);
    if (body.size() == before) break;  // every step only removes, so an unchanged size is no change
  }
  CleanTitle(currentPageUrl, article.title);
}

std::string EscapeFieldValue(std::string_view value, bool escapeQuotes) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '"': out += escapeQuotes ? "&quot;" : "\""; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '\r':
      case '\n':
      case '\t': out += ' '; break;
      default: out += c;
    }
  }
  return out;
}

std::string FormatArticleFile(const ArticleFields& a) {
  const std::string q = "\"";
  const std::string url = EscapeUrl(a.articleUrl);
  std::string head;
  head += "<new>" + EscapeFieldValue(a.title, false) + "\n";
  head += "<catset>Source=" + EscapeFieldValue(a.source) + "</catset>";
  head += "<catset>" + q + "Primary Category" + q + "=" + q + EscapeFieldValue(a.primaryCategory) + q + "</catset>";
  head += "<catset>" + q + "Secondary Category" + q + "=" + q + EscapeFieldValue(a.secondaryCategory) + q +
          "</catset>";
  head += "<catset>Region=" + q + EscapeFieldValue(a.region) + q + "</catset>";
  if (!a.author.empty()) head += "<catset>Author=" + q + EscapeFieldValue(a.author) + q + "</catset>";
  head += "<catset>Date=" + q + EscapeFieldValue(a.year) + "-" + EscapeFieldValue(a.month) + "-" +
          EscapeFieldValue(a.day) + q + "</catset>";
  head += "<catset>Year=" + EscapeFieldValue(a.year) + "</catset>\n";
  head += "\n<base href=" + q + url + q + ">\n";
  const std::string footer = "<BR><HR>Original URL:<a href =" + url + ">" + url + "</a><HR>";
  // The body may be as large as a page: it is converted straight into a buffer of the file's
  // size, without a whole copy of the text before the conversion.
  std::string text;
  text.reserve(CrLfSize(head) + CrLfSize(a.body) + CrLfSize(footer));
  AppendCrLf(text, head);
  AppendCrLf(text, a.body);
  AppendCrLf(text, footer);
  return text;
}

int SaveArticleFile(const std::filesystem::path& articlesFolder, const ArticleFields& article, std::string* fileName,
                    std::string* error) {
  const std::string name = MakeArticleFileName(article.datePrefix, article.source, article.articleUrl, article.part);
  auto fail = [&](const std::string& why) {
    if (error) *error = msg::ArticleFileFailed(name, why);
    return kErrArticleFile;
  };
  const std::filesystem::path folder = articlesFolder / "aml";
  const std::filesystem::path path = cv::paths::SafeJoin(folder, name);
  if (path.empty()) return fail("the name is not a safe file name");
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  std::string why;
  // The run makes its article files durable in one go before it records their URLs as done.
  if (!cv::paths::WriteFileAtomic(path, FormatArticleFile(article), &why, cv::paths::Durability::Unsynced))
    return fail(why);
  if (fileName) *fileName = name;
  return 0;
}

}  // namespace cv::engine
