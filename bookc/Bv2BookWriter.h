// CBv2BookWriter: builds a BV2 book file from (heading, text) entries.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "bookc/Bv2Format.h"

namespace cv::bookc {

// Entries stream into unnamed temporary files, so memory does not grow with the book. Calling
// order: construct, AddEntry per entry, Write once, Close (or destruction). The writer keeps
// no names: the temporary files vanish with it whatever happens.
class CBv2BookWriter {
 public:
  CBv2BookWriter();
  ~CBv2BookWriter();
  CBv2BookWriter(const CBv2BookWriter&) = delete;
  CBv2BookWriter& operator=(const CBv2BookWriter&) = delete;

  // Converts and stores one entry. A heading or text is taken up to its first NUL, as the file
  // keeps both NUL-terminated. Always 0; a storing failure shows in Write.
  int AddEntry(std::string_view heading, std::string_view text);
  // Packs both streams and writes the whole book at out's position: 1 when every byte was
  // written, 0 when a temporary file was missing, a storing or packing step failed (nothing
  // written then) or the output refused a write.
  int Write(std::FILE* out);
  void Close();

  uint32_t GetEntryCount() const { return entryCount_; }
  bool IsSorted() const { return sorted_ != 0; }

  // The text conversion of AddEntry: trimmed, line ends and the known tags as control codes.
  static std::string ConvertText(std::string_view text);
  // Packs n bytes (1 .. block size) into out, which holds PackedCapacity(n) bytes; the packed
  // length, or 0 without working memory. When work is given, the number of earlier places looked
  // at and bytes compared is added to it: the search's cost, which stays linear in n.
  static int CompressBlock(const uint8_t* in, uint8_t* out, uint32_t n, uint64_t* work = nullptr);

 private:
  // One packed section of the whole of in, appended to out; 1 or 0.
  static int PackStream(std::FILE* in, std::FILE* out);

  std::string previousHeading_;
  uint32_t sorted_ = 1;
  uint32_t entryCount_ = 0;
  uint32_t mainOffset_ = 0;
  uint32_t overflowOffset_ = 0;
  bool failed_ = false;
  bv2::StreamPtr offsets_;
  bv2::StreamPtr main_;
  bv2::StreamPtr mainPacked_;
  bv2::StreamPtr overflow_;
  bv2::StreamPtr overflowPacked_;
};

}  // namespace cv::bookc
