// Article records made in blocks: an index load makes one record per article, and one
// allocation each was most of the load's time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "store/ArticleRecord.h"

namespace cv::store {

// Asks the kernel to back [data, data + bytes) with memory now, in one call, rather than one
// page fault per page as it is first written; the contents stay as they are. For the large
// arrays a load fills at once. Only a hint: nothing happens where the kernel cannot do it.
void PrefaultForWrite(void* data, size_t bytes);

// Hands out default records from large blocks and takes them back one at a time. A record
// given back is emptied (its texts freed) and its slot is not used again; the blocks go with
// the pool. Slots are only touched when handed out, so a generous block costs address space,
// not memory. The file names and titles of a load are copied into text blocks the pool also
// keeps until it goes, so that the records' texts need no allocation of their own.
// Not thread-safe: the store's lock covers it.
class ArticleRecordPool {
 public:
  ArticleRecordPool() = default;
  ~ArticleRecordPool();
  ArticleRecordPool(const ArticleRecordPool&) = delete;
  ArticleRecordPool& operator=(const ArticleRecordPool&) = delete;

  // Room for about count more records in one block (a load knows roughly how many it reads).
  void Reserve(size_t count);
  // A default record, owned by the pool.
  CArticleRecord* Make();
  // Takes back the record the last Make gave (one the caller did not keep), for the next Make.
  void Unmake(CArticleRecord* record);
  // True for a record of this pool that was not given back.
  bool Owns(const CArticleRecord* record) const;
  // Empties the record and marks its slot free; false when it is not a live record of the pool.
  bool Release(CArticleRecord* record);
  size_t LiveCount() const { return live_; }

  // Room for about bytes more text (with their NULs) in one text block.
  void ReserveText(size_t bytes);
  // Sets field, a text of a record of this pool, to a copy of text in a text block.
  void SetText(RecordText& field, std::string_view text);

 private:
  struct Block {
    CArticleRecord* records = nullptr;  // raw storage for capacity records, the first used constructed
    size_t capacity = 0;
    size_t used = 0;
    size_t bytes = 0;  // of the mapping, 0 when it came from operator new
    std::vector<uint8_t> live;
  };
  // The block holding record and its slot number; false when the pointer is none of the pool's.
  bool Locate(const CArticleRecord* record, size_t* block, size_t* slot) const;
  void AddBlock(size_t capacity);
  void AddTextBlock(size_t bytes);

  struct TextBlock {
    char* text = nullptr;
    size_t capacity = 0;
    size_t used = 0;
    bool mapped = false;
  };
  std::vector<TextBlock> textBlocks_;

  std::vector<Block> blocks_;
  // Indexes of blocks_ ordered by address, for Locate.
  std::vector<size_t> byAddress_;
  size_t live_ = 0;
};

}  // namespace cv::store
