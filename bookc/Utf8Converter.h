// UTF-16 <-> UTF-8 conversion routines, the converter base with owned results, and COwnedString.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace cv::bookc {

enum ConversionResult : int {
  kConversionOk = 0,
  kSourceExhausted = 1,  // the source ends inside a character
  kTargetExhausted = 2,  // no room for the next character
  kSourceIllegal = 3,
};

enum ConversionFlags : int {
  kStrictConversion = 0,
  kLenientConversion = 1,
};

// Both advance source and target and stop at the first problem, leaving source at the
// character that caused it.
int ConvertUtf16ToUtf8(const char16_t*& source, const char16_t* sourceEnd, uint8_t*& target, uint8_t* targetEnd,
                       int flags);
int ConvertUtf8ToUtf16(const uint8_t*& source, const uint8_t* sourceEnd, char16_t*& target, char16_t* targetEnd,
                       int flags);
bool IsLegalUtf8(const uint8_t* bytes, size_t length);

// Never-failing conversions for texts the compiler builds itself (messages, paths): a bad
// UTF-8 byte becomes U+FFFD, lone surrogates are encoded as themselves.
std::u16string Utf8ToU16(std::string_view utf8);
std::string U16ToUtf8(std::u16string_view utf16);

// Each conversion replaces the previous result of its direction: a returned pointer is valid
// until the next conversion of that direction on the same object.
class CUtf8Converter {
 public:
  CUtf8Converter() = default;
  virtual ~CUtf8Converter() = default;
  CUtf8Converter(const CUtf8Converter&) = delete;
  CUtf8Converter& operator=(const CUtf8Converter&) = delete;

  // Lenient conversion of a NUL-ended text; null for null input or a failed conversion.
  const char* ToUtf8(const char16_t* text);
  std::unique_ptr<char[]> ToUtf8Copy(const char16_t* text);
  const char16_t* ToUtf16(const char* text);

 private:
  std::unique_ptr<char[]> utf8_;
  std::unique_ptr<char16_t[]> utf16_;
};

// One owned NUL-free text, 8-bit or UTF-16 by use, or none.
class COwnedString {
 public:
  void Clear();
  void AssignWide(const char16_t* text);   // empty or null leaves none
  void AssignNarrow(const char* text);     // empty or null leaves none
  const char16_t* Wide() const { return wide_ ? wide_->c_str() : nullptr; }
  const char* Narrow() const { return narrow_ ? narrow_->c_str() : nullptr; }

  // A-Z folded to a-z; a missing text sorts before any text, two missing texts are equal.
  int CompareWide(const COwnedString& other) const;
  // Byte order of the 8-bit texts; a missing left text counts as less.
  bool LessNarrow(const COwnedString& other) const;
  bool NotLessNarrow(const COwnedString& other) const { return !LessNarrow(other); }

 private:
  std::optional<std::u16string> wide_;
  std::optional<std::string> narrow_;
};

}  // namespace cv::bookc
