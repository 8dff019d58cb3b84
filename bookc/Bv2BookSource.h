// CBv2BookSource: a BV2 book as one stream of book mark-up, so the compiler can read it.
#pragma once

#include <cstdint>
#include <string>

#include "bookc/BookSource.h"
#include "bookc/Bv2BookReader.h"

namespace cv::bookc {

// Hands out "<meta> skipnewlines=yes </meta>\n", then per entry "<new>" heading "\n" mark-up
// "\n". A book whose texts are all well-formed UTF-8 (the exporter's, of UTF-8 articles) is read
// as UTF-8, as a mark-up file is (CFileBookSource); in any other each byte is the character of
// the same code (0 to 255). The book is opened read-only and checked whole at Open, so a compile
// never changes its source and a damaged book is refused before any of it is compiled.
class CBv2BookSource : public CBookSource {
 public:
  CBv2BookSource() = default;
  ~CBv2BookSource() override;

  uint64_t GetPosition() override { return entry_; }
  uint64_t GetSize() override { return reader_.GetEntryCount(); }
  bool IsEof() override;
  bool GetChar(char16_t& c, bool& pushedBack) override;
  // The number of entries loaded so far: a message's line is the 1-based entry number.
  int GetLine() override { return static_cast<int>(entry_); }
  int GetColumn() override { return static_cast<int>(position_); }
  void UngetChar() override { pushBack_ = true; }
  bool NeedsWideCharacters() override { return utf8_ && needsWide_; }
  void SetWideCharacters(bool wide) override { wide_ = wide; }
  bool Seek() override;
  void Close() override;
  // The path is UTF-16 and reaches the file system as UTF-8, like every book source's.
  bool Open(const std::u16string& path) override;

  // The reader's answer to the last Open (kBv2Opened, kBv2CannotOpen, kBv2Unsupported), or
  // kBv2Unsupported when an entry was found damaged.
  int GetOpenResult() const { return openResult_; }

 private:
  CBv2BookReader reader_;
  uint32_t entry_ = 0;
  std::string current_;
  size_t position_ = 0;
  bool pushBack_ = false;
  char16_t last_ = 0;
  int openResult_ = 0;
  bool utf8_ = false;
  bool needsWide_ = false;
  bool wide_ = false;
  char16_t pendingLow_ = 0;
};

}  // namespace cv::bookc
