// The query-value encoder of the statistics, the news posting and mailed links.
#include "publish/UrlEncoder.h"

namespace cv::publish {

// Turns text into a query value byte by byte: Encode passes the two halves of a byte it cannot
// keep to ToHexDigit, which expects 0 to 15.
char CUrlEncoder::ToHexDigit(int value) { return static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10); }

std::string CUrlEncoder::Encode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3);
  for (const char ch : text) {
    // Unsigned, so that bytes from 128 up split correctly: 0xE9 gives 14 and 9, hence "%E9".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      out += ch;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r') {
      out += '+';
    } else {
      out += '%';
      out += ToHexDigit(c >> 4);
      out += ToHexDigit(c & 0xF);
    }
  }
  return out;
}

}  // namespace cv::publish
