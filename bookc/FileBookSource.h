// CFileBookSource: an 8-bit book mark-up file as a character source.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "bookc/BookSource.h"

namespace cv::bookc {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens a file named by a UTF-16 path (encoded as UTF-8 for the file system) with a UTF-16
// mode; null when either is null or the file cannot be opened.
FilePtr OpenFileWide(const char16_t* path, const char16_t* mode);

// A file that is well-formed UTF-8 (the articles are) is read as UTF-8: its characters come as
// 16-bit units for a wide book, else as Windows-1252 codes, and Open tells when an 8-bit book
// cannot hold them. Any other file is read as it always was: each byte is a character's code,
// with no code-page conversion. CR LF is one line feed, as a text-mode stream reads it; a
// Ctrl-Z byte is a character like any other, not an end of the file: the sources are article
// texts, and an end there would lose the articles after it unnoticed. Columns count from 1 for
// the first character of a line; a tab counts 4.
class CFileBookSource : public CBookSource {
 public:
  static constexpr size_t kBufferSize = 32768;

  CFileBookSource();
  ~CFileBookSource() override;

  uint64_t GetPosition() override { return bufferStart_ + index_; }
  uint64_t GetSize() override { return size_; }
  bool IsEof() override;
  bool GetChar(char16_t& c, bool& pushedBack) override;
  int GetLine() override { return line_; }
  int GetColumn() override { return column_; }
  void UngetChar() override { pushedBack_ = true; }
  size_t TakePlainText(const uint8_t*& run) override;
  bool NeedsWideCharacters() override { return utf8_ && needsWide_; }
  void SetWideCharacters(bool wide) override { wide_ = wide; }
  bool Seek() override;
  void Close() override;
  bool Open(const std::u16string& path) override;

 private:
  bool Refill();
  bool NextByte(uint8_t& b);
  bool ScanEncoding();
  char32_t ReadUtf8(uint8_t lead);

  FilePtr file_;
  uint64_t bufferStart_ = 0;
  uint64_t size_ = 0;
  int line_ = 0;
  int column_ = 0;
  size_t index_ = 0;
  size_t count_ = 0;
  std::unique_ptr<uint8_t[]> buffer_;
  char16_t last_ = 0;
  bool pushedBack_ = false;
  bool atEnd_ = false;
  bool utf8_ = false;
  bool needsWide_ = false;
  bool wide_ = false;
  char16_t pendingLow_ = 0;  // the second half of a character beyond 16 bits, still to give
};

}  // namespace cv::bookc
