// Text conversions of the RAPI wire: UTF-16 little-endian, UTF-8 and the 8-bit system code page (Windows-1252).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cv::rapi {

std::u16string Utf8ToUtf16(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf16ToUtf8(std::u16string_view text);

std::u16string CodePageToUtf16(std::string_view text);
// Characters outside the code page become '?'.
std::string Utf16ToCodePage(std::u16string_view text);

// Well-formed UTF-8: no stray or missing continuation byte, no over-long form, no surrogate, nothing
// beyond U+10FFFF.
bool IsUtf8(std::string_view text);
// IsUtf8 over text that arrives in pieces cut anywhere, a sequence split between two pieces
// included.
class Utf8Checker {
 public:
  void Feed(std::string_view piece);
  // True when everything fed was well-formed UTF-8 and no sequence was left unfinished.
  bool Finish();

 private:
  std::string carry_;  // the start of a sequence the last piece cut
  bool ok_ = true;
};

// Text of the desktop: UTF-8 as the desktop writes it; text that is not well-formed UTF-8 came in
// the 8-bit code page (an older desktop) and is read as such.
std::u16string DesktopTextToUtf16(std::string_view text);
std::string DesktopTextToUtf8(std::string_view text);

// UTF-16 little-endian bytes of the wire; an odd trailing byte is dropped.
std::u16string Utf16FromBytes(const uint8_t* bytes, size_t size);
std::string Utf16Bytes(std::u16string_view text);

}  // namespace cv::rapi
