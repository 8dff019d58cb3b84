// Loading .bmp files for the news-source icons and turning them into pixels.
#include "handheld/reader/DibSection.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <memory>

namespace cv::reader {

namespace {

// Reads an uncompressed bitmap into memory and expands it on request to one 32-bit word per pixel.
// LoadFile empties the object, checks and reads into local variables, and fills the members only
// once nothing can fail any more. ToArgb32 works from those members alone and steps through the
// rows with the same RowLength that sized the read. An object with nothing loaded yields an empty
// vector.
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
// A handheld icon is 16 by 16; a picture beyond this is not an icon and is refused before any
// allocation of its size.
constexpr int64_t kMaxDimension = 4096;

struct FileCloser {
  void operator()(FILE* f) const { std::fclose(f); }
};

uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// Scales a masked field to 8 bits.
uint32_t Field(uint32_t value, uint32_t mask) {
  // A zero mask has 32 trailing zeros, so going on would shift by the full word width and divide
  // by zero.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const uint32_t max = mask >> shift;
  // Spreads the field over 0 to 255: with mask 0x7C00 the shift is 10 and max is 31, so a field of
  // 16 gives 16 * 255 / 31 = 131.
  return ((value & mask) >> shift) * 255 / max;
}

}  // namespace

size_t CDibSection::ColourTableSize(int bitsPerPixel, uint32_t coloursUsed) {
  size_t n = 0;
  switch (bitsPerPixel) {
    case 1: n = 2; break;
    case 2: n = 4; break;
    case 4: n = 16; break;
    case 8: n = 256; break;
    case 16:
    case 32: n = 3; break;
    default: n = 0; break;
  }
  // A count of 0 asks for the full table, and a larger one is ignored: at 8 bits, 20 gives 20
  // entries and 300 still gives 256. 24-bit files have none.
  if (coloursUsed != 0 && coloursUsed < n) n = coloursUsed;
  return n;
}

size_t CDibSection::RowLength(int width, int bitsPerPixel) {
  // Rounds the row up to whole 32-bit words: 3 pixels of 24 bits are 72 bits, which become 96 bits
  // or 12 bytes.
  return ((size_t(width) * size_t(bitsPerPixel) + 31) & ~size_t(31)) / 8;
}

void CDibSection::Clear() {
  width_ = height_ = bits_ = 0;
  topDown_ = false;
  compression_ = 0;
  colours_.clear();
  pixels_.clear();
}

bool CDibSection::LoadFile(const std::filesystem::path& path) {
  Clear();
  std::unique_ptr<FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return false;
  uint8_t head[14], info[40];
  if (std::fread(head, 1, sizeof head, file.get()) != sizeof head || U16(head) != 0x4D42) return false;
  if (std::fread(info, 1, sizeof info, file.get()) != sizeof info || U32(info) != 40) return false;
  const int32_t width = int32_t(U32(info + 4));
  const int32_t height = int32_t(U32(info + 8));
  const int bits = U16(info + 14);
  const uint32_t compression = U32(info + 16);
  const uint32_t used = U32(info + 32);
  // The height is widened before it is negated, because the lowest 32-bit value has no positive
  // counterpart; past this test, -height cannot overflow.
  if (width <= 0 || height == 0 || width > kMaxDimension || height > kMaxDimension || -int64_t(height) > kMaxDimension)
    return false;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  if (compression != kBiRgb && !(compression == kBiBitfields && (bits == 16 || bits == 32))) return false;

  const size_t entries = ColourTableSize(bits, used);
  std::vector<uint32_t> colours(entries);
  for (size_t i = 0; i < entries; ++i) {
    uint8_t quad[4];
    if (std::fread(quad, 1, 4, file.get()) != 4) return false;
    // Masks keep all 32 bits; a palette entry loses its reserved top byte.
    colours[i] = U32(quad) & (bits >= 16 ? 0xFFFFFFFFu : 0x00FFFFFFu);
  }
  const uint32_t fileSize = U32(head + 2);
  const uint32_t offset = U32(head + 10);
  const int rows = height < 0 ? -height : height;
  size_t size = RowLength(width, bits) * size_t(rows);
  // The size field bounds the read, so a file that says it is shorter than its rows is read
  // only that far; a size field below the offset leaves nothing to read.
  const size_t declared = fileSize > offset ? size_t(fileSize - offset) : 0;
  if (declared < size) size = declared;
  std::vector<uint8_t> pixels(size);
  if (std::fseek(file.get(), long(offset), SEEK_SET) != 0) return false;
  if (size && std::fread(pixels.data(), 1, size, file.get()) != size) return false;

  width_ = width;
  height_ = rows;
  bits_ = bits;
  topDown_ = height < 0;
  compression_ = compression;
  colours_ = std::move(colours);
  pixels_ = std::move(pixels);
  return true;
}

std::vector<uint32_t> CDibSection::ToArgb32() const {
  std::vector<uint32_t> out(size_t(width_) * size_t(height_), 0);
  if (Empty()) return out;
  const size_t stride = RowLength(width_, bits_);
  uint32_t rmask = 0x7C00, gmask = 0x03E0, bmask = 0x001F;
  if (bits_ == 32) rmask = 0xFF0000, gmask = 0x00FF00, bmask = 0x0000FF;
  if (compression_ == kBiBitfields && colours_.size() == 3) rmask = colours_[0], gmask = colours_[1], bmask = colours_[2];
  for (int row = 0; row < height_; ++row) {
    const size_t start = stride * size_t(row);
    // Stops at the first incomplete row; what is left in out stays 0. In a bottom-up file these
    // are the topmost rows.
    if (start + stride > pixels_.size()) break;
    const uint8_t* src = pixels_.data() + start;
    const int y = topDown_ ? row : height_ - 1 - row;
    uint32_t* dst = out.data() + size_t(y) * size_t(width_);
    for (int x = 0; x < width_; ++x) {
      uint32_t rgb = 0;
      if (bits_ <= 8) {
        const int perByte = 8 / bits_;
        const uint8_t byte = src[x / perByte];
        // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x = 1 by
        // 0.
        const int shift = 8 - bits_ * (x % perByte + 1);
        const uint32_t index = (byte >> shift) & ((1u << bits_) - 1);
        rgb = index < colours_.size() ? colours_[index] : 0;
      } else if (bits_ == 24) {
        const uint8_t* p = src + 3 * x;
        rgb = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
      } else {
        const uint32_t v = bits_ == 16 ? U16(src + 2 * x) : U32(src + 4 * x);
        rgb = Field(v, rmask) << 16 | Field(v, gmask) << 8 | Field(v, bmask);
      }
      // Full alpha makes the premultiplied colour equal to the plain one.
      dst[x] = 0xFF000000u | (rgb & 0x00FFFFFFu);
    }
  }
  return out;
}

}  // namespace cv::reader
