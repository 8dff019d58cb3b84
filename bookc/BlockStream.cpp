// CBlockStream: filter choice, zlib compression and the descriptor list.
#include "bookc/BlockStream.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cstring>
#include <thread>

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

// One deflate state per thread, reset between blocks: a fresh state costs a quarter of a
// megabyte of zeroed memory, more than compressing a 2 KB block. A reset stream and a new one
// with the same settings give the same bytes.
class Deflater {
 public:
  Deflater() = default;
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;
  ~Deflater() {
    if (ready_) deflateEnd(&z_);
  }

  bool Compress(const uint8_t* data, size_t length, std::vector<uint8_t>& out) {
    if (ready_) {
      if (deflateReset(&z_) != Z_OK) {
        deflateEnd(&z_);
        ready_ = false;
      }
    }
    if (!ready_) {
      z_ = z_stream{};
      if (deflateInit2(&z_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
      }
      ready_ = true;
    }
    // deflateBound is the library's own promise of room, unlike a fixed formula.
    out.resize(deflateBound(&z_, static_cast<uLong>(length)));
    z_.next_in = const_cast<Bytef*>(data);
    z_.avail_in = static_cast<uInt>(length);
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    const int r = deflate(&z_, Z_FINISH);
    if (r != Z_STREAM_END) return false;
    out.resize(out.size() - z_.avail_out);
    return true;
  }

 private:
  z_stream z_{};
  bool ready_ = false;
};

Deflater& ThreadDeflater() {
  thread_local Deflater deflater;
  return deflater;
}

// One filter tried on one block: the filtered copy is made straight from the block.
bool TryFilter(int filter, const uint8_t* block, size_t length, std::vector<uint8_t>& out) {
  if (filter == 0) return ThreadDeflater().Compress(block, length, out);
  if (filter < 1 || filter > 3) return false;
  const size_t width = static_cast<size_t>(WidthOfFilter(filter));
  if (length % width != 0) return false;
  thread_local std::vector<uint8_t> trial;
  trial.resize(length);
  SplitPlanes(static_cast<int>(width), block, trial.data(), length / width);
  return ThreadDeflater().Compress(trial.data(), length, out);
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
  return ThreadDeflater().Compress(data, length, out);
}

CBlockStream::CBlockStream(uint32_t blockSize, bool wideCharacters, CWin32File* file)
    : blockSize_(blockSize), buffer_(blockSize, 0), file_(file), wide_(wideCharacters) {}

bool CBlockStream::Write(const void* bytes, size_t count) {
  if (bytes == nullptr) return false;
  // A block of no bytes never makes room, however often it is flushed.
  if (blockSize_ == 0 && count > 0) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    if (fill_ >= blockSize_) {
      // The full buffer goes out together with every whole block of the caller's that more
      // bytes follow: exactly the blocks a byte-by-byte fill would flush during this call.
      const size_t whole = std::min<size_t>((count - 1) / blockSize_, kBatchBlocks - 1);
      std::vector<const uint8_t*> blocks{buffer_.data()};
      for (size_t k = 0; k < whole; ++k) blocks.push_back(p + k * blockSize_);
      if (!PackBlocks(blocks)) return false;
      p += whole * blockSize_;
      count -= whole * blockSize_;
      fill_ = 0;
      std::fill(buffer_.begin(), buffer_.end(), 0);
      if (count == 0) break;
    }
    size_t n = std::min<size_t>(count, blockSize_ - fill_);
    std::memcpy(buffer_.data() + fill_, p, n);
    fill_ += static_cast<uint32_t>(n);
    p += n;
    count -= n;
  }
  return true;
}

bool CBlockStream::Flush() {
  if (fill_ == 0) return true;
  if (!PackBlocks({buffer_.data()})) return false;
  fill_ = 0;
  std::fill(buffer_.begin(), buffer_.end(), 0);
  return true;
}

bool CBlockStream::PackBlocks(const std::vector<const uint8_t*>& blocks) {
  // Every filter is tried on every block and the smallest result is kept as it is (no second
  // compression). The trials are independent, so a batch of at least kParallelBlockSize bytes
  // shares them out among a few threads; the blocks are still written in their order.
  const size_t trials = blocks.size() * 4;
  std::vector<std::vector<uint8_t>> results(trials);
  std::unique_ptr<bool[]> ok(new bool[trials]());
  std::atomic<size_t> next{0};
  auto work = [&]() {
    for (size_t t = next++; t < trials; t = next++) {
      ok[t] = TryFilter(static_cast<int>(t % 4), blocks[t / 4], blockSize_, results[t]);
    }
  };
  if (static_cast<uint64_t>(blocks.size()) * blockSize_ >= kParallelBlockSize) {
    std::vector<std::thread> others;
    for (size_t i = 1; i < std::min<size_t>(kThreads, trials); ++i) others.emplace_back(work);
    work();
    for (std::thread& t : others) t.join();
  } else {
    work();
  }
  for (size_t b = 0; b < blocks.size(); ++b) {
    // Strictly smaller wins, so on a tie the earlier filter (no filter first) stays.
    int best = -1;
    for (int filter = 0; filter <= 3; ++filter) {
      const size_t t = b * 4 + static_cast<size_t>(filter);
      if (!ok[t]) return false;
      if (best < 0 || results[t].size() < results[b * 4 + static_cast<size_t>(best)].size()) best = filter;
    }
    const std::vector<uint8_t>& packed = results[b * 4 + static_cast<size_t>(best)];
    if (file_ != nullptr) {
      descriptors_.push_back({DescriptorCodeForFilter(best), file_->Tell()});
      if (file_->Write(packed.data(), static_cast<uint32_t>(packed.size())) != packed.size()) return false;
    }
    compressedTotal_ += static_cast<uint32_t>(packed.size());
    ++blockCount_;
  }
  return true;
}

void CBlockStream::Reset() {
  descriptors_.clear();
  cursor_ = 0;
  fill_ = 0;
  compressedTotal_ = 0;
  blockCount_ = 0;
  std::fill(buffer_.begin(), buffer_.end(), 0);
}

bool CBlockStream::NextDescriptor(uint8_t& code, CInt64Value& position) {
  if (cursor_ >= descriptors_.size()) return false;
  code = descriptors_[cursor_].code;
  position = descriptors_[cursor_].position;
  ++cursor_;
  return true;
}

}  // namespace cv::bookc
