// AES block encryption (FIPS-197), encryption direction only: enciphers the book's information block.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cv::bookc {

struct AesContext {
  uint32_t roundKeys[60] = {};
  int rounds = 0;
  bool hasEncryptKey = false;
};

// keyLength 16, 24 or 32 bytes; false (and a context that refuses to encrypt) for any other.
bool AesSetEncryptKey(const uint8_t* key, size_t keyLength, AesContext& context);
// One 16-byte block; input and output may be the same. False without an encryption key.
bool AesEncryptBlock(const uint8_t* input, uint8_t* output, const AesContext& context);

}  // namespace cv::bookc
