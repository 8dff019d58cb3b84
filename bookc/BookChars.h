// Character classes and number conversion of the mark-up reader, fixed and independent of the locale.
#pragma once

#include <cstddef>
#include <string_view>

namespace cv::bookc {

// White space: tab, line feed, vertical tab, form feed, carriage return, space, no-break space,
// and the Unicode space separators.
bool BookIsSpace(char16_t c);
// Punctuation: the ASCII punctuation characters, the Latin-1 signs (0xA1-0xBF except the
// ordinal indicators and the micro sign, plus the multiplication and division signs) and the
// general punctuation block. Letters and digits of any script are not punctuation.
bool BookIsPunct(char16_t c);

// A decimal number: optional blanks and sign, digits with an optional fraction, an optional
// exponent. consumed tells how many characters made the number (0 when none did); rangeError
// is set when the value lies outside what a double holds. The decimal point is always ".".
double BookParseDouble(std::u16string_view text, size_t& consumed, bool& rangeError);

}  // namespace cv::bookc
