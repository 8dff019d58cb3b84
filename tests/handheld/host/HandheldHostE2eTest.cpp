// End to end: cvdevice on a temporary handheld folder, reached through the desktop's RAPI client.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>

#include "handheld/sync/ArticleDbFormat.h"
#include "platform/rapi/RapiSession.h"
#include "platform/rapi/TextCodec.h"
#include "tests/handheld/StoreProbe.h"
#include "tests/handheld/SyncPeer.h"
#include "tests/support/Command.h"
#include "tests/support/TestEnv.h"

// posix_spawn takes the environment as an argument; this hands the test's own on to the host.
extern char** environ;

namespace fs = std::filesystem;
namespace db = cv::handheld::db;
namespace rapi = cv::rapi;
using cv::test::CommandBytes;
using cv::test::Dwords;
using cv::test::SyncArticleItem;
using Bytes = std::vector<uint8_t>;

namespace {

// The name under which the exports are called. Install writes a different file name by default, so
// most calls here also rely on the host finding libCorvaneSync.so for it.
const std::u16string kLibrary = u"Windows\\CorvaneSync.dll";

// Without the variable the path is empty, and the programs are looked for in the working
// directory.
fs::path BinDir() {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  return bin ? fs::path(bin) : fs::path();
}

// One cvdevice process, stopped (SIGTERM) at the end.
class Host {
 public:
  Host(const fs::path& root, const fs::path& socket, std::vector<std::string> extra = {}) : socket_(socket) {
    fs::create_directories(root);  // the host serves a handheld folder that exists
    std::vector<std::string> args{(BinDir() / "cvdevice").string(), "--root", root.string(), "--socket", socket.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of args, so args must not change between here and the
    // spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A pid of -1 stands for "no process": Ready() then fails at once, and Stop() neither signals
    // nor waits.
    if (posix_spawn(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
  }
  ~Host() { Stop(); }
  // Waits until the socket takes connections (bounded, a few seconds at most).
  bool Ready() const {
    for (int i = 0; i < 500 && pid_ > 0; ++i) {
      // The trial connection is closed without a greeting, so the host sees a peer that comes and
      // goes before the real session.
      int fd = rapi::ConnectUnix(socket_.string());
      if (fd >= 0) {
        ::close(fd);
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  pid_t Pid() const { return pid_; }
  // May be called again: tests stop the host to check its status, and the destructor then gets the
  // remembered one.
  int Stop() {
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    return Wait();
  }
  // The exit status of a host that ends on its own.
  int Wait() {
    if (pid_ <= 0) return status_;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // Once reaped, the number may belong to another process, so it is forgotten before a later
    // Stop() could signal it.
    pid_ = -1;
    // A host killed by a signal gives -1, so an expected 0 also proves that it handled SIGTERM and
    // exited by itself.
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  fs::path socket_;
  pid_t pid_ = -1;
  int status_ = -1;
};

// The root text goes last, behind whatever numbers the export takes, which the caller passes as
// prefix.
Bytes RootBytes(std::u16string_view root, Bytes prefix = {}) {
  std::string b = rapi::Utf16Bytes(root);
  prefix.insert(prefix.end(), b.begin(), b.end());
  return prefix;
}

// Takes and returns the bytes by value so that calls nest: Dword(Dword({}, 1), 0xFF) gives 01 00
// 00 00 FF 00 00 00.
Bytes Dword(Bytes to, uint32_t v) {
  for (int i = 0; i < 4; ++i) to.push_back(uint8_t(v >> (8 * i)));
  return to;
}

// The icon and logo inside item are names sent with the record; the ones here are the file
// contents sent later.
struct OutgoingArticle {
  SyncArticleItem item;
  std::string icon;
  std::string logo;
  std::vector<std::string> pictures;
};

// The desktop's side of one article: the record, the icon on request, the logo and the
// pictures in pieces of 16384 bytes. Returns reply B, or -1 when the stream failed.
int SendArticle(rapi::RapiStream& s, const OutgoingArticle& a) {
  auto put = [&](const std::string& bytes) { return s.Write(bytes.data(), uint32_t(bytes.size())); };
  auto reply = [&](uint32_t& v) { return s.Read(&v, 4); };
  uint32_t replyA = 0, ack = 0, replyB = 0;
  // Reply A is a set of bits: 1 asks for the icon, 2 for the logo.
  if (!put(CommandBytes().Article(a.item).Bytes()) || !reply(replyA)) return -1;
  // The answer to the icon is not judged but must be read, or the next read would take it for
  // reply B.
  if ((replyA & 1) && (!put(CommandBytes().Block(a.icon).Bytes()) || !reply(ack))) return -1;
  if (!reply(replyB)) return -1;
  // With reply B at 0 the exchange for this article is over: no logo or picture follows, even if
  // reply A asked for the logo.
  if (replyB == 0) return 0;
  // Sends data under the given code, waiting for an answer after each piece. 40000 bytes go as
  // 16384, 16384 and 7232; the short piece ends the loop. Data of exactly 16384 bytes goes as one
  // full piece, and the empty one after it ends the loop unsent.
  auto pieces = [&](uint32_t code, const std::string& data) {
    uint32_t last = 1;
    for (size_t at = 0; last; at += 16384) {
      std::string piece = data.substr(std::min(at, data.size()), 16384);
      if (!piece.empty() && (!put(CommandBytes().Dword(code).Block(piece).Bytes()) || !reply(last))) return false;
      if (piece.size() < 16384) break;
    }
    // An answer of 0 means the handheld wants no more: the closing command is left out, and this
    // still counts as success because the stream itself works.
    return last ? put(CommandBytes().Dword(code + 1).Bytes()) : true;
  };
  if (replyA & 2) {
    uint32_t opened = 0;
    // When the handheld answers 0 here, it gets neither pieces nor a closing command, and the
    // article goes on with its pictures.
    if (!put(CommandBytes().Dword(24).Text(a.item.logo).Bytes()) || !reply(opened)) return -1;
    if (opened && !pieces(25, a.logo)) return -1;
  }
  for (uint32_t i = 0; i < a.pictures.size(); ++i) {
    uint32_t opened = 0;
    // The id and the index together name the picture; picture 0 of article 0x101 ends up as
    // Images/101_0.
    if (!put(CommandBytes().Dword(21).Dword(a.item.id).Dword(i).Bytes()) || !reply(opened)) return -1;
    if (opened && !pieces(22, a.pictures[i])) return -1;
  }
  return int(replyB);
}

// Icon and logo names and contents follow from the source, so two articles of one source share
// them, as Alpha and Beta do with Daily-icon and Daily-logo.
OutgoingArticle Outgoing(uint32_t id, std::string title, std::string source, std::vector<std::string> pictures) {
  OutgoingArticle a;
  a.item.id = id;
  a.item.title = std::move(title);
  a.item.source = source;
  a.item.icon = source + "-icon";
  a.item.logo = source + "-logo";
  a.item.author = "Reporter";
  // Adding the id gives articles with different ids different times of receipt.
  a.item.received = 1700000000 + id;
  a.item.articleDate = 1690000000;
  a.item.body = "<html><body>" + a.item.title + "</body></html>";
  a.icon = "BM" + source;
  a.logo = std::string(20000, 'L') + source;  // two pieces
  a.pictures = std::move(pictures);
  return a;
}

class HandheldHostTest : public ::testing::Test {
 protected:
  void StartHost(std::vector<std::string> extra = {}) {
    // Waiting for the socket first leaves the session's three seconds for the greeting alone.
    host_ = std::make_unique<Host>(Root(), Socket(), std::move(extra));
    ASSERT_TRUE(host_->Ready());
    session_ = std::make_unique<rapi::RapiSession>(Socket().string());
    ASSERT_EQ(0, session_->InitSync(std::chrono::milliseconds(3000)));
  }
  fs::path Root() const { return dir_.Path() / "handheld"; }
  fs::path Socket() const { return dir_.Path() / "rapi.sock"; }
  fs::path Data() const { return Root() / "CvData"; }

  // Writes the built library into the handheld's Windows folder through the remote file calls,
  // under the Linux name the host prefers or under the name the desktop addresses.
  void Install(const std::u16string& name = u"\\Windows\\libCorvaneSync.so") {
    // A failed ASSERT leaves just this function, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to end the test too.
    std::string image = cv::test::ReadAll(BinDir() / "libCorvaneSync.so");
    ASSERT_FALSE(image.empty());
    uint32_t h = session_->CreateFile(name, rapi::GENERIC_WRITE, 0, rapi::CREATE_ALWAYS, 0x80);
    ASSERT_NE(rapi::kInvalidHandle, h);
    for (size_t at = 0; at < image.size(); at += 16384) {
      std::string piece = image.substr(at, 16384);
      uint32_t written = 0;
      ASSERT_TRUE(session_->WriteFile(h, piece.data(), uint32_t(piece.size()), &written));
      // A short write would leave a damaged library that fails much later and less clearly, so the
      // count is checked piece by piece.
      ASSERT_EQ(piece.size(), written);
    }
    ASSERT_TRUE(session_->CloseHandle(h));
  }

  // With hr the caller judges the result, which the cases that expect an error need. Without it a
  // result other than 0 fails the test here, named by its function.
  Bytes Invoke(const std::u16string& function, Bytes input = {}, int32_t* hr = nullptr) {
    Bytes out;
    int32_t result = session_->Invoke(kLibrary, function, std::move(input), out);
    if (hr)
      *hr = result;
    else
      EXPECT_EQ(0, result) << rapi::Utf16ToUtf8(function);
    return out;
  }
  std::vector<uint32_t> IdList() {
    Bytes out = Invoke(u"GetIDList", RootBytes(u"CvData"));
    return Dwords(std::string(out.begin(), out.end()));
  }

  // Runs one stream exchange: 19, the articles, 20; returns the replies B.
  std::vector<int> Stream(const std::vector<OutgoingArticle>& articles) {
    std::unique_ptr<rapi::RapiStream> s;
    EXPECT_EQ(0, session_->InvokeStream(kLibrary, u"SyncArticle", RootBytes(u"CvData"), s));
    std::vector<int> replies;
    // Without a stream there is nothing to talk to; the failed expectation above has already
    // marked the test.
    if (!s) return replies;
    // The length is given because the bytes hold zeros, at which a C string would end. \x13 is 19,
    // and \x14 below is 20, low byte first.
    EXPECT_TRUE(s->Write("\x13\0\0\0", 4));
    for (const auto& a : articles) replies.push_back(SendArticle(*s, a));
    EXPECT_TRUE(s->Write("\x14\0\0\0", 4));
    uint32_t more = 0;
    EXPECT_FALSE(s->Read(&more, 4));  // the handheld ends the stream when the export returns
    return replies;
  }

  // Members are destroyed in reverse order: the session ends first, then the host is stopped, and
  // the folder that both use goes last.
  cv::test::TempDir dir_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<rapi::RapiSession> session_;
};

// One host serves the whole test and the steps build on each other: the flags, the deletion and
// the counts further down rely on the three articles streamed here.
TEST_F(HandheldHostTest, DesktopDrivesEveryExportAndStreamsArticles) {
  StartHost();
  EXPECT_EQ(2577u, session_->ProcessorType());
  uint32_t processor = 0;
  ASSERT_TRUE(session_->GetSystemInfo(processor));
  EXPECT_EQ(2577u, processor);
  ASSERT_NO_FATAL_FAILURE(Install());

  // Remote files find names without regard to case; a missing one reports 2.
  uint32_t h = session_->CreateFile(u"windows\\LIBCORVANESYNC.SO", rapi::GENERIC_READ, 0, rapi::OPEN_EXISTING, 0);
  // The name differs from the installed one in case and has no leading backslash, yet must reach
  // the same file.
  ASSERT_NE(rapi::kInvalidHandle, h);
  char elf[4] = {};
  uint32_t got = 0;
  ASSERT_TRUE(session_->ReadFile(h, elf, 4, &got));
  // The literal is split because the E would otherwise be read as a further hex digit of \x7F.
  EXPECT_EQ(0, std::memcmp(elf, "\x7F" "ELF", 4));
  EXPECT_TRUE(session_->CloseHandle(h));
  EXPECT_EQ(rapi::kInvalidHandle, session_->CreateFile(u"\\Windows\\none.dll", rapi::GENERIC_READ, 0, rapi::OPEN_EXISTING, 0));
  EXPECT_EQ(2u, session_->GetLastError());
  // The missing file is an error of the remote call; the session itself still works, so its own
  // error stays 0.
  EXPECT_EQ(0u, session_->GetError());

  // The handheld registry, as the sync engine reads and writes it.
  uint32_t key = 0;
  ASSERT_EQ(0, session_->RegCreateKeyEx(rapi::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Veltrane Ltd.\\Corvame", key));
  uint32_t thirteen = 13, type = 0;
  std::string data;
  // Registry calls return their error code directly, so 2 for a value that does not exist is the
  // result itself.
  EXPECT_EQ(2, session_->RegQueryValueEx(key, u"OnCard", type, data));
  ASSERT_EQ(0, session_->RegSetValueEx(key, u"CVWinExpactedDllVersion", rapi::REG_DWORD, &thirteen, 4));
  ASSERT_EQ(0, session_->RegQueryValueEx(key, u"CVWinExpactedDllVersion", type, data));
  EXPECT_EQ(rapi::REG_DWORD, type);
  // The length keeps the three zero bytes in the comparison; without it the expected text would
  // end after \x0D.
  EXPECT_EQ(std::string("\x0D\0\0\0", 4), data);
  EXPECT_EQ(0, session_->RegCloseKey(key));

  int32_t hr = 0;
  EXPECT_EQ((Bytes{0x0D, 0x01, 0x17, 0x00}), Invoke(u"GetVersionInfo"));
  // Only the library's own exports are found: a function it merely imports (from the C
  // library here) is no export, and asking for one leaves the host serving.
  for (const char16_t* name : {u"NoSuchExport", u"exit", u"abort"}) {
    // Passing hr keeps the expected failure from being counted by the helper.
    Invoke(name, {}, &hr);
    EXPECT_EQ(rapi::HresultFromWin32(127), hr) << rapi::Utf16ToUtf8(name);
  }
  Bytes none;
  // A missing library gives 2, where a missing function in a present library gives 127. The helper
  // is bypassed because it is bound to kLibrary.
  EXPECT_EQ(rapi::HresultFromWin32(2), session_->Invoke(u"Windows\\Missing.dll", u"GetVersionInfo", {}, none));
  EXPECT_TRUE(Invoke(u"GetFlashCardList").empty());
  EXPECT_TRUE(Invoke(u"GetIDList", RootBytes(u"CvData")).empty());  // an empty handheld answers nothing

  Bytes time(188, 0);
  const uint16_t utc[8] = {2025, 1, 3, 2, 10, 20, 30, 0};
  // The time fills the end of the block: offset 172 plus 16 bytes makes the 188.
  std::memcpy(time.data() + 172, utc, 16);
  EXPECT_EQ((Bytes{1, 0, 0, 0}), Invoke(u"SetSysTime", time));

  // The first picture is exactly one piece long, the case in which no short piece marks the end.
  // Gamma's id 255 below shows that file names use upper-case hex: FF.html.
  auto alpha = Outgoing(0x101, "Alpha", "Daily", {std::string(16384, 'a'), "tiny"});
  auto beta = Outgoing(0x102, "Beta", "Daily", {});
  auto gamma = Outgoing(255, "Gamma", "Weekly", {std::string(40000, 'g')});
  EXPECT_EQ((std::vector<int>{1, 1, 1}), Stream({alpha, beta, gamma}));

  auto list = IdList();
  // The list holds the count, then three runs of one value per article (ids, read times and one
  // more), then the bitmap. For three articles that is 1 + 9 + 1 = 11 values.
  ASSERT_EQ(1u + 3 * 3 + 1, list.size());
  EXPECT_EQ((std::vector<uint32_t>{3, 0x101, 0x102, 0xFF}), std::vector<uint32_t>(list.begin(), list.begin() + 4));
  EXPECT_EQ(0u, list.back());
  EXPECT_EQ(alpha.item.body, cv::test::ReadAll(Data() / "Aml" / "101.html"));
  EXPECT_EQ(gamma.item.body, cv::test::ReadAll(Data() / "Aml" / "FF.html"));
  EXPECT_EQ("BMDaily", cv::test::ReadAll(Data() / "Icons" / "Daily-icon.bmp"));
  EXPECT_EQ(gamma.logo, cv::test::ReadAll(Data() / "Logos" / "Weekly-logo.logo"));
  EXPECT_EQ(alpha.logo, cv::test::ReadAll(Data() / "Logos" / "Daily-logo.logo"));
  EXPECT_EQ(alpha.pictures[0], cv::test::ReadAll(Data() / "Images" / "101_0"));
  EXPECT_EQ("tiny", cv::test::ReadAll(Data() / "Images" / "101_1"));
  EXPECT_EQ(gamma.pictures[0], cv::test::ReadAll(Data() / "Images" / "FF_0"));
  {
    // The block ends the probe, and with it its mount of the volume, before the next export is
    // called.
    cv::test::StoreProbe probe(Data() / "CvData.ndb");
    EXPECT_EQ(3u, probe.Records(db::kCVDb).size());
    auto sources = probe.Records(db::kSrcDB);
    ASSERT_EQ(2u, sources.size());
    EXPECT_EQ(u"Daily", sources[0].Str(db::kLookupKeyText));
    // Alpha and Beta share the source, so it is one record with a count of 2, and Gamma's Weekly
    // is the second record.
    EXPECT_EQ(2u, sources[0].Num(db::kLookupCount));
    EXPECT_EQ(1u, probe.Records(db::kAuthorDB).size());
  }

  // Read flags: Beta read at 900 (bit 1 of the bitmap).
  Bytes flags = Dword({}, 3);
  // The input mirrors the layout of GetIDList: count, ids, read times, a third run left at 0,
  // bitmap. The root text follows.
  for (uint32_t id : {0x101u, 0x102u, 0xFFu}) flags = Dword(flags, id);
  for (uint32_t t : {0u, 900u, 0u}) flags = Dword(flags, t);
  for (int i = 0; i < 3; ++i) flags = Dword(flags, 0);
  flags = Dword(flags, 0x2);
  EXPECT_TRUE(Invoke(u"SetReadFlags", RootBytes(u"CvData", flags)).empty());
  list = IdList();
  // Skipping the count and three ids leads to the read times, and one further is Beta's: index 5.
  EXPECT_EQ(900u, list[1 + 3 + 1]);
  EXPECT_EQ(0x2u, list.back());

  EXPECT_TRUE(Invoke(u"SetSortOrder", RootBytes(u"CvData", Dword({}, 3))).empty());
  {
    cv::test::StoreProbe probe(Data() / "CvData.ndb");
    // The configuration record exists by now, and at(0) throws if it does not, so a lost setting
    // cannot go unnoticed.
    EXPECT_EQ(3u, probe.Records(db::kConfig).at(0).Num(db::kSortMode));
    probe.Add(db::kDeletedDB, {cv::cedb::PropVal::Number(db::kDeletedArticleId, 0x102)});  // as the reader does
  }
  // Here the ids come without a count in front: one deleted article is just the four bytes of
  // 0x102.
  EXPECT_EQ((Bytes{0x02, 0x01, 0, 0}), Invoke(u"GetUserDeletedArticles", RootBytes(u"CvData")));
  EXPECT_TRUE(Invoke(u"ClearUserDeletedArticles", RootBytes(u"CvData")).empty());
  EXPECT_TRUE(Invoke(u"GetUserDeletedArticles", RootBytes(u"CvData")).empty());

  // The input is a count of 1, the id 0xFF and then the root text.
  EXPECT_TRUE(Invoke(u"DeleteArticles", RootBytes(u"CvData", Dword(Dword({}, 1), 0xFF))).empty());
  list = IdList();
  EXPECT_EQ(2u, list[0]);
  // Deleting must take the article's files along with its record, or they would fill the handheld
  // unlisted.
  EXPECT_FALSE(fs::exists(Data() / "Aml" / "FF.html"));
  EXPECT_FALSE(fs::exists(Data() / "Images" / "FF_0"));

  EXPECT_TRUE(Invoke(u"CvMessageBox", RootBytes(u"Nothing to say")).empty());
  EXPECT_EQ(0, host_->Stop());
}

TEST_F(HandheldHostTest, LongRecordsHostileLengthsAndClimbingNames) {
  StartHost();
  ASSERT_NO_FATAL_FAILURE(Install());

  // A title far beyond any fixed record buffer is stored and listed, and the walk goes on.
  auto longOne = Outgoing(1, std::string(5000, 'M'), "Daily", {});
  auto after = Outgoing(2, "Zed", "Daily", {});
  EXPECT_EQ((std::vector<int>{1, 1}), Stream({longOne, after}));
  auto list = IdList();
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ((std::vector<uint32_t>{2, 1, 2}), std::vector<uint32_t>(list.begin(), list.begin() + 3));

  // A length of 4 GB in the article stream ends the exchange; nothing is stored.
  {
    std::unique_ptr<rapi::RapiStream> s;
    ASSERT_EQ(0, session_->InvokeStream(kLibrary, u"SyncArticle", RootBytes(u"CvData"), s));
    // Behind 19 and 17 stand the id 9 and four zero numbers, so 0xFFFFFFFF lands where the length
    // of the title is expected.
    std::string bytes = CommandBytes().Dword(19).Dword(17).Dword(9).Dword(0).Dword(0).Dword(0).Dword(0).Dword(0xFFFFFFFF).Bytes();
    ASSERT_TRUE(s->Write(bytes.data(), uint32_t(bytes.size())));
    uint32_t reply = 0;
    EXPECT_FALSE(s->Read(&reply, 4));
  }
  EXPECT_EQ(2u, IdList()[0]);

  // A frame that claims 4 GB on the RAPI socket closes that connection; the host serves on.
  int fd = rapi::ConnectUnix(Socket().string());
  ASSERT_GE(fd, 0);
  // Low byte first this is 0xFFFFFFF0, just 16 short of 4 GB.
  ASSERT_TRUE(rapi::SendAll(fd, "\xF0\xFF\xFF\xFF", 4));
  char byte = 0;
  // A result of 0 is an orderly close; an error would give -1.
  EXPECT_EQ(0, ::recv(fd, &byte, 1, 0));
  ::close(fd);
  EXPECT_EQ((Bytes{0x0D, 0x01, 0x17, 0x00}), Invoke(u"GetVersionInfo"));
  // A second host does not take over a socket that is served.
  Host second(dir_.Path() / "other", Socket());
  // Wait() sends no signal, so the 1 is the second host's own decision to exit.
  EXPECT_EQ(1, second.Wait());
  EXPECT_EQ((Bytes{0x0D, 0x01, 0x17, 0x00}), Invoke(u"GetVersionInfo"));

  // Names that climb out of their folder: a logo name in the stream, paths of the remote calls.
  auto climber = Outgoing(3, "Climber", "../../../escape", {});
  // The article itself is accepted; just its icon and logo must not be written.
  EXPECT_EQ((std::vector<int>{1}), Stream({climber}));
  // From CvData/Logos three steps up lead to the test's own folder, so a followed name would
  // appear there. The handheld's root is checked as well.
  for (const fs::path& p : {dir_.Path() / "escape-logo.logo", Root() / "escape-logo.logo", dir_.Path() / "escape-icon.bmp"})
    EXPECT_FALSE(fs::exists(p)) << p;
  // Only the Daily source's icon and logo are there.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(Data() / "Logos"), fs::directory_iterator()));
  // The distance from the first entry to the end is the number of entries in the folder.
  EXPECT_EQ(1, std::distance(fs::directory_iterator(Data() / "Icons"), fs::directory_iterator()));
  EXPECT_EQ(rapi::kInvalidHandle,
            session_->CreateFile(u"\\..\\outside.txt", rapi::GENERIC_WRITE, 0, rapi::CREATE_ALWAYS, 0));
  // Code 5 is "access denied", which tells a refused path from a missing file, code 2.
  EXPECT_EQ(5u, session_->GetLastError());
  // The first .. merely returns to the handheld's root; the second would leave it.
  EXPECT_FALSE(session_->CreateDirectory(u"Windows\\..\\..\\out"));
  EXPECT_FALSE(fs::exists(dir_.Path() / "outside.txt"));
  EXPECT_FALSE(fs::exists(dir_.Path() / "out"));
  // A link in the handheld's folder to a file outside it that does not exist yet: opening it
  // for writing would create that file.
  fs::create_symlink(dir_.Path() / "planted.txt", Root() / "My Documents" / "link.txt");
  // The link is asked for in other letters, so the check has to hold for the entry found on disk
  // and not just for the name as given.
  EXPECT_EQ(rapi::kInvalidHandle,
            session_->CreateFile(u"\\My Documents\\LINK.TXT", rapi::GENERIC_WRITE, 0, rapi::OPEN_ALWAYS, 0));
  EXPECT_EQ(5u, session_->GetLastError());
  EXPECT_FALSE(fs::exists(dir_.Path() / "planted.txt"));
}

TEST_F(HandheldHostTest, StorageCardAndConnectionNotices) {
  std::mutex mutex;
  std::vector<uint32_t> codes;
  cv::Event changed(false, false);
  // The callback uses the mutex, the list and the event by reference. They are declared first and
  // so outlive the watcher.
  rapi::ConnectionWatcher watcher(
      Socket().string(),
      [&](uint32_t code) {
        {
          // The lock ends before the event is set, so the woken test does not run straight into a
          // held mutex.
          std::lock_guard<std::mutex> lock(mutex);
          codes.push_back(code);
        }
        changed.Set();
      },
      std::chrono::milliseconds(20));
  // The watcher starts while there is no host yet, so that it sees the host appear.
  ASSERT_TRUE(watcher.Start());
  StartHost({"--card", "Storage Card"});
  ASSERT_TRUE(changed.Wait(std::chrono::seconds(10)));
  // This time the library is stored under the very name the calls use, the other way Install
  // allows.
  ASSERT_NO_FATAL_FAILURE(Install(kLibrary));

  Bytes cards = Invoke(u"GetFlashCardList");
  // One card is one entry of 540 bytes: 20 bytes in front and a name field of 520, which is 260
  // UTF-16 units.
  ASSERT_EQ(540u, cards.size());
  EXPECT_EQ(0x110u, Dwords(std::string(cards.begin(), cards.begin() + 4))[0]);
  std::u16string name = rapi::Utf16FromBytes(cards.data() + 20, 520);
  // The field is longer than the name, so the text is cut at its first zero.
  EXPECT_EQ(u"Storage Card", name.substr(0, name.find(u'\0')));

  std::vector<rapi::FindData> folders;
  ASSERT_TRUE(session_->FindAllFiles(u"\\*", rapi::FAF_FOLDERS_ONLY, folders));
  bool sawCard = false;
  for (const auto& f : folders) {
    // The registry's file lies in the root beside the folders and must not show up in the listing.
    EXPECT_NE(u".registry.db", f.name);
    // Bit 0x100 marks the card; the 0x110 of the card list contains it too, while the plain
    // Windows folder lacks it.
    if (f.name == u"Storage Card") sawCard = (f.attributes & 0x100) != 0;
    if (f.name == u"Windows") {
      EXPECT_EQ(0u, f.attributes & 0x100);
    }
  }
  // Fails both when the card's folder is not listed and when it lacks the mark.
  EXPECT_TRUE(sawCard);
  std::u16string documents;
  ASSERT_TRUE(session_->GetSpecialFolderPath(rapi::CSIDL_PERSONAL, documents));
  EXPECT_EQ(u"\\My Documents", documents);

  // The data root on the card opens there.
  EXPECT_TRUE(Invoke(u"SetSortOrder", RootBytes(u"Storage Card\\CvData", Dword({}, 1))).empty());
  EXPECT_TRUE(fs::exists(Root() / "Storage Card" / "CvData" / "CvData.ndb"));

  session_.reset();
  EXPECT_EQ(0, host_->Stop());
  // Waits up to about five seconds for the second code. The list is read under the lock, and the
  // lock is released before the wait so that the callback can add to it.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (codes.size() >= 2) break;
    }
    changed.Wait(std::chrono::milliseconds(10));
  }
  watcher.Stop();
  std::lock_guard<std::mutex> lock(mutex);
  // More codes may have come by now, so the first two are compared and not the whole list.
  ASSERT_GE(codes.size(), 2u);
  EXPECT_EQ(rapi::kEventActive, codes[0]);
  EXPECT_EQ(rapi::kEventDisconnection, codes[1]);
}

TEST_F(HandheldHostTest, SessionGivesUpOnAHostThatDoesNotAnswer) {
  // No socket file exists at this path, so already the connection fails.
  rapi::RapiSession missing((dir_.Path() / "nobody.sock").string());
  EXPECT_EQ(rapi::kHrFail, missing.InitSync(std::chrono::milliseconds(3000)));

  // A socket that takes the connection but never greets.
  int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::string path = (dir_.Path() / "silent.sock").string();
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr));
  // Nobody calls accept, yet the system completes connections into the waiting queue: the client
  // gets through and then hears nothing.
  ASSERT_EQ(0, ::listen(listener, 4));
  rapi::RapiSession silent(path);
  EXPECT_EQ(rapi::kHrFail, silent.InitSync(std::chrono::milliseconds(200)));
  EXPECT_FALSE(silent.Connected());
  Bytes out;
  // A call on a session that is not connected fails locally, and GetError says so, unlike an error
  // reported by the host.
  EXPECT_EQ(rapi::kHrFail, silent.Invoke(kLibrary, u"GetVersionInfo", {}, out));
  EXPECT_NE(0u, silent.GetError());
  ::close(listener);
}

TEST_F(HandheldHostTest, OutOfDescriptorsTheHostWaitsAndServesOn) {
  StartHost();
  // The host may open two more descriptors: the limit is set just above the second free number.
  std::set<int> open;
  // Linux lists a process's open descriptors here, one entry named by its number.
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(host_->Pid()) + "/fd"))
    open.insert(std::stoi(entry.path().filename().string()));
  int limit = 0;
  // Stops one past the second free number. With 0 to 5 and 7 open, 6 and 8 are free and limit
  // becomes 9, which allows numbers up to 8.
  for (int free = 0; free < 2; ++limit)
    if (!open.count(limit)) ++free;
  rlimit before{}, tight{};
  ASSERT_EQ(0, ::prlimit(host_->Pid(), RLIMIT_NOFILE, nullptr, &before));
  tight = before;
  // Just the soft limit is lowered; with the hard one left alone, the old value can be put back at
  // the end without privileges.
  tight.rlim_cur = rlim_t(limit);
  ASSERT_EQ(0, ::prlimit(host_->Pid(), RLIMIT_NOFILE, &tight, nullptr));

  // Sessions are served until no descriptor is left; the next one waits while accept fails.
  // (A connection the host is just closing may free one more, hence the loop.)
  std::vector<std::unique_ptr<rapi::RapiSession>> served;
  bool refused = false;
  // The bound of 16 ends the loop if the host were never to run out.
  while (!refused && served.size() < 16) {
    auto session = std::make_unique<rapi::RapiSession>(Socket().string());
    // The connection itself succeeds even when the host cannot accept it, so running out shows as
    // a greeting that does not come within 300 ms.
    refused = session->InitSync(std::chrono::milliseconds(300)) != 0;
    // Keeping the served sessions holds their connections open, and that is what uses up the
    // descriptors.
    if (!refused) served.push_back(std::move(session));
  }
  ASSERT_TRUE(refused);
  ASSERT_FALSE(served.empty());
  // When one ends, the host accepts again and serves.
  served.front()->Uninit();
  rapi::RapiSession next(Socket().string());
  EXPECT_EQ(0, next.InitSync(std::chrono::milliseconds(5000)));
  uint32_t processor = 0;
  EXPECT_TRUE(next.GetSystemInfo(processor));
  ASSERT_EQ(0, ::prlimit(host_->Pid(), RLIMIT_NOFILE, &before, nullptr));
  EXPECT_TRUE(served.back()->GetSystemInfo(processor));
}

TEST(HandheldHostProgram, HelpMissingFoldersAndUnknownProcessorsAnswerPlainly) {
  cv::test::TempDir dir;
  const std::string bin = (BinDir() / "cvdevice").string();
  const std::string socket = (dir.Path() / "s.sock").string();
  struct Case {
    std::string args;
    int status;
    const char* says;
  };
  // Status 0 is for help, 1 for a folder that is not there and 2 for a wrong argument. The case
  // 2577x makes sure that a number with something behind it is not taken for the number alone.
  const Case cases[] = {
      {"--help", 0, "usage: cvdevice --root DIR"},
      {"--root '" + (dir.Path() / "missing").string() + "' --socket '" + socket + "'", 1, "does not exist"},
      {"--root '" + dir.Path().string() + "' --socket '" + socket + "' --processor 1234", 2, "unknown processor type 1234"},
      {"--root '" + dir.Path().string() + "' --socket '" + socket + "' --processor 2577x", 2, "unknown processor type"},
      {"--root '" + dir.Path().string() + "' --frobnicate 1", 2, "unknown argument --frobnicate"},
      {"--root", 2, "a value is missing after --root"},
  };
  for (const Case& c : cases) {
    // Both output streams are joined, so the text is found on whichever one the program uses.
    const cv::test::CommandRun run = cv::test::RunCommand("'" + bin + "' " + c.args + " 2>&1");
    EXPECT_EQ(c.status, run.status) << c.args << "\n" << run.out;
    EXPECT_NE(std::string::npos, run.out.find(c.says)) << c.args << "\n" << run.out;
  }
  // The host must refuse a missing folder and not create it, which is why the Host helper makes
  // the folder itself.
  EXPECT_FALSE(fs::exists(dir.Path() / "missing"));
}

}  // namespace
