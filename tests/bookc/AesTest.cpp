// AES against the example vectors of FIPS-197 (appendix C) for all three key sizes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookc/Aes.h"

namespace cv::bookc {
namespace {

// Checks the encryption of single AES blocks against known vectors, which Hex turns from text into
// bytes, dropping an odd last digit. Each test first expands a key into an AesContext and then
// encrypts with it. The refusals are tested too: a context without a key and a key of the wrong
// length.
std::vector<uint8_t> Hex(const std::string& s) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < s.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(AesTest, Fips197ExampleVectors) {
  const struct {
    const char* key;
    const char* cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  const std::vector<uint8_t> plain = Hex("00112233445566778899aabbccddeeff");
  for (const auto& c : cases) {
    const std::vector<uint8_t> key = Hex(c.key);
    AesContext ctx;
    // The byte count alone selects the key size: 16, 24 or 32.
    ASSERT_TRUE(AesSetEncryptKey(key.data(), key.size(), ctx));
    std::vector<uint8_t> out(16);
    ASSERT_TRUE(AesEncryptBlock(plain.data(), out.data(), ctx));
    EXPECT_EQ(out, Hex(c.cipher)) << c.key;
    // In place gives the same.
    std::vector<uint8_t> inPlace = plain;
    ASSERT_TRUE(AesEncryptBlock(inPlace.data(), inPlace.data(), ctx));
    EXPECT_EQ(inPlace, out);
  }
}

TEST(AesTest, AppendixBExampleAndRefusals) {
  const std::vector<uint8_t> key = Hex("2b7e151628aed2a6abf7158809cf4f3c");
  const std::vector<uint8_t> plain = Hex("3243f6a8885a308d313198a2e0370734");
  AesContext ctx;
  ASSERT_TRUE(AesSetEncryptKey(key.data(), 16, ctx));
  std::vector<uint8_t> out(16);
  ASSERT_TRUE(AesEncryptBlock(plain.data(), out.data(), ctx));
  EXPECT_EQ(out, Hex("3925841d02dc09fbdc118597196a0b32"));
  AesContext none;
  EXPECT_FALSE(AesEncryptBlock(plain.data(), out.data(), none));
  EXPECT_FALSE(AesSetEncryptKey(key.data(), 15, ctx));
  // ctx held a good key until the 15-byte one was refused. The refusal must leave it unusable, or
  // a caller who missed the failure would go on encrypting under the old key.
  EXPECT_FALSE(AesEncryptBlock(plain.data(), out.data(), ctx));
}

}  // namespace
}  // namespace cv::bookc
