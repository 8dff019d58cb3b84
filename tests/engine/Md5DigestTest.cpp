// MD5 against the RFC 1321 test suite, split updates and multi-block inputs.
#include <gtest/gtest.h>

#include <string>

#include "engine/Md5Digest.h"

namespace cv::engine {
namespace {

TEST(Md5Digest, Rfc1321Suite) {
  const struct {
    const char* text;
    const char* hex;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Md5HexOfText(c.text), c.hex) << '"' << c.text << '"';
    EXPECT_EQ(Md5HexOfString(c.text), c.hex) << '"' << c.text << '"';
  }
}

// Feeding the same bytes in uneven pieces must give the one-shot digest, across block borders
// and the 56-byte padding boundary.
TEST(Md5Digest, PiecewiseUpdatesMatchOneShot) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data.push_back(static_cast<char>((i * 131) & 0xff));
  for (size_t length : {55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
    const std::string part = data.substr(0, length);
    const std::string expected = Md5HexOfString(part);
    for (size_t step : {1u, 7u, 63u, 64u}) {
      CMd5Digest md5;
      for (size_t pos = 0; pos < part.size(); pos += step) md5.Update(std::string_view(part).substr(pos, step));
      md5.Final();
      EXPECT_EQ(Md5DigestToHex(md5.Digest().data()), expected) << length << " bytes in steps of " << step;
    }
  }
  // A million 'a' is the classic long vector.
  EXPECT_EQ(Md5HexOfString(std::string(1000000, 'a')), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5Digest, HighBytesAreHashedAsBytes) {
  // The UTF-8 bytes of an accented letter are hashed as they are; a signed-char slip changes this.
  EXPECT_EQ(Md5HexOfString("\xc3\xa9"), "66ddcd97cfdeabb2f6fb8a999b4bc76f");
}

}  // namespace
}  // namespace cv::engine
