// UTF-8 checks and conversions, character references and case folding.
#include "platform/Utf8Text.h"

#include <glib.h>

#include <algorithm>
#include <memory>

#include "platform/ascii.h"

namespace cv {

namespace {

// Windows-1252 0x80-0x9F; 0 marks the five unassigned bytes, which keep their values.
constexpr uint16_t kWindows1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// One row of the table: a name without its '&' and ';', and the one or two code points it stands
// for. A second of 0 means there is only one.
struct NamedReference {
  const char* name;
  uint32_t first;
  uint32_t second;
};

// The rows have to stand in ascending byte order of their names, because FindNamedReference
// searches by halves; a row out of place could be missed. Names differ by case.
constexpr NamedReference kNamedReferences[] = {
#include "platform/HtmlEntityTable.inc"
};

// The longest name of the table, so that a run of letters without ';' is not searched for ever.
constexpr size_t kLongestName = 32;

const NamedReference* FindNamedReference(std::string_view name) {
  const auto* end = std::end(kNamedReferences);
  // Finds the first row whose name is not less than the one asked for. An unknown name lands on
  // its neighbour or on the end, so both are ruled out before the row is returned.
  const auto* at = std::lower_bound(std::begin(kNamedReferences), end, name,
                                    [](const NamedReference& r, std::string_view n) { return std::string_view(r.name) < n; });
  return at != end && std::string_view(at->name) == name ? at : nullptr;
}

bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char c) { return IsAsciiDigit(c) || IsAsciiLetter(c); }
// The value of a hexadecimal digit, or -1, which ends the run of digits in
// DecodeCharacterReferences.
int HexValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Strips spaces and quotes from both ends in whatever mix they come, so that a quoted "UTF-8"
// taken from a header or tag compares as utf-8.
std::string LowerTrimmed(std::string_view name) {
  while (!name.empty() && (name.front() == ' ' || name.front() == '"' || name.front() == '\'')) name.remove_prefix(1);
  while (!name.empty() && (name.back() == ' ' || name.back() == '"' || name.back() == '\'')) name.remove_suffix(1);
  return AsciiLowerCopy(name);
}

}  // namespace

bool IsUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  for (size_t i = 0; i < n;) {
    const unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len;
    uint32_t cp;
    // 0xC0 and 0xC1 could only begin over-long forms, 0x80 to 0xBF are continuation bytes, and
    // 0xF5 and up would pass U+10FFFF, so these all fall through to the refusal.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Tested before the continuation bytes are read, so a sequence cut off at the end is refused
    // without reading past the text.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + k] & 0x3F);
    }
    // The lead byte alone does not settle these: E0 80 80 gives 0 in three bytes, ED A0 80 gives
    // the surrogate 0xD800, and F4 90 80 80 gives 0x110000. Two-byte forms need no such test, as
    // 0xC2 already starts at 0x80.
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC, for example, becomes E2 82 AC: the top four bits, then two groups of six.
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

uint32_t Windows1252Char(unsigned char byte) {
  // 0x93 gives U+201C from the table; 0x81 has a 0 there and stays 0x81; 0xE9 lies outside the
  // table and is already its own code point.
  return byte >= 0x80 && byte < 0xA0 && kWindows1252High[byte - 0x80] != 0 ? kWindows1252High[byte - 0x80] : byte;
}

std::string Windows1252ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else {
      AppendUtf8(out, Windows1252Char(c));
    }
  }
  return out;
}

std::string TextAsUtf8(std::string_view bytes) {
  // Bytes that are valid in both readings count as UTF-8: C3 A9 is one "é", not two Windows-1252
  // characters.
  return IsUtf8(bytes) ? std::string(bytes) : Windows1252ToUtf8(bytes);
}

std::optional<std::string> CharsetToUtf8(std::string_view bytes, std::string_view charset) {
  const std::string name = LowerTrimmed(charset);
  if (name.empty()) return std::nullopt;
  if (name == "utf-8" || name == "utf8") {
    if (IsUtf8(bytes)) return std::string(bytes);
    return std::nullopt;
  }
  static constexpr std::string_view kWesternNames[] = {"windows-1252", "cp1252",     "x-cp1252", "iso-8859-1",
                                                       "iso8859-1",    "iso_8859-1", "latin1",   "l1",
                                                       "us-ascii",     "ascii",      "cp819",    "ibm819"};
  // Answered before GLib is asked, so that bytes 0x80 to 0x9F under a Latin-1 label become quotes
  // and dashes instead of control characters.
  if (std::find(std::begin(kWesternNames), std::end(kWesternNames), name) != std::end(kWesternNames))
    return Windows1252ToUtf8(bytes);
  // The name goes to the converter as it stands, so only characters usual in such names pass; a
  // slash, which some iconv libraries read as the start of an option, does not.
  for (char c : name)
    if (!IsAsciiAlnum(c) && c != '-' && c != '_' && c != '.' && c != ':') return std::nullopt;
  gsize written = 0;
  GError* error = nullptr;
  // With no place given for the count of bytes read, a character cut off at the end makes the
  // whole conversion fail. The result and the error are separate allocations, each freed on its
  // own.
  std::unique_ptr<gchar, decltype(&g_free)> converted(
      g_convert(bytes.data(), static_cast<gssize>(bytes.size()), "UTF-8", name.c_str(), nullptr, &written, &error),
      &g_free);
  if (error != nullptr) g_error_free(error);
  if (!converted) return std::nullopt;
  // Built with the length, so that a NUL inside the text does not cut it short.
  return std::string(converted.get(), written);
}

// One pass from left to right; what has been written is never read again, so "&amp;lt;" gives
// "&lt;" and not "<".
std::string DecodeCharacterReferences(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out += text[i++];
      continue;
    }
    size_t j = i + 1;
    if (j < text.size() && text[j] == '#') {
      ++j;
      const bool hex = j < text.size() && (text[j] == 'x' || text[j] == 'X');
      if (hex) ++j;
      const size_t digits = j;
      uint64_t value = 0;
      for (; j < text.size(); ++j) {
        const int d = hex ? HexValue(text[j]) : (IsAsciiDigit(text[j]) ? text[j] - '0' : -1);
        if (d < 0) break;
        // Past the last code point the value only has to stay past it.
        if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + static_cast<uint64_t>(d);
      }
      // "&#" or "&#x" without a digit is no reference: only the '&' is copied, and the scan goes
      // on right after it.
      if (j == digits) {
        out += text[i++];
        continue;
      }
      if (j < text.size() && text[j] == ';') ++j;
      uint32_t cp = value > 0x10FFFF || value == 0 ? 0xFFFD : static_cast<uint32_t>(value);
      // "&#150;" is 0x96 and so becomes U+2013. Surrogates need no test here, as AppendUtf8
      // replaces them.
      if (cp >= 0x80 && cp < 0xA0) cp = Windows1252Char(static_cast<unsigned char>(cp));
      AppendUtf8(out, cp);
      i = j;
      continue;
    }
    while (j < text.size() && j - i - 1 <= kLongestName && IsAsciiAlnum(text[j])) ++j;
    // j stands just past the name; the last condition keeps out "&;", whose name would be empty.
    if (j < text.size() && text[j] == ';' && j > i + 1) {
      if (const NamedReference* r = FindNamedReference(text.substr(i + 1, j - i - 1))) {
        AppendUtf8(out, r->first);
        if (r->second != 0) AppendUtf8(out, r->second);
        i = j + 1;
        continue;
      }
    }
    out += text[i++];
  }
  return out;
}

std::string FoldCase(std::string_view text) {
  // The cast matters where char is signed: there a UTF-8 byte would be negative and pass for
  // ASCII.
  const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  // g_utf8_casefold requires valid UTF-8, so anything else stays with the ASCII rule.
  if (ascii || !IsUtf8(text)) return AsciiLowerCopy(text);
  std::unique_ptr<gchar, decltype(&g_free)> folded(g_utf8_casefold(text.data(), static_cast<gssize>(text.size())),
                                                   &g_free);
  return folded ? std::string(folded.get()) : AsciiLowerCopy(text);
}

}  // namespace cv
