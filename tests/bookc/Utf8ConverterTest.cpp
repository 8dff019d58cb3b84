// Tests of the UTF-16/UTF-8 conversions, the converter's owned results and COwnedString.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bookc/Utf8Converter.h"

namespace cv::bookc {
namespace {

std::string Hex(const std::string& bytes) {
  std::string out;
  char buf[4];
  for (unsigned char b : bytes) {
    std::snprintf(buf, sizeof buf, "%02X ", b);
    out += buf;
  }
  if (!out.empty()) out.pop_back();
  return out;
}

TEST(CUtf8Converter, ToUtf8Table) {
  struct Case {
    std::u16string in;
    std::string hex;
  };
  const std::vector<Case> cases = {
      {u"\u00E9", "C3 A9"},
      {u"A", "41"},
      {u"\u20AC", "E2 82 AC"},
      {u"\U0001F600", "F0 9F 98 80"},
      {std::u16string{char16_t(0xD800), u'a'}, "ED A0 80 61"},  // lone high surrogate, leniently
      {std::u16string{char16_t(0xDC00)}, "ED B0 80"},           // lone low surrogate
  };
  CUtf8Converter conv;
  for (const Case& c : cases) {
    const char* out = conv.ToUtf8(c.in.c_str());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(Hex(out), c.hex);
  }
  EXPECT_EQ(conv.ToUtf8(nullptr), nullptr);
  auto copy = conv.ToUtf8Copy(u"\u00E9x");
  conv.ToUtf8(u"other");
  EXPECT_EQ(std::string(copy.get()), "\xC3\xA9x");  // the copy outlives the next conversion
}

TEST(CUtf8Converter, ToUtf16Table) {
  struct Case {
    std::string in;
    bool ok;
    std::u16string out;
  };
  const std::vector<Case> cases = {
      {"\xC3\xA9", true, u"\u00E9"},
      {"\xC3", false, u""},                  // cut off before the NUL: illegal sequence
      {"\xED\xA0\x80", true, u"\uFFFD"},     // an encoded surrogate becomes U+FFFD
      {"\xF4\x90\x80\x80", false, u""},      // above U+10FFFF is illegal at F4 90
      {"\xC0\x80", false, u""},              // overlong lead
      {"\xE0\x80\x80", false, u""},          // overlong three-byte form
      {"\xF0\x9F\x98\x80", true, u"\U0001F600"},
      {"\x80", false, u""},
      {"", true, u""},
  };
  CUtf8Converter conv;
  for (const Case& c : cases) {
    const char16_t* out = conv.ToUtf16(c.in.c_str());
    if (!c.ok) {
      EXPECT_EQ(out, nullptr) << Hex(c.in);
    } else {
      ASSERT_NE(out, nullptr) << Hex(c.in);
      EXPECT_EQ(std::u16string(out), c.out) << Hex(c.in);
    }
  }
}

TEST(ConvertRoutines, StrictLenientAndTargetRoom) {
  // A lone high surrogate: strict stops with the source at it; lenient encodes it.
  const std::u16string lone{u'a', char16_t(0xD801), u'b'};
  uint8_t out[16];
  const char16_t* src = lone.data();
  uint8_t* dst = out;
  EXPECT_EQ(ConvertUtf16ToUtf8(src, lone.data() + lone.size(), dst, out + sizeof out, kStrictConversion),
            kSourceIllegal);
  EXPECT_EQ(src, lone.data() + 1);
  EXPECT_EQ(dst, out + 1);

  // A high surrogate as the very last unit: the source is exhausted, in either mode.
  const std::u16string tail{u'a', char16_t(0xD801)};
  src = tail.data();
  dst = out;
  EXPECT_EQ(ConvertUtf16ToUtf8(src, tail.data() + tail.size(), dst, out + sizeof out, kLenientConversion),
            kSourceExhausted);

  // No room for a three-byte character: the source stays at its start.
  const std::u16string euro = u"a\u20AC";
  src = euro.data();
  dst = out;
  EXPECT_EQ(ConvertUtf16ToUtf8(src, euro.data() + 2, dst, out + 3, kStrictConversion), kTargetExhausted);
  EXPECT_EQ(src, euro.data() + 1);

  // UTF-8 to UTF-16: a pair needs two units of room.
  const uint8_t emoji[] = {0xF0, 0x9F, 0x98, 0x80};
  char16_t wide[2];
  const uint8_t* s8 = emoji;
  char16_t* d16 = wide;
  EXPECT_EQ(ConvertUtf8ToUtf16(s8, emoji + 4, d16, wide + 1, kStrictConversion), kTargetExhausted);
  EXPECT_EQ(s8, emoji);
  // A sequence cut by the source end.
  EXPECT_EQ(ConvertUtf8ToUtf16(s8, emoji + 3, d16, wide + 2, kStrictConversion), kSourceExhausted);
  // An encoded surrogate is illegal when strict.
  const uint8_t sur[] = {0xED, 0xA0, 0x80};
  s8 = sur;
  d16 = wide;
  EXPECT_EQ(ConvertUtf8ToUtf16(s8, sur + 3, d16, wide + 2, kStrictConversion), kSourceIllegal);
  EXPECT_EQ(s8, sur);
}

TEST(IsLegalUtf8, Table) {
  struct Case {
    std::vector<uint8_t> bytes;
    bool legal;
  };
  const std::vector<Case> cases = {
      {{0x41}, true},       {{0x80}, false},          {{0xC1, 0x80}, false},       {{0xC2, 0x80}, true},
      {{0xE0, 0x9F, 0x80}, false}, {{0xE0, 0xA0, 0x80}, true}, {{0xED, 0xA0, 0x80}, true},
      {{0xF0, 0x8F, 0x80, 0x80}, false}, {{0xF4, 0x90, 0x80, 0x80}, false}, {{0xF5, 0x80, 0x80, 0x80}, false},
      {{0xE2, 0x82, 0x41}, false}, {{0xC3, 0xC0}, false}, {{0xF8, 0x88, 0x80, 0x80, 0x80}, false}, {{}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsLegalUtf8(c.bytes.data(), c.bytes.size()), c.legal) << ::testing::PrintToString(c.bytes);
  }
}

TEST(COwnedString, CompareAndOrder) {
  COwnedString none, empty, apple, APPLE, banana, bracket;
  empty.AssignWide(u"");
  apple.AssignWide(u"apple");
  APPLE.AssignWide(u"APPLE");
  banana.AssignWide(u"Banana");
  bracket.AssignWide(u"[x");  // '[' lies between 'Z' and 'a': only A-Z fold
  EXPECT_EQ(empty.Wide(), nullptr);
  EXPECT_EQ(none.CompareWide(empty), 0);
  EXPECT_LT(none.CompareWide(apple), 0);
  EXPECT_GT(apple.CompareWide(none), 0);
  EXPECT_EQ(apple.CompareWide(APPLE), 0);
  EXPECT_LT(apple.CompareWide(banana), 0);
  EXPECT_LT(bracket.CompareWide(apple), 0);

  COwnedString a, b, high;
  a.AssignNarrow("a");
  b.AssignNarrow("B");
  high.AssignNarrow("\xE9");
  EXPECT_TRUE(b.LessNarrow(a));   // bytes, no folding
  EXPECT_TRUE(a.LessNarrow(high));  // unsigned bytes
  EXPECT_TRUE(none.LessNarrow(a));
  EXPECT_TRUE(a.NotLessNarrow(none));
}

}  // namespace
}  // namespace cv::bookc
