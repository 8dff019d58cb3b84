// CTextBuffer: a paragraph's text with its embedded records, and the record codes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cv::bookc {

// A record inside paragraph text: marker character 0xFF, u32 payload length L (little-endian
// here; the book writer turns it big-endian), one code character, then L payload bytes.
// Strings of a payload are characters of the text's size; numbers are u32 little-endian.
enum TextRecordCode : uint8_t {
  kRecLinkStart = 1,
  kRecLinkEnd = 2,
  kRecNoEnd = 3,  // in the tag table: the tag has no end record of its own
  kRecBoldStart = 4,
  kRecBoldEnd = 5,
  kRecItalicStart = 6,
  kRecItalicEnd = 7,
  kRecUnderlineStart = 8,
  kRecUnderlineEnd = 9,
  kRecCentreStart = 10,
  kRecCentreEnd = 11,
  kRecParagraph = 12,
  kRecLineBreak = 13,
  kRecRule = 14,
  kRecListStart = 15,
  kRecListEnd = 16,
  kRecOrderedStart = 17,
  kRecOrderedEnd = 18,
  kRecListItem = 19,
  kRecFontStart = 20,
  kRecFontEnd = 21,
  kRecPicture = 22,
  kRecUnlistedTag = 23,
  kRecEndTag = 24,
  kRecPreStart = 25,
  kRecPreEnd = 26,
  kRecLt = 27,
  kRecGt = 28,
  kRecNbsp = 29,
  kRecAmp = 30,
  kRecNumericEntity = 31,
  kRecUnlistedEntity = 32,
  kRecDeviceCode = 33,
  kRecExternalLink = 34,
  kRecLiteralFF = 0xFF,
};

constexpr char16_t kRecordMarker = 0xFF;

// Growable byte buffer of characters (one byte each, or two bytes low first in sixteen-bit
// mode) with the bookkeeping of the tag or entity being read. Not thread-safe; one per
// paragraph or per record being built.
class CTextBuffer {
 public:
  static constexpr uint32_t kMinGrowth = 128;
  // Free keeps storage up to this size for the next text.
  static constexpr size_t kKeptCapacity = size_t{1} << 20;

  void Init(bool sixteenBit, uint32_t growth);
  uint32_t Append(const void* bytes, uint32_t n);
  // Text rules: no leading white space; notes the position of "<" and "&".
  void AppendChar(char16_t c);
  // One character of record content, with no text rule.
  void AppendUnit(char16_t c);
  // 8-bit characters, none of them "<" or "&", by the text rules: what AppendChar would make
  // of them one by one.
  void AppendPlain(const uint8_t* bytes, size_t count);
  void AppendNumber(uint32_t value);
  // Characters and a NUL when nulEnded.
  void AppendString(const std::u16string& s, bool nulEnded);
  // The header of a record: marker, length placeholder, code. EndRecord fills the length.
  void BeginRecord(uint8_t code);
  void EndRecord();
  // A whole record without payload.
  void AppendRecord(uint8_t code);

  std::u16string Substring(uint32_t from, uint32_t to) const;
  // Trailing white space down to one character; records count as non-white.
  void TrimEnd();
  void Free();
  void SetLength(uint32_t length);

  const uint8_t* Data() const { return data_.empty() ? nullptr : data_.data(); }
  uint32_t Length() const { return static_cast<uint32_t>(data_.size()); }
  uint32_t CharSize() const { return sixteenBit_ ? 2 : 1; }
  bool IsSixteenBit() const { return sixteenBit_; }
  char16_t CharAt(uint32_t pos) const;
  // Differs after any change of the text: cuts are counted, appends grow the length.
  uint64_t Mark() const { return (cuts_ << 32) | data_.size(); }
  // How often the storage grew since construction.
  uint32_t GrowthCount() const { return growths_; }

  uint32_t tagStart = 0;
  bool tagPending = false;
  uint32_t specialPos = 0;
  bool lastWasSpecial = false;

 private:
  void Reserve(uint32_t n);

  std::vector<uint8_t> data_;
  uint32_t growth_ = kMinGrowth;
  uint32_t recordStart_ = 0;
  uint32_t appended_ = 0;
  uint64_t cuts_ = 0;
  uint32_t growths_ = 0;
  bool holding_ = false;  // text stored since the last Free
  bool sixteenBit_ = false;
};

// Walks the records of a finished text. Every length is checked against what remains: a
// record that claims more than is left ends the walk as damaged instead of reading past the end.
struct TextItem {
  bool isRecord = false;
  char16_t ch = 0;          // a character
  uint8_t code = 0;         // a record
  uint32_t payloadOffset = 0;
  uint32_t payloadLength = 0;
};

class CTextRecordReader {
 public:
  CTextRecordReader(const uint8_t* data, uint32_t length, bool sixteenBit)
      : data_(data), length_(length), cs_(sixteenBit ? 2 : 1) {}
  // False at the end or on a damaged record (IsDamaged then tells which).
  bool Next(TextItem& item);
  // How many bytes of plain characters follow, up to the next record or the end: what Next
  // would give one character at a time. Skip passes over them.
  uint32_t PlainBytes() const;
  void Skip(uint32_t bytes) { pos_ += bytes; }
  bool IsDamaged() const { return damaged_; }
  uint32_t Position() const { return pos_; }

 private:
  char16_t UnitAt(uint32_t pos) const;
  const uint8_t* data_;
  uint32_t length_;
  uint32_t cs_;
  uint32_t pos_ = 0;
  bool damaged_ = false;
};

}  // namespace cv::bookc
