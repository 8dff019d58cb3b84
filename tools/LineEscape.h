// The escape the command-line tools use for a text field on a tab-separated output line.
#pragma once

#include <string>
#include <string_view>

namespace cv::tools {

// Backslash, NUL, TAB, CR and LF become \\, \0, \t, \r and \n, so that a field can neither end
// its line nor forge another field or record; every other byte passes through unchanged.
inline std::string EscapeField(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\0': out += "\\0"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace cv::tools
