// CBookSource: the compiler's character source, with one character of push-back and positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cv::bookc {

class CBookSource {
 public:
  CBookSource() = default;
  virtual ~CBookSource() = default;
  CBookSource(const CBookSource&) = delete;
  CBookSource& operator=(const CBookSource&) = delete;

  // How far the input has been read, against GetSize; for progress only.
  virtual uint64_t GetPosition() = 0;
  virtual uint64_t GetSize() = 0;
  // A pushed-back character counts as not read.
  virtual bool IsEof() = 0;
  // pushedBack tells the reader that the character came back through UngetChar, so that
  // characters mirrored into paragraph text are not mirrored twice.
  virtual bool GetChar(char16_t& c, bool& pushedBack) = 0;
  virtual int GetLine() = 0;
  virtual int GetColumn() = 0;
  // One level only: a second UngetChar gives back the same character again.
  virtual void UngetChar() = 0;
  // For a reader of paragraph text: the plain characters next in the input, taken as read,
  // in one piece of 8-bit bytes (run points at them). Plain is what GetChar gives unchanged
  // and no reader stops at: anything but "<", "&", line breaks, tabs and the record marker.
  // 0 when the next character is not plain or was given back, or when the source gives no
  // pieces.
  virtual size_t TakePlainText(const uint8_t*& run) {
    run = nullptr;
    return 0;
  }
  // After Open: the source holds characters that an 8-bit book cannot hold, so the book is
  // compiled with 16-bit characters.
  virtual bool NeedsWideCharacters() { return false; }
  // The width of the book being compiled, kept over Open and Close: a source decoding its text
  // gives 16-bit characters for a wide book and the code page's 8-bit codes for another.
  virtual void SetWideCharacters(bool) {}
  virtual bool Seek() = 0;
  virtual void Close() = 0;
  virtual bool Open(const std::u16string& path) = 0;
};

}  // namespace cv::bookc
