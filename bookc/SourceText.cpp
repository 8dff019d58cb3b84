// The Windows-1252 code page's upper half and the scan of a source's encoding.
#include "bookc/SourceText.h"

#include "platform/Utf8Text.h"

namespace cv::bookc {

// Decides whether a source is UTF-8 and turns its characters into the units the compiler takes.
// The scan keeps its state between pieces, so its answer counts only after the last one; NextUtf8
// relies on such a checked text, and CompilerChar maps a code to a wide unit or a Windows-1252
// byte. Only bytes 0x80 to 0x9F differ from Unicode, so the search is limited to them.
int Windows1252Byte(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
  for (int i = 0x80; i < 0xA0; ++i) {
    if (Windows1252Char(static_cast<unsigned char>(i)) == c) return i;
  }
  return -1;
}

char16_t CompilerChar(char32_t code, bool wide, char16_t& low) {
  low = 0;
  if (wide && code > 0xFFFF) {
    code -= 0x10000;
    // U+1F600 leaves 0xF600 here, which gives low 0xDE00 and high 0xD83D.
    low = static_cast<char16_t>(0xDC00 + (code & 0x3FF));
    return static_cast<char16_t>(0xD800 + (code >> 10));
  }
  const int unit = wide ? static_cast<int>(code) : Windows1252Byte(code);
  return unit < 0 || unit == 0xFF ? u' ' : static_cast<char16_t>(unit);
}

char32_t NextUtf8(const uint8_t*& p, const uint8_t* end) {
  // The first byte is read unchecked, so p must be before end.
  const uint8_t lead = *p++;
  if (lead < 0x80) return lead;
  const int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : 1;
  // Keeps the payload bits of the lead byte: mask 0x1F, 0x0F or 0x07 for 1, 2 or 3 following
  // bytes.
  char32_t code = lead & (0x3F >> more);
  for (int i = 0; i < more; ++i) {
    if (p == end || (*p & 0xC0) != 0x80) return 0xFFFD;
    code = code << 6 | (*p++ & 0x3F);
  }
  return code;
}

void CSourceTextScan::Feed(const uint8_t* data, size_t size) {
  for (size_t i = 0; i < size && !bad_; ++i) {
    const uint8_t b = data[i];
    if (need_ == 0) {
      if (b < 0x80) {
        first_ = false;
        continue;
      }
      low_ = 0x80;
      high_ = 0xBF;
      if (b >= 0xC2 && b <= 0xDF) {
        need_ = 1;
        code_ = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        need_ = 2;
        code_ = b & 0x0F;
        if (b == 0xE0) low_ = 0xA0;   // no over-long form
        if (b == 0xED) high_ = 0x9F;  // no surrogate
      } else if (b >= 0xF0 && b <= 0xF4) {
        need_ = 3;
        code_ = b & 0x07;
        if (b == 0xF0) low_ = 0x90;
        if (b == 0xF4) high_ = 0x8F;  // nothing beyond U+10FFFF
      } else {
        bad_ = true;
      }
      continue;
    }
    if (b < low_ || b > high_) {
      bad_ = true;
      continue;
    }
    // The narrowed range holds for the second byte alone; later ones take the full continuation
    // range.
    low_ = 0x80;
    high_ = 0xBF;
    code_ = code_ << 6 | (b & 0x3F);
    if (--need_ != 0) continue;
    if (!(first_ && code_ == 0xFEFF)) {
      beyondAscii_ = true;
      if (Windows1252Byte(code_) < 0) beyond1252_ = true;
    }
    first_ = false;
  }
}

}  // namespace cv::bookc
