// The sync engine against a scripted handheld: connection time-out, the data root, reply checks, block layouts,
// the trace, icons and the article stream command by command.
#include <gtest/gtest.h>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <chrono>
#include <map>
#include <optional>

#include "devxfer/CvSyncEngine.h"
#include "platform/imaging/Imaging.h"
#include "tests/devxfer/FakeHandheld.h"
#include "tests/support/GreyPng.h"
#include "tests/support/TestEnv.h"

namespace dx = cv::devxfer;
using cv::test::FakeHandheld;

namespace {

// Four bytes, lowest first, as the numbers go over the wire: 0x110 becomes 10 01 00 00 in hex.
std::string D(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Ds(std::initializer_list<uint32_t> vs) {
  std::string s;
  for (uint32_t v : vs) s += D(v);
  return s;
}
// Goes through the 8-bit code page, so it suits plain names; the Cyrillic card name below is
// encoded directly instead.
std::string Root(const std::string& root) { return cv::rapi::Utf16Bytes(cv::rapi::CodePageToUtf16(root)); }

// The handheld's side of the article stream over what the desktop wrote: every reply it has
// given, and the log of the commands it understood. Ends (nothing) at the end command.
struct StreamPlay {
  // Both are looked up by article id. A is the first answer to a record, 0 if not listed, and its
  // bit 0 makes the script expect an icon. B is the second answer, 1 if not listed.
  std::map<uint32_t, uint32_t> replyA, replyB;
  int refusePiece = -1;  // the n-th data piece (22 or 25, from 1) is answered 0
  std::vector<std::string> log;

  // Takes the whole stream so far and plays it again from the start, returning the replies due up
  // to that point. When a command is cut short it returns what it has, and a later call with more
  // bytes gets further. That is why the log is cleared and the position and piece count are local:
  // state kept between calls would count commands twice.
  std::optional<std::string> Replies(const std::string& r) {
    log.clear();
    size_t at = 0;
    std::string out;
    auto dw = [&](uint32_t& v) {
      if (at + 4 > r.size()) return false;
      // The casts to uint8_t keep bytes from 0x80 up from being sign-extended and spilling into
      // the higher bits where char is signed.
      v = uint32_t(uint8_t(r[at])) | uint32_t(uint8_t(r[at + 1])) << 8 | uint32_t(uint8_t(r[at + 2])) << 16 |
          uint32_t(uint8_t(r[at + 3])) << 24;
      at += 4;
      return true;
    };
    auto text = [&](std::string& s) {
      uint32_t n = 0;
      // A failure here may leave the position after the length. That does no harm, because the
      // caller then returns and the next replay starts at 0.
      if (!dw(n) || at + n > r.size()) return false;
      s = r.substr(at, n);
      at += n;
      return true;
    };
    uint32_t code = 0;
    if (!dw(code)) return out;
    // The stream has to open with 19; anything else ends the play without a reply.
    if (code != 19) return std::nullopt;
    int pieces = 0;
    while (dw(code)) {
      uint32_t id = 0, v = 0;
      std::string s;
      switch (code) {
        // A record is the id, four numbers, nine length-prefixed texts and one more number. Logged
        // are the title, the icon and logo names and, as the last text, the article's HTML.
        case 17: {
          if (!dw(id)) return out;
          for (int i = 0; i < 4; ++i)
            if (!dw(v)) return out;
          std::vector<std::string> texts(9);
          for (auto& t : texts)
            if (!text(t)) return out;
          if (!dw(v)) return out;
          log.push_back("17:" + std::to_string(id) + ":" + texts[0] + ":" + texts[1] + ":" + texts[2] + ":" + texts[8]);
          uint32_t a = replyA.count(id) ? replyA[id] : 0;
          // This answer has to go out before the icon is awaited. The desktop learns from it
          // whether to send one, so holding it back would leave both sides waiting.
          out += D(a);
          if (a & 1) {
            if (!text(s)) return out;
            log.push_back("icon:" + std::to_string(s.size()));
            out += D(1);
          }
          out += D(replyB.count(id) ? replyB[id] : 1);
          break;
        }
        case 24:
          if (!text(s)) return out;
          log.push_back("24:" + s);
          out += D(1);
          break;
        case 21:
          if (!dw(id) || !dw(v)) return out;
          log.push_back("21:" + std::to_string(id) + ":" + std::to_string(v));
          out += D(1);
          break;
        case 22:
        case 25:
          if (!text(s)) return out;
          log.push_back(std::to_string(code) + ":" + std::to_string(s.size()));
          // Logo and picture pieces share one count over the whole stream. With refusePiece = 3,
          // the logo's piece is 1, the first picture's is 2 and the second picture's first piece
          // gets the 0.
          out += D(++pieces == refusePiece ? 0 : 1);
          break;
        case 20:
          log.push_back("20");
          return std::nullopt;
        // Commands without data or reply, such as 26 after a logo and 23 after a picture, are just
        // logged.
        default:
          log.push_back(std::to_string(code));
      }
    }
    return out;
  }
};

class SyncEngineTest : public ::testing::Test {
 protected:
  SyncEngineTest() : handheld_(dir_.Path() / "hh.sock") {
    std::filesystem::create_directories(Articles() / "aml");
    std::filesystem::create_directories(Articles() / "images");
    std::filesystem::create_directories(Articles() / "logos");
  }
  std::filesystem::path Articles() const { return dir_.Path() / "articles"; }
  // Gives an engine that is not yet connected, for tests that set their own time limit or expect
  // the connection to fail.
  std::unique_ptr<dx::CCvSyncEngine> Engine(std::chrono::milliseconds connect = std::chrono::milliseconds(3000)) {
    dx::SyncEngineOptions o;
    o.socketPath = (dir_.Path() / "hh.sock").string();
    o.connectTimeout = connect;
    // Generous: the fake handheld reads its stream a byte at a time, slowly under a sanitizer.
    o.callTimeout = std::chrono::milliseconds(30000);
    auto e = std::make_unique<dx::CCvSyncEngine>(o);
    e->SetArticlesFolder(Articles());
    return e;
  }
  std::unique_ptr<dx::CCvSyncEngine> Connected() {
    auto e = Engine();
    BOOL connected = FALSE;
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value.
    // After a failure the test goes on with an unconnected engine.
    EXPECT_TRUE(e->InitiateSession(&connected));
    return e;
  }
  // The data is PNG whatever the file is called, so src.ico below holds a PNG.
  void Picture(const std::filesystem::path& path, int w, int h) {
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    gdk_pixbuf_fill(p, 0x336699FFu);
    ASSERT_TRUE(gdk_pixbuf_save(p, path.c_str(), "png", nullptr, nullptr));
    g_object_unref(p);
  }

  // Declared before the handheld because the socket lies in this folder: it must exist first and
  // be removed last.
  cv::test::TempDir dir_;
  FakeHandheld handheld_;
};

TEST_F(SyncEngineTest, AHandheldThatDoesNotAnswerFailsTheConnectionWithinItsLimit) {
  handheld_.Silent(true);
  auto e = Engine(std::chrono::milliseconds(300));
  // Starts as TRUE so that the check below proves the call resets it.
  BOOL connected = TRUE;
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(e->InitiateSession(&connected));
  // Ten times the 300 ms limit, to leave room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
  EXPECT_FALSE(connected);
  EXPECT_EQ(dx::kErrorGeneric, e->GetLastError());
  EXPECT_EQ(
      "Connecting with PPC... Cancel event = 0\n"
      "CancelEvent created.",
      e->GetTrace().substr(0, 60));
  // 258 is the Windows wait result for a time-out. The lines are searched for separately, so their
  // order is not checked.
  for (const char* line : {">> CCvSyncEngine::InitRapi\n", "WaitForMultipleObjects returned 258\n",
                           "Either event signaled by user or a time-out occurred. dwObj=258\n",
                           "InitRapi returned hr = 80004005\nFailed.\nExitting from ConnectWithPPC.\n",
                           "Exiting from InitiateSession with 54f\n"})
    EXPECT_NE(std::string::npos, e->GetTrace().find(line)) << line << e->GetTrace();
}

TEST_F(SyncEngineTest, TheDataRootFollowsOnCard) {
  {
    auto e = Connected();
    EXPECT_EQ("CvData", e->GetDataRoot());
    EXPECT_EQ(0u, handheld_.Registry()["OnCard"]);
  }
  // The card asked for and present.
  std::string card(540, '\0');
  // The card entry is 540 bytes: a number at the front and the name in UTF-16 from byte 20, which
  // leaves room for 260 units. The setting and the card list are scripted before connecting,
  // because the root is settled while the session starts.
  card.replace(0, 4, D(0x110));
  std::string name = Root("Storage Card");
  card.replace(20, name.size(), name);
  handheld_.SetRegistry("OnCard", 1);
  handheld_.Reply("GetFlashCardList", card);
  {
    auto e = Connected();
    EXPECT_EQ("Storage Card\\CvData", e->GetDataRoot());
    EXPECT_TRUE(e->IsDataOnCard());
  }
  // A name outside the 8-bit code page is kept as the handheld gives it.
  card.replace(20, name.size(), std::string(name.size(), '\0'));
  const std::string cyrillic = cv::rapi::Utf16Bytes(u"\u041A\u0430\u0440\u0442\u0430");
  card.replace(20, cyrillic.size(), cyrillic);
  handheld_.Reply("GetFlashCardList", card);
  {
    auto e = Connected();
    // The root comes back as UTF-8: the first letter, U+041A, is the bytes D0 9A.
    EXPECT_EQ("\xD0\x9A\xD0\xB0\xD1\x80\xD1\x82\xD0\xB0\\CvData", e->GetDataRoot());
  }
  // Asked for but missing: connected, no root, failure.
  handheld_.Reply("GetFlashCardList", "");
  auto e = Engine();
  BOOL connected = FALSE;
  // The result and the flag tell different things: the handheld was reached, so the flag is TRUE,
  // but without a card there is no place for the data and the call fails.
  EXPECT_FALSE(e->InitiateSession(&connected));
  EXPECT_TRUE(connected);
  EXPECT_EQ("", e->GetDataRoot());
  EXPECT_EQ(dx::kErrorBadReply, e->GetLastError());
}

TEST_F(SyncEngineTest, RepliesOfTheWrongSizeNeverReachTheCaller) {
  auto e = Connected();
  uint32_t protocol = 0, minor = 0, build = 0;
  handheld_.Reply("GetVersionInfo", Ds({0x0017010D, 0}));
  EXPECT_FALSE(e->GetVersion(&protocol, &minor, &build));
  EXPECT_EQ(dx::kErrorGeneric, e->GetLastError());
  // The right size is four bytes. From 0x0017010D the lowest byte 0x0D gives protocol 13, the next
  // gives minor 1 and the upper half 0x17 gives build 23.
  handheld_.Reply("GetVersionInfo", D(0x0017010D));
  ASSERT_TRUE(e->GetVersion(&protocol, &minor, &build));
  EXPECT_EQ(13u, protocol);
  EXPECT_EQ(1u, minor);
  EXPECT_EQ(23u, build);

  // Two articles need 1 + 3 * 2 + 1 = 8 numbers (count, three lists, one bitmap word), and "count
  // claims more" brings 7. Whatever the fault, the caller's list must stay empty.
  struct Case {
    const char* what;
    std::string reply;
    DWORD code;
  } cases[] = {
      {"missing export", "", dx::kErrorRapi},
      {"empty", "", dx::kErrorBadReply},
      {"six bytes", std::string("\1\0\0\0\5\0", 6), dx::kErrorBadReply},
      {"count claims more", Ds({2, 10, 11, 0, 0, 0, 0}), dx::kErrorGeneric},
      // 3n wraps to 2 in 32 bits; in 64 it asks for far more than came.
      {"count overflows", Ds({0x55555556u, 1, 2, 3, 4, 5, 6, 7, 8}), dx::kErrorGeneric},
  };
  bool first = true;
  for (const Case& c : cases) {
    // The first case leaves the function without a scripted reply, which is a failed call and has
    // another error code than a reply that arrives empty.
    if (!first) handheld_.Reply("GetIDList", c.reply);
    first = false;
    std::vector<dx::DeviceReadEntry> entries;
    EXPECT_FALSE(e->GetIDList(entries)) << c.what;
    EXPECT_EQ(c.code, e->GetLastError()) << c.what;
    EXPECT_TRUE(entries.empty()) << c.what;
  }
  EXPECT_EQ(Root("CvData"), handheld_.Input("GetIDList"));

  // 33 articles: ids, times, zeros, two bitmap words; article 0 and 32 read.
  std::string reply = D(33);
  for (uint32_t i = 0; i < 33; ++i) reply += D(100 + i);
  for (uint32_t i = 0; i < 33; ++i) reply += D(5000 + i);
  for (uint32_t i = 0; i < 33; ++i) reply += D(0);
  reply += Ds({1, 1});
  handheld_.Reply("GetIDList", reply);
  std::vector<dx::DeviceReadEntry> entries;
  ASSERT_TRUE(e->GetIDList(entries));
  ASSERT_EQ(33u, entries.size());
  EXPECT_EQ(132u, entries[32].id);
  EXPECT_EQ(5032u, entries[32].readTime);
  EXPECT_EQ(1u, entries[0].read);
  EXPECT_EQ(0u, entries[1].read);
  EXPECT_EQ(1u, entries[32].read);

  std::vector<uint32_t> ids;
  handheld_.Reply("GetUserDeletedArticles", "");
  EXPECT_FALSE(e->GetUserDeletedArticles(ids));
  EXPECT_EQ(dx::kErrorBadReply, e->GetLastError());
  // This reply has no leading count; the number of ids follows from its size. An empty reply is an
  // error and not an empty list.
  handheld_.Reply("GetUserDeletedArticles", Ds({7, 9}));
  ASSERT_TRUE(e->GetUserDeletedArticles(ids));
  EXPECT_EQ((std::vector<uint32_t>{7, 9}), ids);
}

TEST_F(SyncEngineTest, BlocksCarryTheirListsAndTheRoot) {
  auto e = Connected();
  for (const char* f : {"SetReadFlags", "DeleteArticles", "SetSortOrder", "SetSysTime", "ClearUserDeletedArticles"})
    handheld_.Reply(f, f == std::string("SetSysTime") ? D(1) : "");
  std::string root = Root("CvData");
  // The bitmap has n / 32 + 1 words, so 32 entries already take two. Before the root that makes 4
  // + 31 * 12 + 4 = 380 bytes for 31 entries and 4 + 32 * 12 + 8 = 396 for 32.
  for (size_t n : {31u, 32u}) {
    std::vector<dx::DeviceReadEntry> entries(n);
    for (size_t i = 0; i < n; ++i) entries[i] = {uint32_t(i + 1), uint32_t(1000 + i), uint32_t(i % 2)};
    ASSERT_TRUE(e->SetReadFlags(entries));
    std::string in = handheld_.Input("SetReadFlags");
    size_t bitmapWords = n == 32 ? 2 : 1;
    ASSERT_EQ(4 + n * 12 + bitmapWords * 4 + root.size(), in.size()) << n;
    EXPECT_EQ(D(uint32_t(n)), in.substr(0, 4));
    // Odd entries are read, which sets the odd bits: 0xAAAAAAAA. With 31 entries bit 31 belongs to
    // none and must be clear, leaving 0x2AAAAAAA.
    EXPECT_EQ(D(0xAAAAAAAAu & (n == 32 ? 0xFFFFFFFFu : 0x7FFFFFFFu)), in.substr(4 + n * 12, 4));
    EXPECT_EQ(root, in.substr(in.size() - root.size()));
  }
  ASSERT_TRUE(e->DeleteArticles({5, 6}));
  EXPECT_EQ(Ds({2, 5, 6}) + root, handheld_.Input("DeleteArticles"));
  // The number goes out as given. DeviceSortMode would turn 4 into 3, so such a conversion has to
  // happen before this call.
  ASSERT_TRUE(e->SetSortOrder(4));
  EXPECT_EQ(D(4) + root, handheld_.Input("SetSortOrder"));
  ASSERT_TRUE(e->ClearUserDeletedArticles());
  EXPECT_EQ(root, handheld_.Input("ClearUserDeletedArticles"));
  ASSERT_TRUE(e->SetDeviceTime());
  std::string time = handheld_.Input("SetSysTime");
  ASSERT_EQ(188u, time.size());
  EXPECT_EQ(D(0), time.substr(0, 4));  // the tests run in UTC
  // The call itself succeeds here; the 0 in the reply is the handheld's refusal and must be
  // reported as a failure.
  handheld_.Reply("SetSysTime", D(0));
  EXPECT_FALSE(e->SetDeviceTime());
  EXPECT_EQ(dx::kErrorGeneric, e->GetLastError());
}

// A trace line may have 511 characters. The one of 600 is replaced as a whole by the error text
// and not cut. Neither tracing nor icon making needs a connection.
TEST_F(SyncEngineTest, TraceLinesAreBoundedAndIconsAreSmall) {
  auto e = Engine();
  e->Trace("%s", std::string(511, 'a').c_str());
  e->Trace("%s", std::string(600, 'b').c_str());
  EXPECT_EQ(std::string(511, 'a') + "\n\nTraceError: String too long!\n\n", e->GetTrace());

  // A picture that already fits in 16 x 16 keeps its size, even at 16 x 10. A larger one is forced
  // to 16 x 16 without keeping its proportions, as 32 x 16 shows.
  struct Case {
    int w, h, outW, outH;
  } cases[] = {{16, 10, 16, 10}, {32, 16, 16, 16}, {16, 16, 16, 16}};
  for (const Case& c : cases) {
    auto path = dir_.Path() / ("i" + std::to_string(c.w) + "x" + std::to_string(c.h) + ".png");
    Picture(path, c.w, c.h);
    std::vector<uint8_t> bmp;
    ASSERT_TRUE(e->MakeIcon(path.string(), bmp));
    cv::test::WriteAll(dir_.Path() / "icon.bmp", std::string(bmp.begin(), bmp.end()));
    cv::imaging::FileInformation info;
    ASSERT_EQ(0, cv::imaging::GetFileInformation((dir_.Path() / "icon.bmp").string(), info));
    EXPECT_EQ("bmp", info.format);
    EXPECT_EQ(c.outW, info.width);
    EXPECT_EQ(c.outH, info.height);
  }
  std::vector<uint8_t> none;
  EXPECT_FALSE(e->MakeIcon((dir_.Path() / "missing.ico").string(), none));
  // A missing file fails without a notice, so the single notice checked further down can come from
  // the huge picture alone.
  EXPECT_TRUE(e->TakeNotices().empty());
  // A source icon from the web that announces 12,000 x 12,000 pixels is left out, not decoded,
  // and the sync log is told why.
  cv::test::WriteAll(dir_.Path() / "huge.png", cv::test::GreyPng(12000, 12000));
  EXPECT_FALSE(e->MakeIcon((dir_.Path() / "huge.png").string(), none));
  const std::vector<std::string> notices = e->TakeNotices();
  ASSERT_EQ(1u, notices.size());
  EXPECT_NE(std::string::npos, notices[0].find("huge.png left out: 12000 x 12000 pixels")) << notices[0];
}

TEST_F(SyncEngineTest, TheStreamSendsRecordsIconsLogosAndPicturesAsTheHandheldAsks) {
  // Article 1: icon and logo missing on the handheld, two pictures (the second in three pieces
  // of which the handheld refuses the second). Article 2: already stored, nothing follows.
  // Article 3: its file is missing, so it is skipped without a word.
  cv::test::WriteAll(Articles() / "images" / "p_1", std::string(100, 'p'));
  cv::test::WriteAll(Articles() / "images" / "p_2", std::string(16384 * 2 + 5, 'q'));
  // Exactly one full piece: the expected log has "25:16384" followed at once by "26", with no
  // empty piece between them.
  cv::test::WriteAll(Articles() / "logos" / "abc.com", std::string(16384, 'L'));
  Picture(Articles() / "src.ico", 32, 32);
  std::string images = (Articles() / "images").string();
  cv::test::WriteAll(Articles() / "aml" / "one.aml", "<new>One\n<catset>x</catset>\n<b>body</b><img src=\"" + images +
                                                         "/p_1\"><img src=\"" + images + "/p_2\">\n");
  cv::test::WriteAll(Articles() / "aml" / "two.aml", "<new>Two\n\nsecond\n");
  std::vector<dx::DeviceSyncItem> items(3);
  items[0].articlePath = (Articles() / "aml" / "one.aml").string();
  items[0].logoPath = (Articles() / "logos" / "abc.com").string();
  items[0].iconPath = (Articles() / "src.ico").string();
  items[0].title = "One";
  items[0].id = 1;
  // Article 2 names the same icon and logo as article 1, so their absence from the log after its
  // record is due to the handheld's answers.
  items[1] = items[0];
  items[1].articlePath = (Articles() / "aml" / "two.aml").string();
  items[1].title = "Two";
  items[1].id = 2;
  items[2] = items[0];
  items[2].articlePath = (Articles() / "aml" / "none.aml").string();
  items[2].id = 3;

  StreamPlay play;
  play.replyA = {{1, 3}, {2, 0}};
  play.replyB = {{1, 1}, {2, 2}};
  play.refusePiece = 3;  // logo piece 1, picture piece 1, then the second picture's first piece
  handheld_.Stream([&](const std::string& r) { return play.Replies(r); });
  auto e = Connected();
  // The result is kept and asserted after the script is detached. A failing ASSERT leaves the test
  // at once and would otherwise destroy the script while the handheld could still call it.
  const BOOL synced = e->SyncArticle(items, TRUE);
  // The handheld's thread may still take late bytes; from here on the script (and its log,
  // read below and freed with this test) is out of its reach.
  handheld_.Stream(nullptr);
  ASSERT_TRUE(synced);
  EXPECT_EQ(13u, handheld_.Registry()["CVWinExpactedDllVersion"]);
  EXPECT_EQ(Root("CvData"), handheld_.Input("SyncArticle"));
  // The order is part of the check: record, icon, logo, then the pictures by index, with the next
  // record after that. The icon's size is copied from the log, since the test cannot foresee it,
  // and gets its own check below.
  std::vector<std::string> expected = {
      "17:1:One:src:abc.com:<b>body</b><img   src=\"0\" ><img   src=\"1\" >",
      "icon:" + play.log.at(1).substr(5),
      "24:abc.com", "25:16384", "26",
      "21:1:0", "22:100", "23",
      "21:1:1", "22:16384",  // refused: no more pieces, no close
      "17:2:Two:src:abc.com:second",
      "20"};
  EXPECT_EQ(expected, play.log);
  EXPECT_GT(std::stoi(play.log.at(1).substr(5)), 60);  // a real 16 x 16 BMP
  // The engine's count includes the data root sent as the call's input, which is not part of the
  // stream, so it is taken off before comparing.
  EXPECT_EQ(uint64_t(handheld_.Received().size()), e->Stats().bytesSent - Root("CvData").size());
}

}  // namespace
