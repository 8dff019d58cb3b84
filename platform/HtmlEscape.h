// Text put into HTML, as element content or a quoted attribute value, and back again.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace cv {

// Escapes &, <, >, " and ' so that the text reads as itself in element content and inside either
// kind of quoted attribute value. Every other byte (UTF-8 included) passes unchanged.
// One byte of it, appended to out.
inline void AppendEscapedHtml(std::string& out, char c) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    default: out += c;
  }
}

inline std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) AppendEscapedHtml(out, c);
  return out;
}

// A piece of HTML reduced to its text for element content: tags and comments are left out, the
// character references ("&eacute;", "&#8220;", "&#x201D;") stay for the browser to show, and every
// other '&', '<', '>' and quote is escaped. What comes out can show text only, never make an element.
inline std::string HtmlTextKeepingReferences(std::string_view html) {
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  const auto isHex = [&](char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  // The length of the reference at html[at] ('&' included, ';' too), 0 when none starts there.
  const auto reference = [&](size_t at) -> size_t {
    size_t i = at + 1;
    if (i < html.size() && html[i] == '#') {
      ++i;
      const bool hex = i < html.size() && (html[i] == 'x' || html[i] == 'X');
      if (hex) ++i;
      const size_t digits = i;
      while (i < html.size() && (hex ? isHex(html[i]) : isDigit(html[i]))) ++i;
      if (i == digits) return 0;
    } else {
      if (i >= html.size() || !isAlpha(html[i])) return 0;
      while (i < html.size() && (isAlpha(html[i]) || isDigit(html[i]))) ++i;
    }
    return i < html.size() && html[i] == ';' ? i + 1 - at : 0;
  };
  std::string out;
  out.reserve(html.size());
  for (size_t i = 0; i < html.size();) {
    const char c = html[i];
    if (c == '<' && i + 1 < html.size() && (isAlpha(html[i + 1]) || html[i + 1] == '/' || html[i + 1] == '!' ||
                                             html[i + 1] == '?')) {
      if (html.substr(i, 4) == "<!--") {
        const size_t end = html.find("-->", i + 4);
        i = end == std::string_view::npos ? html.size() : end + 3;
        continue;
      }
      // A '>' inside a quoted attribute value does not end the tag; a tag never closed ends the text.
      size_t j = i + 1;
      char quote = 0;
      for (; j < html.size(); ++j) {
        if (quote != 0) {
          if (html[j] == quote) quote = 0;
        } else if (html[j] == '"' || html[j] == '\'') {
          quote = html[j];
        } else if (html[j] == '>') {
          break;
        }
      }
      i = j < html.size() ? j + 1 : html.size();
      continue;
    }
    if (c == '&') {
      if (const size_t n = reference(i)) {
        out.append(html.substr(i, n));
        i += n;
        continue;
      }
    }
    AppendEscapedHtml(out, c);
    ++i;
  }
  return out;
}

// Undoes exactly the five references EscapeHtml writes; any other '&' stays as it is.
inline std::string UnescapeHtml(std::string_view text) {
  static constexpr std::pair<std::string_view, char> kEntities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&#39;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : kEntities) {
        if (text.substr(i, entity.size()) == entity) {
          out += c;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace cv
