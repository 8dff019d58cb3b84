// CBlockStream: bytes in fixed blocks, each byte-plane filtered and deflated, with a descriptor list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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

class CBlockStream {
 public:
  struct Descriptor {
    uint8_t code;
    CInt64Value position;  // where the compressed block begins in the file
  };

  // Block sizes must be multiples of 8. Without a file the stream only compresses and counts.
  CBlockStream(uint32_t blockSize, bool wideCharacters, CWin32File* file);
  // Blocks still being compressed are abandoned (a stream left without Flush has failed).
  ~CBlockStream();
  CBlockStream(const CBlockStream&) = delete;
  CBlockStream& operator=(const CBlockStream&) = delete;

  // Full blocks are gathered kBatchBlocks at a time. A full batch is compressed on the shared
  // work pool while the writer goes on (at most kBatchesInFlight batches at once), and its
  // blocks reach the file in order, once done and at the latest at Flush; so nothing else may
  // write to the file between the first Write and Flush. A batch of less than kParallelBytes
  // is compressed on the calling thread.
  static constexpr size_t kBatchBlocks = 64;
  static constexpr size_t kParallelBytes = 32768;
  static constexpr size_t kBatchesInFlight = 4;
  // A batch of at most this many blocks per thread is worked a filter trial at a time.
  static constexpr size_t kTrialsAtATimeBelow = 4;
  // The memory of finished batches is kept for the next stream; this gives it back (at the
  // end of a book, so that a program that compiled one does not keep it).
  static void ReleaseSpareMemory();

  // False also when a block handed out earlier could not be compressed.
  bool Write(const void* bytes, size_t count);
  // Compresses the buffered blocks, the last zero-padded to the full block size, and waits
  // until every block is in the file.
  bool Flush();
  // Does one piece of work the pool has not taken yet (a block, or one filter trial of one),
  // on the calling thread: for a writer that would otherwise wait. False when none is waiting.
  bool Help();
  // The blocks written so far were moved by offset bytes in the file (they were written into
  // a file of their own and copied into the book there).
  void MoveDescriptors(uint64_t offset);
  void Reset();
  void ResetDescriptors() { cursor_ = 0; }
  bool NextDescriptor(uint8_t& code, CInt64Value& position);

  uint32_t GetBlockSize() const { return blockSize_; }
  bool GetWideCharacters() const { return wide_; }
  // These two first wait for the blocks handed out so far.
  uint32_t GetCompressedTotal();
  uint32_t GetBlockCount();

  struct Batch;
  struct Work;

 private:
  // Hands the first count blocks of the batch being filled to the pool (or compresses them
  // here when they are few).
  bool Submit(size_t count);
  // Writes the finished batches at the head of the line, in order, then waits for the oldest
  // (helping with it) until at most keep are left in flight.
  bool Retire(size_t keep);
  bool WriteBatch(Batch& batch);
  // Stops the batches in flight: no block is begun any more, and those begun are waited for.
  void Abandon();

  uint32_t blockSize_;
  CWin32File* file_;
  bool wide_;
  bool failed_ = false;
  // The batch being filled: fill_ bytes of it are used.
  std::shared_ptr<Batch> filling_;
  size_t fill_ = 0;
  std::shared_ptr<Work> work_;
  std::deque<std::shared_ptr<Batch>> inFlight_;  // handed out, oldest first
  uint32_t compressedTotal_ = 0;
  uint32_t blockCount_ = 0;
  std::vector<Descriptor> descriptors_;
  size_t cursor_ = 0;
};

}  // namespace cv::bookc
