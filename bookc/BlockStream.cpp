// CBlockStream: filter choice, zlib compression and the descriptor list.
#include "bookc/BlockStream.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <thread>

namespace cv::bookc {

namespace {

constexpr int kWindowBits = 14;
constexpr int kMemLevel = 8;

int WidthOfFilter(int filter) { return filter == 1 ? 2 : (filter == 2 ? 4 : 8); }

// output[j * n + i] = input[i * w + j]; for w = 2 the planes run odd bytes first.
bool Planes(int width, uint8_t* data, size_t length, bool undo) {
  if (length % static_cast<size_t>(width) != 0) return false;
  size_t n = length / static_cast<size_t>(width);
  std::vector<uint8_t> copy(data, data + length);
  for (size_t i = 0; i < n; ++i) {
    for (int j = 0; j < width; ++j) {
      // Two-byte planes put the odd offsets (the low bytes of big-endian values) first.
      int plane = width == 2 ? 1 - j : j;
      size_t flat = i * static_cast<size_t>(width) + static_cast<size_t>(j);
      size_t planar = static_cast<size_t>(plane) * n + i;
      if (undo) {
        data[flat] = copy[planar];
      } else {
        data[planar] = copy[flat];
      }
    }
  }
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
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK) {
    return false;
  }
  // deflateBound is the library's own promise of room, unlike a fixed formula.
  out.resize(deflateBound(&z, static_cast<uLong>(length)));
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(length);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, Z_FINISH);
  size_t produced = out.size() - z.avail_out;
  deflateEnd(&z);
  if (r != Z_STREAM_END) return false;
  out.resize(produced);
  return true;
}

CBlockStream::CBlockStream(uint32_t blockSize, bool wideCharacters, CWin32File* file)
    : blockSize_(blockSize), buffer_(blockSize, 0), file_(file), wide_(wideCharacters) {}

bool CBlockStream::Write(const void* bytes, size_t count) {
  if (bytes == nullptr) return false;
  // A block of no bytes never makes room, however often it is flushed.
  if (blockSize_ == 0 && count > 0) return false;
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    if (fill_ >= blockSize_ && !Flush()) return false;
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
  // Every filter is tried and the smallest result is kept as it is (no second compression).
  // Large blocks are tried side by side: the four trials are independent.
  std::vector<uint8_t> results[4];
  bool ok[4] = {false, false, false, false};
  auto attempt = [this, &results, &ok](int filter) {
    std::vector<uint8_t> trial = buffer_;
    ok[filter] = ApplyBlockFilter(filter, trial.data(), trial.size()) &&
                 CompressBlock(trial.data(), trial.size(), results[filter]);
  };
  if (blockSize_ >= kParallelBlockSize) {
    std::thread others[3];
    for (int filter = 1; filter <= 3; ++filter) others[filter - 1] = std::thread(attempt, filter);
    attempt(0);
    for (std::thread& t : others) t.join();
  } else {
    for (int filter = 0; filter <= 3; ++filter) attempt(filter);
  }
  // Strictly smaller wins, so on a tie the earlier filter (no filter first) stays.
  int best = -1;
  for (int filter = 0; filter <= 3; ++filter) {
    if (!ok[filter]) return false;
    if (best < 0 || results[filter].size() < results[best].size()) best = filter;
  }
  std::vector<uint8_t>& packed = results[best];
  if (file_ != nullptr) {
    descriptors_.push_back({DescriptorCodeForFilter(best), file_->Tell()});
    if (file_->Write(packed.data(), static_cast<uint32_t>(packed.size())) != packed.size()) return false;
  }
  compressedTotal_ += static_cast<uint32_t>(packed.size());
  ++blockCount_;
  fill_ = 0;
  std::fill(buffer_.begin(), buffer_.end(), 0);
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
