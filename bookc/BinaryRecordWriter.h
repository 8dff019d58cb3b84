// CBinaryRecordWriter: typed fields into a CWin32File through byte-order converters, with patching.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bookc/Int64Value.h"
#include "bookc/Win32File.h"

namespace cv::bookc {

using ByteOrderConverter = uint32_t (*)(uint32_t);

// The converters every book writer installs: big-endian output on any host.
uint32_t SwapU16(uint32_t value);
uint32_t SwapU32(uint32_t value);

class CBinaryRecordWriter {
 public:
  CBinaryRecordWriter(ByteOrderConverter convert16 = nullptr, ByteOrderConverter convert32 = nullptr)
      : convert16_(convert16), convert32_(convert32) {}
  virtual ~CBinaryRecordWriter() = default;
  CBinaryRecordWriter(const CBinaryRecordWriter&) = delete;
  CBinaryRecordWriter& operator=(const CBinaryRecordWriter&) = delete;

  void SetFile(CWin32File* file) { file_ = file; }
  CWin32File* GetFile() const { return file_; }
  void SetWideCharacters(bool wide) { wide_ = wide; }
  bool GetWideCharacters() const { return wide_; }

  bool WriteU8(uint8_t value);
  bool WriteU16(uint16_t value);
  bool WriteU32(uint32_t value);
  // An empty block succeeds without a file.
  bool WriteBytes(const void* buffer, size_t count);
  // u32 length in characters, then the characters (low bytes, or 16 bits each when wide); no terminator.
  bool WriteString(const char16_t* text);

  bool Seek(const CInt64Value& position);
  CInt64Value Tell() const;
  // Write at a saved position and come back; on a failed write the writer stays there.
  bool PatchU8(const CInt64Value& position, uint8_t value);
  bool PatchU32(const CInt64Value& position, uint32_t value);

  // Into a memory block: false for a null buffer or capacity <= 4 (used is still 4 then).
  bool EncodeU32(uint32_t value, uint8_t* buffer, size_t capacity, size_t& used) const;
  // Length (cut to limit when limit > 0, so the length always says what follows) and the
  // characters from offset 4; false when the buffer is null or the text does not fit.
  bool EncodeString(const char16_t* text, uint8_t* buffer, size_t capacity, size_t& used, size_t limit) const;

 private:
  uint32_t Convert16(uint32_t v) const { return convert16_ != nullptr ? convert16_(v) : v; }
  uint32_t Convert32(uint32_t v) const { return convert32_ != nullptr ? convert32_(v) : v; }

  CWin32File* file_ = nullptr;
  ByteOrderConverter convert16_;
  ByteOrderConverter convert32_;
  bool wide_ = false;
};

}  // namespace cv::bookc
