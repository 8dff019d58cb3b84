// CBlockStream: filter choice, zlib compression and the descriptor list.
#include "bookc/BlockStream.h"

#include <zlib.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>

#include "bookc/WorkPool.h"

namespace cv::bookc {

namespace {

constexpr int kWindowBits = 14;
constexpr int kMemLevel = 8;

// The two bytes that open every block: deflate with a 2^14 window at the default level.
constexpr uint8_t kStreamHeader[2] = {0x68, 0x81};
// Header and the Adler-32 trailer around the deflated data.
constexpr size_t kStreamFraming = 6;

// Splits n bytes into those at even offsets (to evens) and those at odd ones (to odds); n is
// even. The plane filters are this split done once (two-byte planes), twice (four) and three
// times (eight).
void Deinterleave(const uint8_t* in, size_t n, uint8_t* evens, uint8_t* odds) {
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i low = _mm_set1_epi16(0x00FF);
  for (; i + 32 <= n; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(evens + i / 2),
                     _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(odds + i / 2), _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  }
#endif
  for (; i + 2 <= n; i += 2) {
    evens[i / 2] = in[i];
    odds[i / 2] = in[i + 1];
  }
}

// The three plane filters of one block (length a multiple of 8), each from the one before.
void MakePlanes(const uint8_t* block, size_t length, uint8_t* two, uint8_t* four, uint8_t* eight) {
  // Two-byte planes: the odd offsets first.
  const size_t half = length / 2, quarter = length / 4, eighth = length / 8;
  Deinterleave(block, length, two + half, two);
  // Four-byte planes j = 0..3: the even and odd offsets of each half.
  Deinterleave(two + half, half, four, four + 2 * quarter);
  Deinterleave(two, half, four + quarter, four + 3 * quarter);
  // Eight-byte planes j and j + 4 from four-byte plane j.
  for (size_t j = 0; j < 4; ++j) Deinterleave(four + j * quarter, quarter, eight + j * eighth, eight + (j + 4) * eighth);
}

// One deflate state per thread, reset between blocks: a fresh state costs a quarter of a
// megabyte of zeroed memory, more than compressing a 2 KB block. A reset stream and a new one
// with the same settings give the same bytes.
//
// It makes raw deflate data: a zlib stream is these same bytes between a fixed header and the
// checksum of the input, so the filter trials that lose never pay for a checksum; the winner's
// is taken once.
class Deflater {
 public:
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }

  // deflateBound is the library's own promise of room, unlike a fixed formula.
  size_t Room(size_t length) { return Ready() ? deflateBound(&z_, static_cast<uLong>(length)) : 0; }

  // Deflates into out (room bytes, at least Room(length)); size receives the length made.
  bool Compress(const uint8_t* data, size_t length, uint8_t* out, size_t room, size_t& size) {
    if (!Ready()) return false;
    if (deflateReset(&z_) != Z_OK) {
      deflateEnd(&z_);
      ready_ = false;
      if (!Ready()) return false;
    }
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(length);
    z_.next_out = out;
    z_.avail_out = static_cast<uInt>(room);
    if (deflate(&z_, Z_FINISH) != Z_STREAM_END) return false;
    size = room - z_.avail_out;
    return true;
  }

 private:
  bool Ready() {
    if (!ready_) {
      z_ = z_stream{};
      ready_ = deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) == Z_OK;
    }
    return ready_;
  }

  z_stream z_{};
  bool ready_ = false;
};

// A buffer that grows and is never zero-filled: every byte used is written first.
struct RawBuffer {
  std::unique_ptr<uint8_t[]> data;
  size_t size = 0;
  uint8_t* Get(size_t n) {
    if (n > size) {
      data.reset(new uint8_t[n]);
      size = n;
    }
    return data.get();
  }
};

// What each thread keeps between blocks: its deflater, the three filtered copies of a block
// and two outputs (the best so far and the trial).
struct Scratch {
  Deflater deflater;
  RawBuffer planes[3];
  RawBuffer out[2];
};

Scratch& ThreadScratch() {
  thread_local Scratch scratch;
  return scratch;
}

// The room a whole zlib stream of length input bytes may need.
size_t StreamRoom(size_t length) {
  const size_t raw = ThreadScratch().deflater.Room(length);
  return raw == 0 ? 0 : raw + kStreamFraming;
}

// Frames size bytes of deflate data (at out + 2) as a zlib stream of the input; out must have
// room for size + kStreamFraming bytes.
size_t FrameStream(const uint8_t* input, size_t length, uint8_t* out, size_t size) {
  out[0] = kStreamHeader[0];
  out[1] = kStreamHeader[1];
  const uLong sum = adler32(adler32(0L, Z_NULL, 0), input, static_cast<uInt>(length));
  uint8_t* tail = out + 2 + size;
  tail[0] = static_cast<uint8_t>(sum >> 24);
  tail[1] = static_cast<uint8_t>(sum >> 16);
  tail[2] = static_cast<uint8_t>(sum >> 8);
  tail[3] = static_cast<uint8_t>(sum);
  return size + kStreamFraming;
}

// Tries the four filters on one block and puts the smallest result in packed (room bytes, at
// least StreamRoom(length)). A filtered copy that is byte for byte one tried before compresses
// to the same size, so it cannot be strictly smaller and is not compressed again (a constant
// block is the usual case).
bool PackOne(const uint8_t* block, size_t length, uint8_t* packed, size_t room, size_t& size, int& filter) {
  Scratch& s = ThreadScratch();
  if (length % 8 != 0) return false;
  const uint8_t* inputs[4] = {block, s.planes[0].Get(length), s.planes[1].Get(length), s.planes[2].Get(length)};
  MakePlanes(block, length, s.planes[0].data.get(), s.planes[1].data.get(), s.planes[2].data.get());
  if (room < kStreamFraming) return false;
  const size_t trialRoom = room - kStreamFraming;
  uint8_t* best = s.out[0].Get(trialRoom);
  uint8_t* trial = s.out[1].Get(trialRoom);
  size_t bestSize = 0;
  filter = -1;
  for (int f = 0; f <= 3; ++f) {
    bool repeated = false;
    for (int g = 0; g < f && !repeated; ++g) repeated = std::memcmp(inputs[f], inputs[g], length) == 0;
    if (repeated) continue;
    size_t n = 0;
    if (!s.deflater.Compress(inputs[f], length, trial, trialRoom, n)) return false;
    // Strictly smaller wins, so on a tie the earlier filter (no filter first) stays. Every
    // trial gets the same framing, so the deflate data alone decides.
    if (filter < 0 || n < bestSize) {
      std::swap(best, trial);
      bestSize = n;
      filter = f;
    }
  }
  std::memcpy(packed + 2, best, bestSize);
  size = FrameStream(inputs[filter], length, packed, bestSize);
  return true;
}

// The input filter f gives for a block (the calling thread's copy for a plane filter).
const uint8_t* FilteredInput(const uint8_t* block, size_t length, int f) {
  if (f == 0) return block;
  Scratch& s = ThreadScratch();
  uint8_t* planes[3] = {s.planes[0].Get(length), s.planes[1].Get(length), s.planes[2].Get(length)};
  MakePlanes(block, length, planes[0], planes[1], planes[2]);
  return planes[f - 1];
}

// One filter's trial of a block alone: its deflate data into out (rawRoom bytes). A filtered
// copy that is byte for byte that of an earlier filter is not compressed (skipped): it cannot
// be strictly smaller.
bool TrialOne(const uint8_t* block, size_t length, int f, uint8_t* out, size_t rawRoom, size_t& size, bool& skipped) {
  if (length % 8 != 0) return false;
  const uint8_t* input = FilteredInput(block, length, f);
  skipped = false;
  for (int g = 0; g < f && !skipped; ++g) {
    const uint8_t* earlier = g == 0 ? block : ThreadScratch().planes[g - 1].data.get();
    skipped = std::memcmp(input, earlier, length) == 0;
  }
  return skipped || ThreadScratch().deflater.Compress(input, length, out, rawRoom, size);
}

}  // namespace

uint8_t DescriptorCodeForFilter(int filter) {
  return filter >= 0 && filter <= 3 ? static_cast<uint8_t>((filter + 3) % 4) : kBlockInvalidFilter;
}

// A batch of blocks and what compressing them gives. The fields below the line are shared
// with the pool's threads and guarded by the stream's Work mutex.
//
// A batch of few blocks is worked on a filter trial at a time rather than a block at a time:
// its blocks would otherwise end one per thread, and the last one alone would hold the
// writer for four trials (the segmentation search of a book makes many such batches).
struct CBlockStream::Batch {
  static constexpr size_t kFilters = 4;

  std::unique_ptr<uint8_t[]> input;
  size_t inputCapacity = 0;
  std::unique_ptr<uint8_t[]> packed;  // block b's result at b * room
  size_t packedCapacity = 0;
  size_t length = 0, room = 0, count = 0;
  std::vector<size_t> sizes;
  std::vector<int> filters;
  // A trial at a time: filter f of block b at (b * kFilters + f) * (room - framing).
  bool byTrial = false;
  std::unique_ptr<uint8_t[]> trials;
  size_t trialsCapacity = 0;
  std::vector<size_t> trialSizes;
  std::vector<uint8_t> trialSkipped;
  // ----
  size_t next = 0;      // work items taken (blocks, or trials)
  size_t busy = 0;      // items taken and not yet done
  size_t finished = 0;  // blocks done
  std::vector<uint8_t> trialsDone;  // per block, with byTrial
  bool failed = false;
  bool abandoned = false;

  size_t Items() const { return byTrial ? count * kFilters : count; }
  size_t RawRoom() const { return room - kStreamFraming; }

  void Prepare(size_t blockLength, size_t blocks) {
    length = blockLength;
    count = 0;
    if (inputCapacity < blocks * blockLength) {
      inputCapacity = blocks * blockLength;
      input.reset(new uint8_t[inputCapacity]);
    }
  }
  bool Start(size_t blocks, bool trialAtATime) {
    room = StreamRoom(length);
    if (room <= kStreamFraming) return false;
    if (packedCapacity < blocks * room) {
      packedCapacity = blocks * room;
      packed.reset(new uint8_t[packedCapacity]);
    }
    count = blocks;
    sizes.assign(blocks, 0);
    filters.assign(blocks, -1);
    byTrial = trialAtATime;
    if (byTrial) {
      const size_t need = blocks * kFilters * RawRoom();
      if (trialsCapacity < need) {
        trialsCapacity = need;
        trials.reset(new uint8_t[trialsCapacity]);
      }
      trialSizes.assign(blocks * kFilters, 0);
      trialSkipped.assign(blocks * kFilters, 0);
      trialsDone.assign(blocks, 0);
    }
    next = busy = finished = 0;
    failed = abandoned = false;
    return true;
  }
  const uint8_t* Block(size_t b) const { return input.get() + b * length; }
  bool Pack(size_t b) { return PackOne(Block(b), length, packed.get() + b * room, room, sizes[b], filters[b]); }
  bool Trial(size_t item) {
    bool skipped = false;
    const bool ok = TrialOne(Block(item / kFilters), length, static_cast<int>(item % kFilters),
                             trials.get() + item * RawRoom(), RawRoom(), trialSizes[item], skipped);
    trialSkipped[item] = skipped ? 1 : 0;
    return ok;
  }
  // Once every trial of block b is done: the smallest (ties to the earlier filter), framed.
  void Choose(size_t b) {
    int best = 0;
    for (int f = 1; f < static_cast<int>(kFilters); ++f) {
      const size_t i = b * kFilters + static_cast<size_t>(f);
      if (trialSkipped[i] == 0 && trialSizes[i] < trialSizes[b * kFilters + static_cast<size_t>(best)]) best = f;
    }
    const size_t winner = b * kFilters + static_cast<size_t>(best);
    uint8_t* out = packed.get() + b * room;
    std::memcpy(out + 2, trials.get() + winner * RawRoom(), trialSizes[winner]);
    sizes[b] = FrameStream(FilteredInput(Block(b), length, best), length, out, trialSizes[winner]);
    filters[b] = best;
  }
};

// The batches of one stream that the pool works on, oldest first.
struct CBlockStream::Work {
  std::mutex mutex;
  std::condition_variable finished;
  std::deque<std::shared_ptr<Batch>> open;  // batches with items nobody has taken yet

  // Takes the next item of the oldest open batch; lock holds the mutex.
  std::shared_ptr<Batch> Take(size_t& item) {
    while (!open.empty() && (open.front()->abandoned || open.front()->next == open.front()->Items())) open.pop_front();
    if (open.empty()) return nullptr;
    std::shared_ptr<Batch> b = open.front();
    item = b->next++;
    ++b->busy;
    return b;
  }
  // Works a taken item; called and returning with lock held. An item's last touch of its batch
  // is in the same hold of the lock as its count of done, so a batch seen done is nobody's.
  void Run(std::unique_lock<std::mutex>& lock, Batch& b, size_t item) {
    lock.unlock();
    if (!b.byTrial) {
      const bool ok = b.Pack(item);
      lock.lock();
      Done(b, ok, true);
      return;
    }
    const bool ok = b.Trial(item);
    const size_t block = item / Batch::kFilters;
    lock.lock();
    if (++b.trialsDone[block] < Batch::kFilters) {
      Done(b, ok, false);
      return;
    }
    // The last trial of a block to end chooses for it; until it is done, so is not the batch.
    const bool choose = ok && !b.failed;
    lock.unlock();
    if (choose) b.Choose(block);
    lock.lock();
    Done(b, ok, true);
  }
  void Done(Batch& b, bool ok, bool blockDone) {
    if (!ok) b.failed = true;
    if (blockDone) ++b.finished;
    --b.busy;
    if (b.finished == b.count || (b.abandoned && b.busy == 0)) finished.notify_all();
  }
  // Helps with the items of head (and any open one before it) until it is done.
  void Finish(std::unique_lock<std::mutex>& lock, Batch& head) {
    while (head.finished < head.count) {
      size_t item = 0;
      if (std::shared_ptr<Batch> b = head.next < head.Items() ? Take(item) : nullptr) {
        Run(lock, *b, item);
      } else {
        finished.wait(lock);
      }
    }
    // Gone from the open line before the batch can serve another stream.
    if (!open.empty() && open.front().get() == &head) open.pop_front();
  }
  // A pool thread's share: items until none is left.
  void Drain() {
    std::unique_lock<std::mutex> lock(mutex);
    size_t item = 0;
    while (std::shared_ptr<Batch> b = Take(item)) Run(lock, *b, item);
  }
};

namespace {

// Batches outlive their streams here, so that the next stream writes into memory already
// mapped rather than into fresh pages: a first touch of a page costs more than the copy into
// it. A few are kept; more would only hold memory.
class BatchStore {
 public:
  static BatchStore& Shared() {
    static BatchStore store;
    return store;
  }
  std::shared_ptr<CBlockStream::Batch> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return std::make_shared<CBlockStream::Batch>();
    std::shared_ptr<CBlockStream::Batch> b = std::move(spare_.back());
    spare_.pop_back();
    return b;
  }
  void Give(std::shared_ptr<CBlockStream::Batch> b) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.size() < kKept) spare_.push_back(std::move(b));
  }
  void Clear() {
    std::vector<std::shared_ptr<CBlockStream::Batch>> gone;
    std::lock_guard<std::mutex> lock(mutex_);
    gone.swap(spare_);
  }

 private:
  static constexpr size_t kKept = CBlockStream::kBatchesInFlight + 2;
  std::mutex mutex_;
  std::vector<std::shared_ptr<CBlockStream::Batch>> spare_;
};

}  // namespace

void CBlockStream::ReleaseSpareMemory() { BatchStore::Shared().Clear(); }

CBlockStream::CBlockStream(uint32_t blockSize, bool wideCharacters, CWin32File* file)
    : blockSize_(blockSize), file_(file), wide_(wideCharacters), work_(std::make_shared<Work>()) {}

CBlockStream::~CBlockStream() {
  Abandon();
  if (filling_) BatchStore::Shared().Give(std::move(filling_));
}

bool CBlockStream::Write(const void* bytes, size_t count) {
  if (bytes == nullptr) return false;
  if (count == 0) return !failed_;
  // A block that cannot be split into 8-byte planes can never be flushed: refuse at once
  // rather than gather bytes that never go out (a block of 0 bytes would never make room).
  if (blockSize_ == 0 || blockSize_ % 8 != 0 || failed_) return false;
  const size_t capacity = kBatchBlocks * static_cast<size_t>(blockSize_);
  if (!filling_) {
    filling_ = BatchStore::Shared().Take();
    filling_->Prepare(blockSize_, kBatchBlocks);
  }
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    // A full batch goes out only when more bytes follow, as a block does when filled byte by byte.
    if (fill_ == capacity) {
      if (!Submit(kBatchBlocks)) return false;
      filling_ = BatchStore::Shared().Take();
      filling_->Prepare(blockSize_, kBatchBlocks);
    }
    const size_t n = std::min(count, capacity - fill_);
    std::memcpy(filling_->input.get() + fill_, p, n);
    fill_ += n;
    p += n;
    count -= n;
  }
  return true;
}

bool CBlockStream::Flush() {
  if (fill_ != 0) {
    const size_t blocks = (fill_ + blockSize_ - 1) / blockSize_;
    std::memset(filling_->input.get() + fill_, 0, blocks * blockSize_ - fill_);
    if (!Submit(blocks)) return false;
  }
  return Retire(0) && !failed_;
}

bool CBlockStream::Submit(size_t count) {
  std::shared_ptr<Batch> batch = std::move(filling_);
  fill_ = 0;
  CWorkPool& pool = CWorkPool::Shared();
  const bool parallel = count > 1 && count * batch->length >= kParallelBytes;
  // Few blocks for the threads there are: a trial at a time.
  const bool byTrial = parallel && count <= kTrialsAtATimeBelow * (pool.ThreadCount() + 1);
  if (!batch->Start(count, byTrial)) {
    failed_ = true;
    BatchStore::Shared().Give(std::move(batch));
    return false;
  }
  inFlight_.push_back(batch);
  if (parallel) {
    {
      std::lock_guard<std::mutex> lock(work_->mutex);
      work_->open.push_back(batch);
    }
    // The helpers hold the work, not the stream: one that starts after the stream is gone
    // finds nothing left to take.
    const size_t helpers = std::min(batch->Items(), pool.ThreadCount());
    for (size_t i = 0; i < helpers; ++i) pool.PostFirst([work = work_] { work->Drain(); });
  } else {
    for (size_t b = 0; b < count; ++b) {
      if (!batch->Pack(b)) batch->failed = true;
    }
    batch->next = batch->finished = count;
  }
  // Finished batches go out now; a writer far ahead of the pool waits for the oldest.
  return Retire(kBatchesInFlight - 1);
}

bool CBlockStream::Help() {
  std::unique_lock<std::mutex> lock(work_->mutex);
  size_t item = 0;
  std::shared_ptr<Batch> b = work_->Take(item);
  if (!b) return false;
  work_->Run(lock, *b, item);
  return true;
}

bool CBlockStream::Retire(size_t keep) {
  while (!inFlight_.empty()) {
    std::shared_ptr<Batch> head = inFlight_.front();
    {
      std::unique_lock<std::mutex> lock(work_->mutex);
      if (head->finished < head->count && inFlight_.size() <= keep) return true;
      work_->Finish(lock, *head);
    }
    inFlight_.pop_front();
    const bool ok = !head->failed && WriteBatch(*head);
    BatchStore::Shared().Give(std::move(head));
    if (!ok) {
      failed_ = true;
      Abandon();
      return false;
    }
  }
  return true;
}

bool CBlockStream::WriteBatch(Batch& batch) {
  // The batch's blocks are moved together and written with one call; each descriptor gets
  // the position its block has in the file.
  uint8_t* packed = batch.packed.get();
  const uint64_t at = file_ != nullptr ? file_->Tell().ToU64() : 0;
  size_t used = 0;
  for (size_t b = 0; b < batch.count; ++b) {
    if (file_ != nullptr) {
      descriptors_.push_back({DescriptorCodeForFilter(batch.filters[b]), CInt64Value::FromU64(at + used)});
      if (used != b * batch.room) std::memmove(packed + used, packed + b * batch.room, batch.sizes[b]);
    }
    used += batch.sizes[b];
    compressedTotal_ += static_cast<uint32_t>(batch.sizes[b]);
    ++blockCount_;
  }
  return file_ == nullptr || file_->Write(packed, static_cast<uint32_t>(used)) == used;
}

void CBlockStream::Abandon() {
  std::unique_lock<std::mutex> lock(work_->mutex);
  for (const std::shared_ptr<Batch>& b : inFlight_) b->abandoned = true;
  work_->open.clear();
  // Items begun before the stop are waited for; none is begun after it.
  for (const std::shared_ptr<Batch>& b : inFlight_) {
    work_->finished.wait(lock, [&] { return b->busy == 0; });
  }
  lock.unlock();
  for (std::shared_ptr<Batch>& b : inFlight_) BatchStore::Shared().Give(std::move(b));
  inFlight_.clear();
}

uint32_t CBlockStream::GetCompressedTotal() {
  Retire(0);
  return compressedTotal_;
}

uint32_t CBlockStream::GetBlockCount() {
  Retire(0);
  return blockCount_;
}

void CBlockStream::MoveDescriptors(uint64_t offset) {
  Retire(0);
  for (Descriptor& d : descriptors_) d.position = CInt64Value::FromU64(d.position.ToU64() + offset);
}

void CBlockStream::Reset() {
  Abandon();
  failed_ = false;
  descriptors_.clear();
  cursor_ = 0;
  fill_ = 0;
  compressedTotal_ = 0;
  blockCount_ = 0;
}

bool CBlockStream::NextDescriptor(uint8_t& code, CInt64Value& position) {
  if (cursor_ >= descriptors_.size()) return false;
  code = descriptors_[cursor_].code;
  position = descriptors_[cursor_].position;
  ++cursor_;
  return true;
}

}  // namespace cv::bookc
