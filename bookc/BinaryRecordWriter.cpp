// CBinaryRecordWriter: fields, strings, patches and memory encoding.
#include "bookc/BinaryRecordWriter.h"

#include <cstring>
#include <string>
#include <vector>

namespace cv::bookc {

// Turns integers and UTF-16 text into the bytes of a binary record, either in a file or in a
// caller's buffer. Multi-byte values pass through the installed converters first, and a null
// converter leaves them in host order. File output, patches included, ends in WriteBytes, which
// needs a file set beforehand for anything but an empty block. The Encode methods touch no file
// and lay out the same bytes in memory.
uint32_t SwapU16(uint32_t value) { return ((value & 0xFF) << 8) | ((value >> 8) & 0xFF); }

// Reverses all four bytes: 0x11223344 becomes 0x44332211.
uint32_t SwapU32(uint32_t value) {
  return ((value & 0xFF) << 24) | ((value & 0xFF00) << 8) | ((value >> 8) & 0xFF00) | (value >> 24);
}

bool CBinaryRecordWriter::WriteU8(uint8_t value) { return WriteBytes(&value, 1); }

bool CBinaryRecordWriter::WriteU16(uint16_t value) {
  uint16_t v = static_cast<uint16_t>(Convert16(value));
  return WriteBytes(&v, 2);
}

bool CBinaryRecordWriter::WriteU32(uint32_t value) {
  uint32_t v = Convert32(value);
  return WriteBytes(&v, 4);
}

bool CBinaryRecordWriter::WriteBytes(const void* buffer, size_t count) {
  if (count == 0) return true;
  if (file_ == nullptr || buffer == nullptr) return false;
  const char* p = static_cast<const char*>(buffer);
  while (count > 0) {
    // Write takes a 32-bit count, so larger blocks go in pieces: 0x50000000 bytes become
    // 0x40000000, then 0x10000000. A failure midway leaves the earlier pieces written.
    uint32_t chunk = count > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(count);
    if (file_->Write(p, chunk) != chunk) return false;
    p += chunk;
    count -= chunk;
  }
  return true;
}

bool CBinaryRecordWriter::WriteString(const char16_t* text) {
  size_t length = text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
  // The length goes out first, so a later failure leaves a prefix without its characters in the
  // file.
  if (length > UINT32_MAX || !WriteU32(static_cast<uint32_t>(length))) return false;
  if (length == 0) return true;
  // With no 16-bit converter the text in memory already has the output form and needs no copy.
  if (wide_ && convert16_ == nullptr) return WriteBytes(text, length * 2);
  // One buffer per string rather than a system call per character.
  std::vector<uint8_t> bytes;
  bytes.reserve(wide_ ? length * 2 : length);
  for (size_t i = 0; i < length; ++i) {
    if (wide_) {
      uint16_t v = static_cast<uint16_t>(Convert16(text[i]));
      uint8_t b[2];
      std::memcpy(b, &v, 2);
      bytes.insert(bytes.end(), b, b + 2);
    } else {
      // Only the low byte survives: 0x0141 is stored as 0x41.
      bytes.push_back(static_cast<uint8_t>(text[i] & 0xFF));
    }
  }
  return WriteBytes(bytes.data(), bytes.size());
}

bool CBinaryRecordWriter::Seek(const CInt64Value& position) {
  return file_ != nullptr && file_->SeekTo(position, 0);
}

CInt64Value CBinaryRecordWriter::Tell() const { return file_ != nullptr ? file_->Tell() : CInt64Value(); }

bool CBinaryRecordWriter::PatchU8(const CInt64Value& position, uint8_t value) {
  CInt64Value here = Tell();
  return Seek(position) && WriteU8(value) && Seek(here);
}

bool CBinaryRecordWriter::PatchU32(const CInt64Value& position, uint32_t value) {
  // Taken before the seek, since this is the position to return to.
  CInt64Value here = Tell();
  return Seek(position) && WriteU32(value) && Seek(here);
}

bool CBinaryRecordWriter::EncodeU32(uint32_t value, uint8_t* buffer, size_t capacity, size_t& used) const {
  if (buffer == nullptr) return false;
  used = 4;
  if (capacity <= 4) return false;
  uint32_t v = Convert32(value);
  std::memcpy(buffer, &v, 4);
  return true;
}

bool CBinaryRecordWriter::EncodeString(const char16_t* text, uint8_t* buffer, size_t capacity, size_t& used,
                                       size_t limit) const {
  if (buffer == nullptr) return false;
  size_t length = text != nullptr ? std::char_traits<char16_t>::length(text) : 0;
  if (limit > 0 && length > limit) length = limit;
  size_t unit = wide_ ? 2 : 1;
  // Checking capacity < 4 first keeps the subtraction from wrapping, and dividing avoids overflow
  // in length * unit. With capacity 10 and wide text, (10 - 4) / 2 allows 3 characters. On
  // refusal, used is left unchanged.
  if (length > UINT32_MAX || capacity < 4 || (capacity - 4) / unit < length) return false;
  uint32_t v = Convert32(static_cast<uint32_t>(length));
  std::memcpy(buffer, &v, 4);
  used = 4;
  for (size_t i = 0; i < length; ++i) {
    if (wide_) {
      uint16_t c = static_cast<uint16_t>(Convert16(text[i]));
      std::memcpy(buffer + used, &c, 2);
    } else {
      buffer[used] = static_cast<uint8_t>(text[i] & 0xFF);
    }
    used += unit;
  }
  return true;
}

}  // namespace cv::bookc
