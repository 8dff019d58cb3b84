// CBlockStream: bytes in fixed blocks, each byte-plane filtered and deflated, with a descriptor list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "bookc/Int64Value.h"
#include "bookc/Win32File.h"

namespace cv::bookc {

// Descriptor codes as stored in the book: the filter applied before compression.
constexpr uint8_t kBlockTwoBytePlanes = 0;
constexpr uint8_t kBlockFourBytePlanes = 1;
constexpr uint8_t kBlockEightBytePlanes = 2;
constexpr uint8_t kBlockNoFilter = 3;
constexpr uint8_t kBlockInvalidFilter = 15;

// Filter numbers inside the stream: 0 none, 1 two-byte, 2 four-byte, 3 eight-byte planes.
uint8_t DescriptorCodeForFilter(int filter);
// In place; false when the length does not suit the filter or the filter is unknown.
bool ApplyBlockFilter(int filter, uint8_t* data, size_t length);
// The reader's side: undoes the filter named by a descriptor code.
bool UndoBlockFilter(uint8_t code, uint8_t* data, size_t length);
// One zlib stream (default level, window bits 14, memory level 8); false on failure.
bool CompressBlock(const uint8_t* data, size_t length, std::vector<uint8_t>& out);

class CBlockStream {
 public:
  struct Descriptor {
    uint8_t code;
    CInt64Value position;  // where the compressed block begins in the file
  };

  // Block sizes must be multiples of 8. Without a file the stream only compresses and counts.
  CBlockStream(uint32_t blockSize, bool wideCharacters, CWin32File* file);
  CBlockStream(const CBlockStream&) = delete;
  CBlockStream& operator=(const CBlockStream&) = delete;

  // Full blocks are gathered and compressed kBatchBlocks at a time, side by side on the shared
  // work pool (their bytes reach the file in order, at the latest at Flush); a batch of less
  // than kParallelBytes is compressed on the calling thread.
  static constexpr size_t kBatchBlocks = 64;
  static constexpr size_t kParallelBytes = 32768;

  bool Write(const void* bytes, size_t count);
  // Compresses the buffered blocks, the last zero-padded to the full block size.
  bool Flush();
  // The blocks written so far were moved by offset bytes in the file (they were written into
  // a file of their own and copied into the book there).
  void MoveDescriptors(uint64_t offset);
  void Reset();
  void ResetDescriptors() { cursor_ = 0; }
  bool NextDescriptor(uint8_t& code, CInt64Value& position);

  uint32_t GetBlockSize() const { return blockSize_; }
  bool GetWideCharacters() const { return wide_; }
  uint32_t GetCompressedTotal() const { return compressedTotal_; }
  uint32_t GetBlockCount() const { return blockCount_; }

 private:
  // Compresses and writes the first count blocks of the batch buffer, in order.
  bool PackBlocks(size_t count);

  uint32_t blockSize_;
  // Up to kBatchBlocks blocks; allocated at the first write, never zero-filled as a whole.
  std::unique_ptr<uint8_t[]> buffer_;
  size_t fill_ = 0;
  CWin32File* file_;
  bool wide_;
  uint32_t compressedTotal_ = 0;
  uint32_t blockCount_ = 0;
  std::vector<Descriptor> descriptors_;
  size_t cursor_ = 0;
};

}  // namespace cv::bookc
