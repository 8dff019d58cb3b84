// CParagraphTextTarget: where the lexer puts paragraph text (the compiler's paragraph buffer).
#pragma once

#include <cstdint>

namespace cv::bookc {

// While a tag or entity is being read inside paragraph text, the characters the readers take
// are mirrored into it too, so that an unrecognised tag stays as text.
class CParagraphTextTarget {
 public:
  virtual ~CParagraphTextTarget() = default;
  virtual void AppendParagraphChar(char16_t c) = 0;
  virtual bool IsTagPending() const = 0;
  // Changes with every change of the text (appends and cuts alike): the lexer tells by it
  // whether a mirrored character it gave back is still the text's last.
  virtual uint64_t TextMark() const = 0;
};

}  // namespace cv::bookc
