// CBlockStream: filter choice, zlib compression and the descriptor list.
#include "bookc/BlockStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "bookc/WorkPool.h"

namespace cv::bookc {

namespace {

constexpr int kWindowBits = 14;
constexpr int kMemLevel = 8;

int WidthOfFilter(int filter) { return filter == 1 ? 2 : (filter == 2 ? 4 : 8); }

// planar[j * n + i] = flat[i * w + j]; for w = 2 the planes run odd bytes first. The two
// buffers must not overlap.
void SplitPlanes(int width, const uint8_t* flat, uint8_t* planar, size_t n) {
  for (int j = 0; j < width; ++j) {
    // Two-byte planes put the odd offsets (the low bytes of big-endian values) first.
    const int plane = width == 2 ? 1 - j : j;
    uint8_t* out = planar + static_cast<size_t>(plane) * n;
    const uint8_t* in = flat + j;
    for (size_t i = 0; i < n; ++i) out[i] = in[i * static_cast<size_t>(width)];
  }
}

bool Planes(int width, uint8_t* data, size_t length, bool undo) {
  if (length % static_cast<size_t>(width) != 0) return false;
  size_t n = length / static_cast<size_t>(width);
  std::vector<uint8_t> copy(data, data + length);
  if (!undo) {
    SplitPlanes(width, copy.data(), data, n);
    return true;
  }
  for (size_t i = 0; i < n; ++i) {
    for (int j = 0; j < width; ++j) {
      int plane = width == 2 ? 1 - j : j;
      data[i * static_cast<size_t>(width) + static_cast<size_t>(j)] = copy[static_cast<size_t>(plane) * n + i];
    }
  }
  return true;
}

// The two bytes that open every block: deflate with a 2^14 window at the default level.
constexpr uint8_t kStreamHeader[2] = {0x68, 0x81};
// Header and the Adler-32 trailer around the deflated data.
constexpr size_t kStreamFraming = 6;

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
  const uint8_t* inputs[4] = {block, nullptr, nullptr, nullptr};
  for (int f = 1; f <= 3; ++f) {
    const size_t width = static_cast<size_t>(WidthOfFilter(f));
    if (length % width != 0) return false;
    uint8_t* copy = s.planes[f - 1].Get(length);
    SplitPlanes(static_cast<int>(width), block, copy, length / width);
    inputs[f] = copy;
  }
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

}  // namespace

uint8_t DescriptorCodeForFilter(int filter) {
  return filter >= 0 && filter <= 3 ? static_cast<uint8_t>((filter + 3) % 4) : kBlockInvalidFilter;
}

bool ApplyBlockFilter(int filter, uint8_t* data, size_t length) {
  if (filter == 0) return true;
  if (filter < 1 || filter > 3) return false;
  return Planes(WidthOfFilter(filter), data, length, false);
}

bool UndoBlockFilter(uint8_t code, uint8_t* data, size_t length) {
  if (code == kBlockNoFilter) return true;
  if (code > kBlockEightBytePlanes) return false;
  return Planes(WidthOfFilter(code + 1), data, length, true);
}

bool CompressBlock(const uint8_t* data, size_t length, std::vector<uint8_t>& out) {
  out.resize(StreamRoom(length));
  size_t n = 0;
  if (out.empty() || !ThreadScratch().deflater.Compress(data, length, out.data() + 2, out.size() - kStreamFraming, n)) {
    return false;
  }
  out.resize(FrameStream(data, length, out.data(), n));
  return true;
}

CBlockStream::CBlockStream(uint32_t blockSize, bool wideCharacters, CWin32File* file)
    : blockSize_(blockSize), file_(file), wide_(wideCharacters) {}

bool CBlockStream::Write(const void* bytes, size_t count) {
  if (bytes == nullptr) return false;
  if (count == 0) return true;
  // A block that cannot be split into 8-byte planes can never be flushed: refuse at once
  // rather than gather bytes that never go out (a block of 0 bytes would never make room).
  if (blockSize_ == 0 || blockSize_ % 8 != 0) return false;
  const size_t capacity = kBatchBlocks * static_cast<size_t>(blockSize_);
  if (!buffer_) buffer_.reset(new uint8_t[capacity]);
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    // A full batch goes out only when more bytes follow, as a block does when filled byte by byte.
    if (fill_ == capacity) {
      if (!PackBlocks(kBatchBlocks)) return false;
      fill_ = 0;
    }
    const size_t n = std::min(count, capacity - fill_);
    std::memcpy(buffer_.get() + fill_, p, n);
    fill_ += n;
    p += n;
    count -= n;
  }
  return true;
}

bool CBlockStream::Flush() {
  if (fill_ == 0) return true;
  const size_t blocks = (fill_ + blockSize_ - 1) / blockSize_;
  std::memset(buffer_.get() + fill_, 0, blocks * blockSize_ - fill_);
  if (!PackBlocks(blocks)) return false;
  fill_ = 0;
  return true;
}

bool CBlockStream::PackBlocks(size_t count) {
  const size_t length = blockSize_;
  const size_t room = StreamRoom(length);
  if (room == 0) return false;
  // The results of a batch, side by side; kept by the calling thread for its next batch.
  thread_local RawBuffer results;
  uint8_t* packed = results.Get(count * room);
  std::vector<size_t> sizes(count, 0);
  std::vector<int> filters(count, -1);
  std::vector<uint8_t> ok(count, 0);
  auto one = [&](size_t b) {
    ok[b] = PackOne(buffer_.get() + b * length, length, packed + b * room, room, sizes[b], filters[b]) ? 1 : 0;
  };
  if (count > 1 && count * length >= kParallelBytes) {
    CWorkPool::Shared().ForEach(count, one);
  } else {
    for (size_t b = 0; b < count; ++b) one(b);
  }
  for (size_t b = 0; b < count; ++b) {
    if (ok[b] == 0) return false;
  }
  // The batch's blocks are moved together and written with one call; each descriptor gets
  // the position its block has in the file.
  const uint64_t at = file_ != nullptr ? file_->Tell().ToU64() : 0;
  size_t used = 0;
  for (size_t b = 0; b < count; ++b) {
    if (file_ != nullptr) {
      descriptors_.push_back({DescriptorCodeForFilter(filters[b]), CInt64Value::FromU64(at + used)});
      if (used != b * room) std::memmove(packed + used, packed + b * room, sizes[b]);
    }
    used += sizes[b];
    compressedTotal_ += static_cast<uint32_t>(sizes[b]);
    ++blockCount_;
  }
  return file_ == nullptr || file_->Write(packed, static_cast<uint32_t>(used)) == used;
}

void CBlockStream::MoveDescriptors(uint64_t offset) {
  for (Descriptor& d : descriptors_) d.position = CInt64Value::FromU64(d.position.ToU64() + offset);
}

void CBlockStream::Reset() {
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
