// Fixed character tables and C-locale number conversion for the mark-up reader.
#include "bookc/BookChars.h"

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <locale.h>
#include <string>

namespace cv::bookc {

// Classifies UTF-16 characters by fixed ranges and converts decimal text to a double in the same
// way under any program locale. BookParseDouble skips leading blanks with BookIsSpace, checks the
// number's syntax itself and passes just the checked characters to strtod_l with the C locale.
bool BookIsSpace(char16_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool BookIsPunct(char16_t c) {
  if (c < 0x80) {
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
  }
  if (c >= 0xA1 && c <= 0xBF) return c != 0xAA && c != 0xB5 && c != 0xBA;
  if (c == 0xD7 || c == 0xF7) return true;
  return (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) || (c >= 0x3001 && c <= 0x3003);
}

namespace {

locale_t CLocale() {
  // Created on the first call and then kept, so later conversions share one locale object.
  static locale_t loc = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  return loc;
}

bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

}  // namespace

double BookParseDouble(std::u16string_view text, size_t& consumed, bool& rangeError) {
  consumed = 0;
  rangeError = false;
  size_t i = 0;
  while (i < text.size() && BookIsSpace(text[i])) ++i;
  size_t start = i;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  size_t digits = 0;
  while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == u'.') {
    ++i;
    while (i < text.size() && IsDigit(text[i])) ++i, ++digits;
  }
  // A lone sign or "." has no digits, so consumed stays 0 and the caller sees that there was no
  // number.
  if (digits == 0) return 0.0;
  size_t end = i;
  // An exponent counts only with a digit after it: "2e3" is taken whole and gives 2000, while
  // "2em" ends after the "2".
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == u'+' || text[j] == u'-')) ++j;
    if (j < text.size() && IsDigit(text[j])) {
      while (j < text.size() && IsDigit(text[j])) ++j;
      end = j;
    }
  }
  // Only ASCII reaches strtod, and its syntax was checked above: no hexadecimal, no inf/nan.
  std::string ascii;
  for (size_t k = start; k < end; ++k) ascii += static_cast<char>(text[k]);
  // strtod does not clear errno on success, so an older ERANGE would look like a new one.
  errno = 0;
  double value = strtod_l(ascii.c_str(), nullptr, CLocale());
  rangeError = errno == ERANGE;
  consumed = end;
  return value;
}

}  // namespace cv::bookc
