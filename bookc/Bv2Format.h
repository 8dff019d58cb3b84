// The BV2 book file: its layout, control codes and LZ block format, shared by the writer and the reader.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

namespace cv::bookc::bv2 {

// All numbers are u32 little-endian; texts are 8-bit bytes stored as they come.
//
//   offset  size     content
//   0       16       magic words 0x10000037 0x1000006D 0x100016D2 0xFCDDF4DC
//   16      4        format version (written 2001; 2000 and 2001 are read directly, 0..3 is the
//                    legacy variant, possibly with +1000 and +500 upgrade marks)
//   20      4        sorted flag: 1 when headings were added in ascending order
//   24      4        entry count N
//   28      4        number of header chunks
//   32      4        byte length A of the chunk area that follows
//   36      A        chunks {u32 type, u32 skippable, u32 length, length bytes}; type 1 holds the
//                    51 header records of 93 bytes {u32 text length, u32 A, u32 B, 81 text bytes}
//   36+A    4N       entry offsets into the unpacked main stream
//   then             main packed section, then overflow packed section
//
// Packed section: {u32 length of what follows (8 + 8B + D), u32 block count B, u32 block size,
// B x {u32 offset into the packed data, u32 packed length}, D bytes of packed blocks}. Block k
// unpacks to stream bytes [k*size, (k+1)*size); only the last block may be shorter.
//
// Main stream record per entry: type byte (0x60, or 0xE0 when the text is longer than 150 bytes,
// followed then by the u32 offset of the rest in the overflow stream), heading + NUL, the first
// min(n, 150) text bytes + NUL. Overflow stream: the rest of each long text + NUL, in entry order.
//
// Text: TAB (9) is always followed by a control code (see kTagCodes); everything else is literal.
//
// LZ block: groups of a flag byte and up to eight items; bit 7-i of the flag says whether item
// i is a match {b0, b1}: length (b0 >> 4) + 2, distance ((b0 & 15) << 8) | b1, copied byte by
// byte from that far back in the output. A last short group has 1 added to its flag byte.

constexpr uint32_t kMagic[4] = {0x10000037u, 0x1000006Du, 0x100016D2u, 0xFCDDF4DCu};
constexpr uint32_t kVersion = 2001;
constexpr uint32_t kOldestCurrentVersion = 2000;
constexpr uint32_t kRecordCount = 51;
constexpr uint32_t kRecordSize = 93;
constexpr uint32_t kRecordTextSize = 81;
constexpr uint32_t kRecordsSize = kRecordCount * kRecordSize;  // 4743
constexpr uint32_t kRecordsChunkType = 1;
constexpr uint32_t kChunkAreaSize = 12 + kRecordsSize;         // 4755
constexpr uint32_t kOffsetTablePosition = 36 + kChunkAreaSize;  // 4791
constexpr uint32_t kBlockSize = 128000;
constexpr uint32_t kTextHeadSize = 150;
constexpr uint8_t kTypeShort = 0x60;
constexpr uint8_t kTypeLong = 0xE0;
constexpr uint32_t kMaxMatch = 17;
constexpr uint32_t kMaxDistance = 4095;

// Control codes 1..24 and the tag each stands for in the writer's input (code 17 is the start
// of a link, written "<a" + ">" or ":" and handled apart).
enum ControlCode : uint8_t {
  kCodeLineBreak = 8,
  kCodeParagraph = 9,
  kCodeLinkStart = 17,
  kCodeLinkEnd = 18,
  kCodeLast = 24,
};

// Room a packed block of n bytes may need.
constexpr uint32_t PackedCapacity(uint32_t n) { return n + n / 8 + 16; }

inline uint32_t ReadU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void PutU32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}

struct StreamCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using StreamPtr = std::unique_ptr<std::FILE, StreamCloser>;

// A binary read-write stream in $TMPDIR (else /tmp) that has no name: gone when closed.
StreamPtr OpenTemporaryStream();

}  // namespace cv::bookc::bv2
