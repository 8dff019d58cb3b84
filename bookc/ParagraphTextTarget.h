// CParagraphTextTarget: where the lexer puts paragraph text (the compiler's paragraph buffer).
#pragma once

#include <cstddef>
#include <cstdint>

namespace cv::bookc {

// While a tag or entity is being read inside paragraph text, the characters the readers take
// are mirrored into it too, so that an unrecognised tag stays as text.
class CParagraphTextTarget {
 public:
  virtual ~CParagraphTextTarget() = default;
  virtual void AppendParagraphChar(char16_t c) = 0;
  // Plain 8-bit characters (none of "<", "&", a line break or the record marker), as if
  // appended one by one.
  virtual void AppendParagraphText(const uint8_t* bytes, size_t count) {
    for (size_t i = 0; i < count; ++i) AppendParagraphChar(bytes[i]);
  }
  virtual bool IsTagPending() const = 0;
  // Changes with every change of the text (appends and cuts alike): the lexer tells by it
  // whether a mirrored character it gave back is still the text's last.
  virtual uint64_t TextMark() const = 0;
};

}  // namespace cv::bookc
