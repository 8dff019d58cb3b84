// The picture tag of the article rewrite for the handheld, found in one forward pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace cv::devxfer {

// What the rewrite's pattern
//   < *[iI][mM][gG]([^>]*)[sS][rR][cC] *= *"([^">]*[\\/]([^"\\/>]*))"([^>]*)>
// finds (leftmost, first way through) in a line: an img tag in any letter case whose src
// value is in double quotes and holds a '\' or '/'. The offsets are of the line.
struct PictureTag {
  size_t start = 0;          // the '<'
  size_t end = 0;            // just past the '>'
  std::string_view between;  // between "img" and "src" (group 1)
  std::string_view src;      // the src value (group 2)
  std::string_view after;    // after the closing quote up to the '>' (group 4)
};

// The first picture tag that starts at or after from. The pattern's backtracking matcher tries
// every length of group 1 from every '<', which is cubic in a line of many unclosed tags; this
// looks at each character of the line a bounded number of times. When steps is given, the
// characters looked at are added to it.
bool FindPictureTag(std::string_view line, size_t from, PictureTag& tag, uint64_t* steps = nullptr);

// The pattern as a CRegExp reads it, for comparing the two.
inline constexpr char kPictureTagPattern[] =
    "< *[iI][mM][gG]([^>]*)[sS][rR][cC] *= *\"([^\">]*[\\\\/]([^\"\\\\/>]*))\"([^>]*)>";

}  // namespace cv::devxfer
