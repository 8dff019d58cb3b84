// How the bytes of a book mark-up source become characters: UTF-8 when the whole source is
// well-formed UTF-8, otherwise each byte is its own code, read as Windows-1252 (the code page of
// 8-bit books), as older sources were always read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cv::bookc {

// The Windows-1252 byte of a character; -1 when the code page has none for it.
int Windows1252Byte(char32_t c);

// A decoded character as the compiler takes it: a 16-bit unit for a wide book (beyond 16 bits,
// a pair, whose second half goes to low), else its Windows-1252 code. The code 0xFF marks
// records in paragraph text, so that character, like one without a code, becomes a space.
char16_t CompilerChar(char32_t code, bool wide, char16_t& low);
// The character whose first byte is at p of a well-formed UTF-8 text; p moves past it. A
// sequence cut short (a text changed since it was checked) gives U+FFFD.
char32_t NextUtf8(const uint8_t*& p, const uint8_t* end);

// Looks over a source given in pieces cut anywhere, a UTF-8 sequence split between two included.
class CSourceTextScan {
 public:
  void Feed(const uint8_t* data, size_t size);
  // After the last piece: well-formed UTF-8 with a character beyond ASCII (a source of ASCII
  // alone reads the same either way).
  bool IsUtf8() const { return !bad_ && need_ == 0 && beyondAscii_; }
  // Read as UTF-8, the source has a character that an 8-bit book cannot hold.
  bool NeedsWideCharacters() const { return IsUtf8() && beyond1252_; }

 private:
  bool bad_ = false;
  bool beyondAscii_ = false;
  bool beyond1252_ = false;
  bool first_ = true;  // a byte-order mark at the start says nothing of the text
  int need_ = 0;       // continuation bytes still to come
  uint8_t low_ = 0x80, high_ = 0xBF;
  char32_t code_ = 0;
};

}  // namespace cv::bookc
