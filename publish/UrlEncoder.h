// CUrlEncoder: encodes a value for a query string (letters and digits kept, white space "+", every other byte "%XX").
#pragma once

#include <string>
#include <string_view>

namespace cv::publish {

class CUrlEncoder {
 public:
  virtual ~CUrlEncoder() = default;
  // ASCII letters and digits kept; a blank, tab, line feed, vertical tab, form feed or carriage
  // return "+"; any other byte (128 and above too) "%" and two upper-case hexadecimal digits.
  static std::string Encode(std::string_view text);
  // 0-9 -> '0'-'9', 10-15 -> 'A'-'F'.
  static char ToHexDigit(int value);
};

}  // namespace cv::publish
