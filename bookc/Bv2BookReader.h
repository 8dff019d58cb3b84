// CBv2BookReader and CBv2LegacyFile: entries of a BV2 book by index, the legacy variant included.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bookc/Bv2Format.h"

namespace cv::bookc {

// Results of Open.
constexpr int kBv2Opened = 1;
constexpr int kBv2CannotOpen = -1;  // the file cannot be opened, or memory is short
constexpr int kBv2Unsupported = -2;  // a version or header chunk it cannot read, or a damaged table

// The legacy variant (format versions 0 to 3). Numbers are u32 little-endian:
//   16: version, +1000 once the first upgrade step ran, +500 more after the second
//   20: entry count N      24: header size H (the first H bytes are the header)
//   28 + 4i: offset within the header of entry i's record {u32 heading length, heading,
//            u32 file position of the text}; a text is {u32 length L, L bytes}: raw for
//            version 1, otherwise 4-bit packed characters (see DecodePackedText)
//   last 4743 bytes: the 51 header records, once the second upgrade step ran
// Opened read-write, the file is upgraded in place the first time: 88 zero bytes, then the
// empty header records, are appended. Opened read-only it is never written.
class CBv2LegacyFile {
 public:
  // Works on f (not owned). The entry count, or kBv2CannotOpen / kBv2Unsupported.
  int Open(std::FILE* f, bool readOnly);
  uint64_t GetRecordsPosition() const { return fileSize_ >= bv2::kRecordsSize ? fileSize_ - bv2::kRecordsSize : 0; }
  // False when the entry's record or text lies outside the file.
  bool ReadText(uint32_t index, std::string& out);
  bool GetHeading(uint32_t index, std::string& out);
  uint32_t GetVersion() const { return version_; }

  // The packed characters of a legacy text, up to a 0 byte or the end of the codes.
  static std::string DecodePackedText(const uint8_t* data, size_t size);

 private:
  bool Record(uint32_t index, uint32_t& headingAt, uint32_t& headingLength, uint32_t& textPosition) const;

  std::FILE* file_ = nullptr;
  uint64_t fileSize_ = 0;
  std::vector<uint8_t> header_;
  uint32_t count_ = 0;
  uint32_t version_ = 0;
};

// A BV2 book file is untrusted input: every table, offset and block is checked against the
// file and the buffers, and whatever does not fit fails (Open with kBv2Unsupported, the entry
// calls with false) instead of being read. Blocks are unpacked on demand: one main block with
// a look-ahead into the next (so an entry running across a block end is read in one piece) and
// one overflow block are held.
class CBv2BookReader {
 public:
  static constexpr int kModeReadOnly = 2;
  static constexpr uint32_t kOffsetCacheSize = 50;
  static constexpr uint32_t kLookAhead = 3000;
  static constexpr uint32_t kPreviewInput = 5000;
  static constexpr uint32_t kPreviewOutput = 2000;
  // Larger block sizes than this are refused rather than allocated on a file's word.
  static constexpr uint32_t kMaxBlockSize = 1u << 20;

  CBv2BookReader() = default;
  ~CBv2BookReader();
  CBv2BookReader(const CBv2BookReader&) = delete;
  CBv2BookReader& operator=(const CBv2BookReader&) = delete;

  // Whether the file begins with the magic words of a BV2 book, whatever its name.
  static bool HasBv2Signature(const std::string& path);

  // mode 2 opens read-only; any other mode read-write (header records written back at Close,
  // a legacy book upgraded in place).
  int Open(const std::string& path, int mode);
  // The same over a stream that the reader takes over (for books in memory).
  int OpenStream(std::FILE* f, bool readOnly);
  void Close();
  bool IsOpen() const { return open_; }

  uint32_t GetEntryCount() const { return count_; }
  bool IsSorted() const { return sorted_ != 0; }
  bool IsLegacy() const { return open_ && !current_; }

  // "" when the entry cannot be read.
  std::string GetHeading(uint32_t index);
  bool GetHeading(uint32_t index, std::string& out);
  // Appends the entry's text with its control codes as mark-up; false (out unchanged) when the
  // entry cannot be read.
  bool GetEntryHtml(uint32_t index, std::string& out);
  // Reads every entry once; false at the first one that is damaged.
  bool Verify();

  // Unpacks one LZ block into out (room for capacity bytes): the bytes produced, or -1 when the
  // block is damaged (a match reaching before the start, more output than room, or a block
  // ending inside a match). In preview mode it stops before a group once more than 2000 bytes
  // are out, and a block cut short ends the preview without failing.
  static int ExpandBlock(const uint8_t* packed, uint8_t* out, uint32_t packedLength, bool preview,
                         uint32_t capacity);

  // The control codes of a text as mark-up (the walk of GetEntryHtml).
  static void AppendMarkup(const std::string& text, std::string& out);

 private:
  struct Section {
    uint32_t blockSize = 0;
    uint64_t dataPosition = 0;
    uint64_t dataLength = 0;
    std::vector<std::array<uint32_t, 2>> blocks;  // {offset, packed length}
  };
  struct Buffer {
    std::vector<uint8_t> bytes;
    int64_t block = -1;
    uint32_t length = 0;     // unpacked bytes of the block
    uint32_t lookAhead = 0;  // bytes of the next block after them
  };

  int OpenCurrent();
  int ReadSection(uint64_t position, Section& section, uint64_t& end);
  bool ReadAt(uint64_t position, void* out, size_t size);
  bool ReadRecords(uint64_t position);
  void WriteRecords();
  bool LoadBlock(const Section& section, Buffer& buffer, uint64_t block, bool withLookAhead);
  // Reads a NUL-terminated string of a stream starting at offset; false when it runs off the stream.
  bool ReadString(const Section& section, Buffer& buffer, bool withLookAhead, uint64_t offset, std::string& out,
                  uint64_t* next = nullptr);
  bool GetOffset(uint32_t index, uint32_t& offset);
  bool ReadRecord(uint32_t index, std::string* heading, std::string* text);
  bool LoadEntry(uint32_t index);

  bv2::StreamPtr file_;
  CBv2LegacyFile legacy_;
  bool open_ = false;
  bool current_ = false;
  bool readOnly_ = true;
  uint64_t fileSize_ = 0;
  uint32_t sorted_ = 0;
  uint32_t count_ = 0;
  uint64_t offsetTablePosition_ = 0;
  uint64_t recordsPosition_ = 0;
  bool haveRecords_ = false;
  std::vector<uint8_t> records_;
  std::vector<uint32_t> offsetCache_;
  int64_t offsetCacheFirst_ = -1;
  Section main_;
  Section overflow_;
  Buffer mainBuffer_;
  Buffer overflowBuffer_;
  std::vector<uint8_t> packed_;
  int64_t loadedIndex_ = -1;
  std::string loadedText_;
};

}  // namespace cv::bookc
