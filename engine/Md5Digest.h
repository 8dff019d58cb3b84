// MD5 message digest (RFC 1321) and the lower-case hex form that names article and picture files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cv::engine {

// One digest context. Init, any number of Update calls, Final; the digest is then in Digest().
// Deliberately not a general hashing framework: the engine only needs stable names from URLs.
class CMd5Digest {
 public:
  CMd5Digest() { Init(); }

  void Init();
  void Update(const unsigned char* data, size_t length);
  void Update(std::string_view data) {
    Update(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  }
  // Pads, appends the bit count, stores the digest and clears the working state.
  void Final();
  const std::array<unsigned char, 16>& Digest() const { return digest_; }

 private:
  void Transform(const unsigned char block[64]);

  uint32_t state_[4];
  uint32_t count_[2];  // bits hashed, low word first
  unsigned char buffer_[64];
  std::array<unsigned char, 16> digest_{};
};

// The 16 digest bytes as 32 lower-case hexadecimal digits.
std::string Md5DigestToHex(const unsigned char digest[16]);
// Hex form of the MD5 of the bytes of text (without any terminating zero, without conversion).
std::string Md5HexOfText(const char* text);
std::string Md5HexOfString(std::string_view text);

}  // namespace cv::engine
