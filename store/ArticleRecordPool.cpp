// Blocks of article records for the index load.
#include "store/ArticleRecordPool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace cv::store {

namespace {

constexpr size_t kFirstBlock = 256;
// From this size a block is its own mapping, offered to the kernel for huge pages: a load of
// 100,000 records then takes a few page faults instead of thousands.
constexpr size_t kMappedBlockBytes = size_t(2) << 20;
constexpr size_t kHugePageBytes = size_t(2) << 20;
constexpr size_t kFirstTextBlock = size_t(16) << 10;
constexpr size_t kLargestGrownTextBlock = size_t(4) << 20;

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// Memory for a large block, offered for huge pages; null when the kernel gives none. The size
// is rounded up to whole huge pages (*bytes says how much it is), which also lets the kernel
// place the block on a huge-page boundary: otherwise its first and last parts are small pages,
// a fault each.
void* MapBlock(size_t* bytes) {
  *bytes = (*bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes;
  void* map = ::mmap(nullptr, *bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (map == MAP_FAILED) return nullptr;
#ifdef MADV_HUGEPAGE
  ::madvise(map, *bytes, MADV_HUGEPAGE);
#endif
  return map;
}

}  // namespace

void PrefaultForWrite(void* data, size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr uintptr_t kPage = 4096;
  // Small arrays are not worth the call.
  if (bytes < 16 * kPage) return;
  const uintptr_t start = (Address(data) + kPage - 1) & ~(kPage - 1);
  const uintptr_t end = (Address(data) + bytes) & ~(kPage - 1);
  if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

ArticleRecordPool::~ArticleRecordPool() {
  // The records first: a record's texts may point into the text blocks.
  for (Block& b : blocks_) {
    for (size_t i = 0; i < b.used; ++i) b.records[i].~CArticleRecord();
    if (b.bytes != 0)
      ::munmap(b.records, b.bytes);
    else
      ::operator delete(b.records, std::align_val_t(alignof(CArticleRecord)));
  }
  for (TextBlock& t : textBlocks_) {
    if (t.mapped)
      ::munmap(t.text, t.capacity);
    else
      delete[] t.text;
  }
}

void ArticleRecordPool::AddBlock(size_t capacity) {
  Block b;
  b.capacity = capacity;
  const size_t bytes = capacity * sizeof(CArticleRecord);
  if (bytes >= kMappedBlockBytes) {
    size_t mapped = bytes;
    if (void* map = MapBlock(&mapped)) {
      b.records = static_cast<CArticleRecord*>(map);
      b.bytes = mapped;
      b.capacity = capacity = mapped / sizeof(CArticleRecord);
    }
  }
  if (!b.records)
    b.records = static_cast<CArticleRecord*>(::operator new(bytes, std::align_val_t(alignof(CArticleRecord))));
  b.live.assign(capacity, 0);
  blocks_.push_back(std::move(b));
  const size_t index = blocks_.size() - 1;
  const auto at = std::upper_bound(byAddress_.begin(), byAddress_.end(), index, [this](size_t a, size_t c) {
    return Address(blocks_[a].records) < Address(blocks_[c].records);
  });
  byAddress_.insert(at, index);
}

void ArticleRecordPool::Reserve(size_t count) {
  if (count == 0) return;
  if (!blocks_.empty() && blocks_.back().capacity - blocks_.back().used >= count) return;
  AddBlock(std::max(count, kFirstBlock));
}

CArticleRecord* ArticleRecordPool::Make() {
  if (blocks_.empty() || blocks_.back().used == blocks_.back().capacity)
    AddBlock(blocks_.empty() ? kFirstBlock : std::min(blocks_.back().capacity * 2, size_t(1) << 16));
  Block& b = blocks_.back();
  CArticleRecord* r = new (b.records + b.used) CArticleRecord();
  b.live[b.used++] = 1;
  ++live_;
  return r;
}

void ArticleRecordPool::Unmake(CArticleRecord* record) {
  if (blocks_.empty()) return;
  Block& b = blocks_.back();
  if (b.used == 0 || record != b.records + (b.used - 1)) return;
  record->~CArticleRecord();
  b.live[--b.used] = 0;
  --live_;
}

void ArticleRecordPool::AddTextBlock(size_t bytes) {
  textBlocks_.reserve(textBlocks_.size() + 1);  // so that the push below cannot lose the block
  TextBlock t;
  t.capacity = bytes;
  if (bytes >= kMappedBlockBytes) {
    size_t mapped = bytes;
    t.text = static_cast<char*>(MapBlock(&mapped));
    t.mapped = t.text != nullptr;
    if (t.mapped) t.capacity = mapped;
  }
  if (!t.text) t.text = new char[bytes];
  textBlocks_.push_back(t);
}

void ArticleRecordPool::ReserveText(size_t bytes) {
  if (bytes == 0) return;
  if (!textBlocks_.empty() && textBlocks_.back().capacity - textBlocks_.back().used >= bytes) return;
  AddTextBlock(std::max(bytes, kFirstTextBlock));
}

void ArticleRecordPool::SetText(RecordText& field, std::string_view text) {
  if (text.empty()) {
    field.clear();
    return;
  }
  if (text.size() > UINT32_MAX) {  // never from an index file; a copy of its own says it is too long
    field = text;
    return;
  }
  const size_t need = text.size() + 1;
  if (textBlocks_.empty() || textBlocks_.back().capacity - textBlocks_.back().used < need) {
    const size_t last = textBlocks_.empty() ? 0 : textBlocks_.back().capacity;
    AddTextBlock(std::max({need, kFirstTextBlock, std::min(last * 2, kLargestGrownTextBlock)}));
  }
  TextBlock& t = textBlocks_.back();
  char* at = t.text + t.used;
  std::memcpy(at, text.data(), text.size());
  at[text.size()] = '\0';
  t.used += need;
  field.SetView(at, static_cast<uint32_t>(text.size()));
}

bool ArticleRecordPool::Locate(const CArticleRecord* record, size_t* block, size_t* slot) const {
  const uintptr_t p = Address(record);
  // The last block starting at or before p.
  const auto after = std::upper_bound(byAddress_.begin(), byAddress_.end(), p,
                                      [this](uintptr_t v, size_t i) { return v < Address(blocks_[i].records); });
  if (after == byAddress_.begin()) return false;
  const size_t index = *(after - 1);
  const Block& b = blocks_[index];
  const uintptr_t start = Address(b.records);
  const uintptr_t offset = p - start;
  if (offset % sizeof(CArticleRecord) != 0 || offset / sizeof(CArticleRecord) >= b.used) return false;
  *block = index;
  *slot = offset / sizeof(CArticleRecord);
  return true;
}

bool ArticleRecordPool::Owns(const CArticleRecord* record) const {
  size_t block = 0;
  size_t slot = 0;
  return Locate(record, &block, &slot) && blocks_[block].live[slot] != 0;
}

bool ArticleRecordPool::Release(CArticleRecord* record) {
  size_t block = 0;
  size_t slot = 0;
  if (!Locate(record, &block, &slot) || blocks_[block].live[slot] == 0) return false;
  // A fresh record in place frees the texts; assigning one would keep their buffers.
  record->~CArticleRecord();
  new (record) CArticleRecord();
  blocks_[block].live[slot] = 0;
  --live_;
  return true;
}

}  // namespace cv::store
