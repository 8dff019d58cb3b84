// Searching and number primitives shared by the script loader and the commands.
#pragma once

#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace cv::engine {

// Result of a primitive that did not find its marker; commands turn it into -101.
inline constexpr int kMarkerNotFound = -100;

// Case folding is ASCII only: bytes of 0x80 and above compare as they are, so UTF-8 pages
// match byte for byte. Positions are zero-based byte offsets; inputs are never changed.
using cv::AsciiLower;
using cv::AsciiLowerCopy;
inline bool EqualsNoCase(std::string_view a, std::string_view b) { return AsciiEqualsNoCase(a, b); }

// Position-based forms for the HTML walkers: the first occurrence of pattern at or after start
// (npos when none or when pattern is empty), and whether pattern stands at pos.
size_t FindNoCase(std::string_view text, std::string_view pattern, size_t start);
bool MatchesNoCase(std::string_view text, size_t pos, std::string_view pattern);

// First occurrence of pattern at or after start, or -1 (empty pattern, start past the end).
int FindText(std::string_view text, std::string_view pattern, int start, bool caseSensitive);
int FindChar(std::string_view text, char c, int start, bool caseSensitive);
// 0 and *pos (past the marker when after is set), or kMarkerNotFound; never case-sensitive.
int FindMarker(std::string_view text, std::string_view marker, bool after, int start, int* pos);
// 0 and *out = the text between the markers, or kMarkerNotFound with *out untouched.
int CutBetween(std::string_view text, std::string* out, std::string_view startMarker,
               std::string_view endMarker, bool includeStart, bool includeEnd, int start);
// Last occurrence of pattern within text[0, end) (end -1: the whole text), or -1.
int FindLastNoCase(std::string_view text, std::string_view pattern, int end);
// Earliest of the patterns (the first listed wins a tie): its position, also in *pos (past
// the pattern when after is set), and the pattern in *which; -1 with *which empty when none.
int FindFirstOf2(std::string_view text, std::string_view a, std::string_view b, bool after, int start,
                 int* pos, std::string* which);
int FindFirstOf3(std::string_view text, std::string_view a, std::string_view b, std::string_view c,
                 int start, int* pos, std::string* which);
int FindFirstOf4(std::string_view text, std::string_view a, std::string_view b, std::string_view c,
                 std::string_view d, int start, int* pos, std::string* which);

// 0 when the whole text is a decimal number (leading white space and a sign allowed, an empty
// text counts as 0), else 1. The value converted so far is always stored. Locale-independent.
int ParseWholeInt(std::string_view text, int* value);
int ParseWholeNumber(std::string_view text, double* value);
std::string IntToText(int value);

}  // namespace cv::engine
