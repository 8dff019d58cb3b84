// Searching and number primitives shared by the script loader and the commands.
#include "engine/TextPrimitives.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>

namespace cv::engine {

namespace {

bool IsCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips the white space and one sign that the C conversions accept before the digits.
size_t SkipBlanksAndSign(std::string_view text, bool* negative) {
  size_t i = 0;
  while (i < text.size() && IsCSpace(text[i])) ++i;
  *negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    *negative = text[i] == '-';
    ++i;
  }
  return i;
}

}  // namespace

namespace {

size_t FindLastNoCaseIn(std::string_view text, std::string_view pattern) {
  const size_t m = pattern.size();
  if (m == 0 || text.size() < m) return std::string_view::npos;
  for (size_t i = text.size() - m + 1; i-- > 0;) {
    if (EqualsNoCase(text.substr(i, m), pattern)) return i;
  }
  return std::string_view::npos;
}

}  // namespace

// Searches without copying the text: pages are searched many times from moving starts, and a
// lower-cased copy per call made a walk over a page quadratic.
size_t FindNoCase(std::string_view text, std::string_view pattern, size_t start) {
  const size_t m = pattern.size();
  if (m == 0 || text.size() < m || start > text.size() - m) return std::string_view::npos;
  const std::string_view rest = pattern.substr(1);
  const size_t end = text.size() - m + 1;  // candidates lie before it
  // Every page is searched for every marker of a script: the candidates for the first character
  // (each case of a letter) are found with memchr, and only they are compared in full. Each case
  // is looked for in windows that grow as the search goes on, so a search reads about as far as
  // its match: looking for a case the page lacks to the page's end on every call made a walk
  // over a page of lower-case links quadratic.
  const auto next = [&](char c, size_t from, size_t to) {
    if (from >= to) return std::string_view::npos;
    const void* at = std::memchr(text.data() + from, c, to - from);
    return at ? static_cast<size_t>(static_cast<const char*>(at) - text.data()) : std::string_view::npos;
  };
  const char lower = AsciiLower(pattern[0]);
  const char upper = AsciiUpper(pattern[0]);
  size_t window = 256;
  for (size_t pos = start; pos < end;) {
    const size_t to = end - pos > window ? pos + window : end;
    size_t i = next(lower, pos, to);
    if (upper != lower) {
      const size_t u = next(upper, pos, i == std::string_view::npos ? to : i);
      if (u != std::string_view::npos) i = u;
    }
    if (i == std::string_view::npos) {
      pos = to;
      if (window < (size_t(1) << 20)) window *= 2;
      continue;
    }
    if (EqualsNoCase(text.substr(i + 1, m - 1), rest)) return i;
    pos = i + 1;
  }
  return std::string_view::npos;
}

bool MatchesNoCase(std::string_view text, size_t pos, std::string_view pattern) {
  return pos <= text.size() && text.size() - pos >= pattern.size() &&
         EqualsNoCase(text.substr(pos, pattern.size()), pattern);
}

int FindText(std::string_view text, std::string_view pattern, int start, bool caseSensitive) {
  if (pattern.empty()) return -1;
  if (start < 0) start = 0;
  if (static_cast<size_t>(start) > text.size()) return -1;
  size_t found;
  if (caseSensitive) {
    found = text.find(pattern, static_cast<size_t>(start));
  } else {
    found = FindNoCase(text, pattern, static_cast<size_t>(start));
  }
  if (found == std::string_view::npos || found > static_cast<size_t>(INT_MAX)) return -1;
  return static_cast<int>(found);
}

int FindChar(std::string_view text, char c, int start, bool caseSensitive) {
  return FindText(text, std::string_view(&c, 1), start, caseSensitive);
}

int FindMarker(std::string_view text, std::string_view marker, bool after, int start, int* pos) {
  int i = FindText(text, marker, start, false);
  if (i < 0) return kMarkerNotFound;
  *pos = i + (after ? static_cast<int>(marker.size()) : 0);
  return 0;
}

int CutBetween(std::string_view text, std::string* out, std::string_view startMarker,
               std::string_view endMarker, bool includeStart, bool includeEnd, int start) {
  int i = FindText(text, startMarker, start, false);
  if (i < 0) return kMarkerNotFound;
  if (!includeStart) i += static_cast<int>(startMarker.size());
  int j = FindText(text, endMarker, i, false);
  if (j < 0) return kMarkerNotFound;
  if (includeEnd) j += static_cast<int>(endMarker.size());
  *out = std::string(text.substr(static_cast<size_t>(i), static_cast<size_t>(j - i)));
  return 0;
}

int FindLastNoCase(std::string_view text, std::string_view pattern, int end) {
  if (pattern.empty()) return -1;
  std::string_view part = text;
  if (end >= 0 && static_cast<size_t>(end) < text.size()) part = text.substr(0, static_cast<size_t>(end));
  size_t found = FindLastNoCaseIn(part, pattern);
  if (found == std::string_view::npos || found > static_cast<size_t>(INT_MAX)) return -1;
  return static_cast<int>(found);
}

namespace {

// Shared core of the FindFirstOf family: earliest match, ties to the first listed.
int FindFirstOf(std::string_view text, std::initializer_list<std::string_view> patterns, bool after,
                int start, int* pos, std::string* which) {
  int best = -1;
  std::string_view winner;
  for (std::string_view p : patterns) {
    int i = FindText(text, p, start, false);
    if (i >= 0 && (best < 0 || i < best)) {
      best = i;
      winner = p;
    }
  }
  if (best < 0) {
    which->clear();
    return -1;
  }
  *which = std::string(winner);
  *pos = best + (after ? static_cast<int>(winner.size()) : 0);
  return *pos;
}

}  // namespace

int FindFirstOf2(std::string_view text, std::string_view a, std::string_view b, bool after, int start,
                 int* pos, std::string* which) {
  return FindFirstOf(text, {a, b}, after, start, pos, which);
}

int FindFirstOf3(std::string_view text, std::string_view a, std::string_view b, std::string_view c,
                 int start, int* pos, std::string* which) {
  return FindFirstOf(text, {a, b, c}, false, start, pos, which);
}

int FindFirstOf4(std::string_view text, std::string_view a, std::string_view b, std::string_view c,
                 std::string_view d, int start, int* pos, std::string* which) {
  return FindFirstOf(text, {a, b, c, d}, false, start, pos, which);
}

int ParseWholeInt(std::string_view text, int* value) {
  *value = 0;
  if (text.empty()) return 0;
  bool negative = false;
  size_t i = SkipBlanksAndSign(text, &negative);
  size_t digitsStart = i;
  long long v = 0;
  bool overflow = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    if (!overflow) {
      v = v * 10 + (text[i] - '0');
      if (v > static_cast<long long>(INT_MAX) + 1) overflow = true;
    }
    ++i;
  }
  if (i == digitsStart) return 1;  // no digits: nothing converted
  if (negative) v = -v;
  // Out of range clamps as the C conversion does, but is not a whole number we can hold.
  if (overflow || v > INT_MAX || v < INT_MIN) {
    *value = negative ? INT_MIN : INT_MAX;
    return 1;
  }
  *value = static_cast<int>(v);
  return i == text.size() ? 0 : 1;
}

int ParseWholeNumber(std::string_view text, double* value) {
  *value = 0.0;
  if (text.empty()) return 0;
  bool negative = false;
  size_t i = SkipBlanksAndSign(text, &negative);
  if (i >= text.size() || text[i] == '+' || text[i] == '-') return 1;
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + text.size(), v, std::chars_format::general);
  if (ec == std::errc::invalid_argument) return 1;
  if (negative) v = -v;
  *value = v;
  if (ec != std::errc() || !std::isfinite(v)) return 1;
  return ptr == text.data() + text.size() ? 0 : 1;
}

std::string IntToText(int value) { return std::to_string(value); }

}  // namespace cv::engine
