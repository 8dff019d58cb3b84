// Tests of the RAPI frames: every length is checked against what is there before it is used.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/rapi/RapiProtocol.h"
#include "platform/rapi/TextCodec.h"

namespace rapi = cv::rapi;

namespace {

TEST(RapiFrames, ItemsRoundTrip) {
  rapi::FrameWriter w;
  w.U32(0xA1B2C3D4).Bytes("ab\0c", 4).Text(u"\\Windows\\\u00C4.dll").U32(7);
  rapi::FrameReader r(w.Body());
  uint32_t a = 0, b = 0;
  std::string bytes;
  std::u16string text;
  ASSERT_TRUE(r.U32(a) && r.Bytes(bytes) && r.Text(text) && r.U32(b));
  EXPECT_EQ(0xA1B2C3D4u, a);
  EXPECT_EQ(std::string("ab\0c", 4), bytes);
  EXPECT_EQ(u"\\Windows\\\u00C4.dll", text);
  EXPECT_EQ(7u, b);
  EXPECT_EQ(0u, r.Left());
}

TEST(RapiFrames, ShortAndLyingBodiesAreRefused) {
  struct Case {
    const char* what;
    std::string body;
    bool text;
  };
  const Case cases[] = {
      {"three bytes for a u32", std::string("\x01\x02\x03", 3), false},
      {"length beyond the body", std::string("\x05\0\0\0abcd", 8), false},
      {"length of 4 GB", std::string("\xFF\xFF\xFF\xFF" "abcd", 8), false},
      {"odd text", std::string("\x03\0\0\0abc", 7), true},
  };
  for (const Case& c : cases) {
    rapi::FrameReader r(c.body);
    std::string bytes;
    std::u16string text;
    uint32_t v = 0;
    bool ok = c.body.size() < 4 ? r.U32(v) : (c.text ? r.Text(text) : r.Bytes(bytes));
    EXPECT_FALSE(ok) << c.what;
  }
  const std::string five("\x05\0\0\0abcde", 9);
  rapi::FrameReader limited(five);
  std::string bytes;
  EXPECT_FALSE(limited.Bytes(bytes, 4));
}

TEST(RapiFrames, FrameLengthsAreCheckedBeforeTheBodyIsRead) {
  int fds[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  std::string body;
  ASSERT_TRUE(rapi::SendFrame(fds[0], "hello"));
  ASSERT_TRUE(rapi::RecvFrame(fds[1], body, 1000));
  EXPECT_EQ("hello", body);
  for (const char* length : {"\x00\x00\x00\x00", "\x03\x00\x00\x00", "\xFF\xFF\xFF\xFF", "\x09\x00\x00\x00"}) {
    ASSERT_TRUE(rapi::SendAll(fds[0], length, 4));
    ASSERT_TRUE(rapi::SendAll(fds[0], "12345678", 8));
    EXPECT_FALSE(rapi::RecvFrame(fds[1], body, 1000, 8)) << int(uint8_t(length[0]));
    // The refused frame's bytes stay unread; drain them for the next case.
    char drain[8];
    ASSERT_TRUE(rapi::RecvExact(fds[1], drain, 8, 1000));
  }
  // A frame that never completes is given up after the time-out.
  ASSERT_TRUE(rapi::SendAll(fds[0], "\x08\x00\x00\x00" "1234", 8));
  EXPECT_FALSE(rapi::RecvFrame(fds[1], body, 50));
  ::close(fds[0]);
  ::close(fds[1]);
}

// A peer that stops reading or writing holds no one forever: sends give up when no byte is taken
// for the time-out (a slow reader is waited for), and an abort flag ends any wait at once.
TEST(RapiSockets, WaitsOnAStalledPeerEndByTheirLimitOrTheAbortFlag) {
  using Clock = std::chrono::steady_clock;
  int fds[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  const std::string big(8 << 20, 'x');  // far more than the socket holds

  auto started = Clock::now();
  EXPECT_FALSE(rapi::SendAll(fds[0], big.data(), big.size(), 200));
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(3));

  std::atomic<bool> abort{false};
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    abort = true;
  });
  started = Clock::now();
  char byte;
  EXPECT_FALSE(rapi::RecvExact(fds[0], &byte, 1, 60000, &abort));  // the other end never writes
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
  later.join();
  started = Clock::now();
  EXPECT_FALSE(rapi::SendAll(fds[0], big.data(), big.size(), 60000, &abort));
  std::string body;
  EXPECT_FALSE(rapi::RecvFrame(fds[0], body, -1, rapi::kMaxFrame, &abort));
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(1));
  ::close(fds[0]);
  ::close(fds[1]);

  // A reader that takes the bytes slowly, in pieces, gets them all under a short limit.
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  std::string got;
  std::thread reader([&] {
    char piece[256 * 1024];
    while (got.size() < big.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const ssize_t n = ::recv(fds[1], piece, sizeof piece, 0);
      if (n <= 0) break;
      got.append(piece, size_t(n));
    }
  });
  EXPECT_TRUE(rapi::SendAll(fds[0], big.data(), big.size(), 500));
  reader.join();
  EXPECT_EQ(got.size(), big.size());
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(RapiText, CodePageAndUtf16Conversions) {
  EXPECT_EQ(u"\u20AC caf\u00E9 \u2019", rapi::CodePageToUtf16("\x80 caf\xE9 \x92"));
  EXPECT_EQ("\x80 caf\xE9 \x92 ?", rapi::Utf16ToCodePage(u"\u20AC caf\u00E9 \u2019 \u4E2D"));
  EXPECT_EQ("\xF0\x9F\x98\x80 \xC3\xA4", rapi::Utf16ToUtf8(rapi::Utf8ToUtf16("\xF0\x9F\x98\x80 \xC3\xA4")));
  EXPECT_EQ(u"\uFFFDx", rapi::Utf8ToUtf16("\xC3x"));
  EXPECT_EQ(std::string("A\0", 2), rapi::Utf16Bytes(u"A"));
}

// The desktop's texts are told apart by being well-formed UTF-8; the check must hold whole and in
// pieces cut anywhere.
TEST(RapiText, Utf8IsToldFromTheCodePageWholeAndInPieces) {
  struct Case {
    std::string text;
    bool utf8;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xC3\xA9 \xC3\x9F \xC5\x82 \xD0\xB6 \xE2\x80\x9C\xE2\x80\x9D \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", true},
      {"caf\xE9", false},                 // Windows-1252
      {"\xC3", false},                    // cut short
      {"\xC3x", false},                   // missing continuation
      {"\x80", false},                    // stray continuation
      {"\xC0\xAF", false},                // over-long '/'
      {"\xE0\x80\xAF", false},            // over-long, three bytes
      {"\xED\xA0\x80", false},            // a surrogate
      {"\xF4\x90\x80\x80", false},        // beyond U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},    // five bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.utf8, rapi::IsUtf8(c.text)) << c.text;
    for (size_t cut = 0; cut <= c.text.size(); ++cut)
      for (size_t second = cut; second <= c.text.size(); ++second) {
        rapi::Utf8Checker checker;
        checker.Feed(std::string_view(c.text).substr(0, cut));
        checker.Feed(std::string_view(c.text).substr(cut, second - cut));
        checker.Feed(std::string_view(c.text).substr(second));
        EXPECT_EQ(c.utf8, checker.Finish()) << c.text << " cut at " << cut << " and " << second;
      }
  }
  EXPECT_EQ(u"caf\u00E9", rapi::DesktopTextToUtf16("caf\xC3\xA9"));
  EXPECT_EQ(u"caf\u00C3\u00A9\u20AC", rapi::DesktopTextToUtf16("caf\xC3\xA9\x80"));
  EXPECT_EQ("\xE2\x80\x9Cq\xE2\x80\x9D", rapi::DesktopTextToUtf8("\x93q\x94"));
}

}  // namespace
