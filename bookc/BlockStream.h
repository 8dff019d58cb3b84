// CBlockStream: bytes in fixed blocks, each byte-plane filtered and deflated, with a descriptor list.
#pragma once

#include <cstddef>
#include <cstdint>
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

  // From this many bytes on, the filter trials of the blocks flushed together run on kThreads
  // threads; a single write flushes at most kBatchBlocks blocks at once (it holds their four
  // trials in memory).
  static constexpr uint32_t kParallelBlockSize = 16384;
  static constexpr size_t kThreads = 4;
  static constexpr size_t kBatchBlocks = 64;

  bool Write(const void* bytes, size_t count);
  // Compresses the buffered block, zero-padded to the full block size.
  bool Flush();
  void Reset();
  void ResetDescriptors() { cursor_ = 0; }
  bool NextDescriptor(uint8_t& code, CInt64Value& position);

  uint32_t GetBlockSize() const { return blockSize_; }
  bool GetWideCharacters() const { return wide_; }
  uint32_t GetCompressedTotal() const { return compressedTotal_; }
  uint32_t GetBlockCount() const { return blockCount_; }

 private:
  // Compresses and writes whole blocks of blockSize_ bytes, in order.
  bool PackBlocks(const std::vector<const uint8_t*>& blocks);

  uint32_t blockSize_;
  std::vector<uint8_t> buffer_;
  uint32_t fill_ = 0;
  CWin32File* file_;
  bool wide_;
  uint32_t compressedTotal_ = 0;
  uint32_t blockCount_ = 0;
  std::vector<Descriptor> descriptors_;
  size_t cursor_ = 0;
};

}  // namespace cv::bookc
