// MD5 as RFC 1321 defines it: little-endian words, four rounds of sixteen steps.
#include "engine/Md5Digest.h"

#include <cstring>

namespace cv::engine {

namespace {

// Expects n between 1 and 31, because n = 0 would shift a 32-bit value by 32, which is undefined;
// the shift table stays within 4 to 23.
constexpr uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Per-step shift amounts, row by round.
constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// The sine table: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// Stores each word lowest byte first by shifting, so the result does not depend on the machine's
// byte order: 0x67452301 becomes 01 23 45 67. out must hold 4 * words bytes.
void EncodeWords(unsigned char* out, const uint32_t* in, size_t words) {
  for (size_t i = 0; i < words; ++i) {
    out[4 * i] = static_cast<unsigned char>(in[i]);
    out[4 * i + 1] = static_cast<unsigned char>(in[i] >> 8);
    out[4 * i + 2] = static_cast<unsigned char>(in[i] >> 16);
    out[4 * i + 3] = static_cast<unsigned char>(in[i] >> 24);
  }
}

}  // namespace

// Must run again before a context is reused, since Final leaves the state zeroed. An earlier
// digest_ is kept until the next Final.
void CMd5Digest::Init() {
  state_[0] = 0x67452301;
  state_[1] = 0xefcdab89;
  state_[2] = 0x98badcfe;
  state_[3] = 0x10325476;
  count_[0] = count_[1] = 0;
  std::memset(buffer_, 0, sizeof buffer_);
}

void CMd5Digest::Transform(const unsigned char block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Each byte is widened to uint32_t before shifting; as a promoted int, a byte of 0x80 or more
    // shifted by 24 would reach the sign bit.
    x[i] = uint32_t(block[4 * i]) | (uint32_t(block[4 * i + 1]) << 8) | (uint32_t(block[4 * i + 2]) << 16) |
           (uint32_t(block[4 * i + 3]) << 24);
  }
  uint32_t a = state_[0], b = state_[1], c = state_[2], d = state_[3];
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    switch (round) {
      // k picks the message word, and each round visits all sixteen in its own order: step 17 is
      // in round 1 and takes word (85 + 1) % 16 = 6.
      case 0: f = (b & c) | (~b & d); k = i; break;
      case 1: f = (b & d) | (c & ~d); k = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; k = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); k = (7 * i) % 16; break;
    }
    const uint32_t next = b + Rotl(a + f + kSine[i] + x[k], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state_[0] += a;
  state_[1] += b;
  state_[2] += c;
  state_[3] += d;
}

void CMd5Digest::Update(const unsigned char* data, size_t length) {
  // The count is in bits, so shifting by 3 gives bytes, and the low six bits of that are the fill
  // level of buffer_.
  size_t index = (count_[0] >> 3) & 0x3f;
  const uint64_t bits = (uint64_t(count_[1]) << 32 | count_[0]) + (uint64_t(length) << 3);
  count_[0] = static_cast<uint32_t>(bits);
  count_[1] = static_cast<uint32_t>(bits >> 32);

  size_t i = 0;
  const size_t room = 64 - index;
  if (length >= room) {
    std::memcpy(buffer_ + index, data, room);
    Transform(buffer_);
    // Whole blocks are hashed straight from data. With index 10 and length 200, room is 54, blocks
    // start at 54 and 118, and the last 18 bytes go to buffer_.
    for (i = room; i + 63 < length; i += 64) Transform(data + i);
    index = 0;
  }
  // Skipping an empty remainder also keeps a null data pointer with length 0 away from memcpy.
  if (length > i) std::memcpy(buffer_ + index, data + i, length - i);
}

void CMd5Digest::Final() {
  unsigned char bits[8];
  // The length must be taken before padding, because the Update calls below advance count_ too.
  EncodeWords(bits, count_, 2);
  static const unsigned char kPadding[64] = {0x80};
  const size_t index = (count_[0] >> 3) & 0x3f;
  // Padding ends at byte 56 of a block, leaving 8 for the length: index 55 adds 1 byte, index 56
  // adds 64.
  const size_t padLength = index < 56 ? 56 - index : 120 - index;
  Update(kPadding, padLength);
  Update(bits, 8);
  EncodeWords(digest_.data(), state_, 4);
  std::memset(state_, 0, sizeof state_);
  std::memset(count_, 0, sizeof count_);
  std::memset(buffer_, 0, sizeof buffer_);
}

std::string Md5DigestToHex(const unsigned char digest[16]) {
  static const char kHex[] = "0123456789abcdef";
  std::string hex(32, '0');
  for (int i = 0; i < 16; ++i) {
    hex[2 * i] = kHex[digest[i] >> 4];
    hex[2 * i + 1] = kHex[digest[i] & 0x0f];
  }
  return hex;
}

std::string Md5HexOfString(std::string_view text) {
  CMd5Digest md5;
  md5.Update(text);
  md5.Final();
  return Md5DigestToHex(md5.Digest().data());
}

// A null pointer hashes as empty text; otherwise the text ends at its first zero byte.
std::string Md5HexOfText(const char* text) { return Md5HexOfString(text ? std::string_view(text) : std::string_view()); }

}  // namespace cv::engine
