// CTextBuffer: character storage, records, the end trim, and the checked record walk.
#include "bookc/TextBuffer.h"

#include <algorithm>
#include <cstring>

#include "bookc/BookChars.h"

namespace cv::bookc {

// Stores a paragraph's characters and embedded records in one byte vector and walks them again.
// Appends funnel through a growth step and count their bytes, which is how EndRecord knows the
// payload length to write into the placeholder left by BeginRecord. Positions and lengths are in
// bytes, whatever the character size. The reader steps over records by their stored length, and
// TrimEnd relies on it to tell text from payload. Init must come before the first append when
// sixteen-bit characters are wanted, as it sets the size and empties the buffer.
void CTextBuffer::Init(bool sixteenBit, uint32_t growth) {
  data_.clear();
  sixteenBit_ = sixteenBit;
  growth_ = growth < kMinGrowth ? kMinGrowth : growth;
  tagStart = 0;
  tagPending = false;
  recordStart_ = 0;
  appended_ = 0;
  specialPos = 0;
  lastWasSpecial = false;
}

void CTextBuffer::Reserve(uint32_t n) {
  // Tells Free that there is something to let go; without it Free returns at once.
  if (data_.size() + n != 0) holding_ = true;
  if (data_.size() + n <= data_.capacity()) return;
  // At least one step, and at least double: a paragraph of one huge word or a mirrored tag of
  // many megabytes then costs a few dozen copies in all, not one copy per step.
  const size_t wanted = std::max({data_.size() + n, data_.capacity() + growth_, data_.capacity() * 2});
  // With 1000 bytes full, a growth of 128 and 10 bytes to add, the largest of 1010, 1128 and 2000
  // is reserved.
  data_.reserve(wanted);
  ++growths_;
}

uint32_t CTextBuffer::Append(const void* bytes, uint32_t n) {
  Reserve(n);
  const auto* p = static_cast<const uint8_t*>(bytes);
  data_.insert(data_.end(), p, p + n);
  appended_ += n;
  lastWasSpecial = false;
  return n;
}

void CTextBuffer::AppendUnit(char16_t c) {
  // Low byte first; in 8-bit mode only that byte is stored and the high one is dropped.
  uint8_t b[2] = {static_cast<uint8_t>(c & 0xFF), static_cast<uint8_t>(c >> 8)};
  Append(b, CharSize());
}

void CTextBuffer::AppendChar(char16_t c) {
  const bool special = c == u'<' || c == u'&';
  // Taken before the append, so it is the offset of the character itself.
  if (special) specialPos = Length();
  if (data_.empty() && BookIsSpace(c)) return;
  AppendUnit(c);
  // Set last, because the append inside AppendUnit clears the flag.
  if (special) lastWasSpecial = true;
}

void CTextBuffer::AppendPlain(const uint8_t* bytes, size_t count) {
  // No leading white space.
  size_t from = 0;
  if (data_.empty()) {
    while (from < count && BookIsSpace(bytes[from])) ++from;
  }
  if (from == count) return;
  const uint32_t n = static_cast<uint32_t>(count - from);
  if (!sixteenBit_) {
    Append(bytes + from, n);
    return;
  }
  // One reservation for the whole run, then each byte is widened with a zero high byte. This path
  // bypasses Append, so it must update appended_ and lastWasSpecial itself.
  Reserve(2 * n);
  const size_t at = data_.size();
  data_.resize(at + 2 * static_cast<size_t>(n));
  for (size_t i = 0; i < n; ++i) {
    data_[at + 2 * i] = bytes[from + i];
    data_[at + 2 * i + 1] = 0;
  }
  appended_ += 2 * n;
  lastWasSpecial = false;
}

void CTextBuffer::AppendNumber(uint32_t value) {
  uint8_t b[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value >> 16),
                  static_cast<uint8_t>(value >> 24)};
  Append(b, 4);
}

void CTextBuffer::AppendString(const std::u16string& s, bool nulEnded) {
  for (char16_t c : s) AppendUnit(c);
  if (nulEnded) AppendUnit(0);
}

void CTextBuffer::BeginRecord(uint8_t code) {
  AppendUnit(kRecordMarker);
  // Points at the length field, just after the marker. In 8-bit mode a marker at 100 puts the
  // length at 101 to 104, the code at 105 and the payload from 106.
  recordStart_ = Length();
  AppendNumber(0);
  AppendUnit(code);
  // Zeroed after the header, so that only payload bytes are counted. There is one counter and one
  // start, so a record must be ended before the next begins.
  appended_ = 0;
}

void CTextBuffer::EndRecord() {
  const uint32_t n = appended_;
  // The text may have been cut since BeginRecord; then the length field is no longer there to
  // fill.
  if (recordStart_ + 4 > Length()) return;
  uint8_t* p = data_.data() + recordStart_;
  p[0] = static_cast<uint8_t>(n);
  p[1] = static_cast<uint8_t>(n >> 8);
  p[2] = static_cast<uint8_t>(n >> 16);
  p[3] = static_cast<uint8_t>(n >> 24);
}

void CTextBuffer::AppendRecord(uint8_t code) {
  BeginRecord(code);
  EndRecord();
}

char16_t CTextBuffer::CharAt(uint32_t pos) const {
  if (!sixteenBit_) return data_[pos];
  return static_cast<char16_t>(data_[pos] | (data_[pos + 1] << 8));
}

std::u16string CTextBuffer::Substring(uint32_t from, uint32_t to) const {
  std::u16string out;
  if (from >= to || to > Length()) return out;
  // Steps by whole characters; from must lie on a character boundary.
  for (uint32_t i = from; i + CharSize() <= to; i += CharSize()) out += CharAt(i);
  return out;
}

void CTextBuffer::SetLength(uint32_t length) {
  // Counted so that Mark changes even when a cut is followed by appends back to the same length.
  ++cuts_;
  if (length < data_.size()) data_.resize(length);
}

void CTextBuffer::TrimEnd() {
  // The walk goes forwards because, seen from the end, payload bytes cannot be told from white
  // space.
  CTextRecordReader reader(Data(), Length(), sixteenBit_);
  TextItem item;
  uint32_t keep = 0;  // end of the last non-white item
  const uint32_t cs = CharSize();
  for (;;) {
    // A run of characters counts by its last one that is not white.
    if (const uint32_t run = reader.PlainBytes(); run != 0) {
      const uint32_t from = reader.Position();
      for (uint32_t at = from + run; at > from;) {
        at -= cs;
        if (!BookIsSpace(CharAt(at))) {
          keep = at + cs;
          break;
        }
      }
      reader.Skip(run);
    }
    if (!reader.Next(item)) break;
    // Position is already past the payload here, so a record is kept whole.
    if (item.isRecord || !BookIsSpace(item.ch)) keep = reader.Position();
  }
  // A damaged record cannot be skipped safely: the text is left as it is.
  if (reader.IsDamaged() || keep == Length()) return;
  ++cuts_;
  // The 8-bit text "ab" with three spaces has keep 2 and is cut to 3 bytes, leaving one space; a
  // text of white space alone becomes empty.
  data_.resize(keep == 0 ? 0 : keep + CharSize());
}

void CTextBuffer::Free() {
  if (!holding_) return;
  holding_ = false;
  // The storage of a paragraph of usual size stays for the next one; a large one goes.
  if (data_.capacity() <= kKeptCapacity) {
    data_.clear();
  } else {
    // Swapping with an empty vector gives the memory back, whereas clear would keep the capacity.
    std::vector<uint8_t>().swap(data_);
  }
  ++cuts_;
  tagStart = 0;
  tagPending = false;
  recordStart_ = 0;
  appended_ = 0;
}

char16_t CTextRecordReader::UnitAt(uint32_t pos) const {
  if (cs_ == 1) return data_[pos];
  return static_cast<char16_t>(data_[pos] | (data_[pos + 1] << 8));
}

uint32_t CTextRecordReader::PlainBytes() const {
  if (damaged_ || pos_ >= length_) return 0;
  if (cs_ == 1) {
    const void* marker = std::memchr(data_ + pos_, kRecordMarker, length_ - pos_);
    return (marker != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(marker) - data_) : length_) - pos_;
  }
  // Compares whole units, since a 0xFF byte may be half of another character: U+FF21 is stored as
  // 21 FF.
  uint32_t end = pos_;
  while (end + 2 <= length_ && UnitAt(end) != kRecordMarker) end += 2;
  return end - pos_;
}

bool CTextRecordReader::Next(TextItem& item) {
  if (damaged_ || pos_ + cs_ > length_) return false;
  const char16_t c = UnitAt(pos_);
  if (c != kRecordMarker) {
    item.isRecord = false;
    item.ch = c;
    pos_ += cs_;
    return true;
  }
  // Marker, length and code take 6 bytes in 8-bit mode and 8 in sixteen-bit mode.
  const uint32_t header = cs_ + 4 + cs_;
  if (length_ - pos_ < header) {
    damaged_ = true;
    return false;
  }
  const uint8_t* p = data_ + pos_ + cs_;
  const uint32_t n = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
  // Subtracting from what remains cannot wrap, as the header is known to fit; adding a length near
  // 0xFFFFFFFF to the position could.
  if (n > length_ - pos_ - header) {
    damaged_ = true;
    return false;
  }
  item.isRecord = true;
  item.code = static_cast<uint8_t>(UnitAt(pos_ + cs_ + 4));
  item.payloadOffset = pos_ + header;
  item.payloadLength = n;
  pos_ += header + n;
  return true;
}

}  // namespace cv::bookc
