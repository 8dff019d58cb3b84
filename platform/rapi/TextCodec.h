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

// UTF-16 little-endian bytes of the wire; an odd trailing byte is dropped.
std::u16string Utf16FromBytes(const uint8_t* bytes, size_t size);
std::string Utf16Bytes(std::u16string_view text);

}  // namespace cv::rapi
