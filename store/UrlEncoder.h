// CUrlEncoder: encodes a value for a query string (letters and digits kept, a blank "+", every other byte "%XX").
#pragma once

#include <string>
#include <string_view>

class CUrlEncoder {
 public:
  static std::string Encode(std::string_view text);
};
