// End to end: cvdevice serves a handheld folder to the desktop's RAPI client while the reader runs on the same folder.
#include <gtest/gtest.h>

#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "handheld/reader/ArticleViewDialog.h"
#include "handheld/reader/MainFrame.h"
#include "handheld/reader/ReaderApp.h"
#include "platform/rapi/RapiSession.h"
#include "platform/rapi/TextCodec.h"
#include "tests/handheld/SyncPeer.h"
#include "tests/handheld/reader/HandheldFolder.h"
#include "tests/support/MainLoopWait.h"
#include "tests/support/TestEnv.h"

// Runs a cvdevice process over a temporary folder, fills that folder through a RAPI session, and
// runs the reader inside the test process on the same folder. The fixture's set-up has to finish
// first: it starts the host, waits for its socket, opens the session and uploads the sync library
// that later calls name. Stream plays the desktop's half of an article exchange, and Invoke makes
// single calls whose output is read as dwords. Host and reader meet only in the shared folder, so
// the test waits for the reader's list to follow each synchronisation.
extern char** environ;

namespace fs = std::filesystem;
namespace rapi = cv::rapi;
using cv::test::CommandBytes;
using cv::test::Dwords;
using namespace cv::reader;
using Bytes = std::vector<uint8_t>;

using cv::test::WaitFor;

namespace {

const std::u16string kLibrary = u"Windows\\CorvaneSync.dll";

// Without the variable the path is empty and the host's name becomes plain "cvdevice"; posix_spawn
// does not search PATH, so it would then be looked for in the current directory.
fs::path BinDir() {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  return bin ? fs::path(bin) : fs::path();
}

Bytes RootBytes(Bytes prefix = {}) {
  const std::string b = rapi::Utf16Bytes(u"CvData");
  prefix.insert(prefix.end(), b.begin(), b.end());
  return prefix;
}

class ReaderHostTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { gtk_init(nullptr, nullptr); }

  void SetUp() override {
    fs::create_directories(Root());
    std::vector<std::string> args{(BinDir() / "cvdevice").string(), "--root", Root().string(), "--socket",
                                  Socket().string()};
    // The pointers refer to the strings in args, so args must stay unchanged until the spawn
    // returns. posix_spawn needs the closing null to find the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    ASSERT_EQ(0, posix_spawn(&host_, argv[0], nullptr, nullptr, argv.data(), environ));
    // Ready once its socket answers; the limit only guards against a host that never starts.
    bool ready = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(cv::test::kGuardSeconds);
    while (!ready && std::chrono::steady_clock::now() < end) {
      // This connection only proves that the host is listening. It is closed at once, and the
      // session makes its own.
      const int fd = rapi::ConnectUnix(Socket().string());
      ready = fd >= 0;
      if (ready) ::close(fd);
      else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ready);
    session_ = std::make_unique<rapi::RapiSession>(Socket().string());
    ASSERT_EQ(0, session_->InitSync(std::chrono::seconds(cv::test::kGuardSeconds)));
    // The package installation copies the library into the handheld's Windows folder.
    const std::string image = cv::test::ReadAll(BinDir() / "libCorvaneSync.so");
    const uint32_t h = session_->CreateFile(u"\\Windows\\libCorvaneSync.so", rapi::GENERIC_WRITE, 0, rapi::CREATE_ALWAYS, 0x80);
    ASSERT_NE(rapi::kInvalidHandle, h);
    // The image goes over in pieces of at most 16384 bytes; 40000 bytes would travel as 16384,
    // 16384 and 7232.
    for (size_t at = 0; at < image.size(); at += 16384) {
      uint32_t written = 0;
      ASSERT_TRUE(session_->WriteFile(h, image.data() + at, uint32_t(std::min<size_t>(16384, image.size() - at)), &written));
    }
    ASSERT_TRUE(session_->CloseHandle(h));
  }
  void TearDown() override {
    // The reader stops first, then the session, then the host, so neither client outlives the
    // server. googletest also comes here when SetUp fails, so each step has to cope with a start
    // that got only half way.
    TheApp().ExitInstance();
    session_.reset();
    // A host that never started leaves -1 here, and kill with -1 would signal every process the
    // user may signal.
    if (host_ > 0) {
      ::kill(host_, SIGTERM);
      // Waiting reaps the child and makes sure it has exited before dir_ is destroyed.
      int status = 0;
      ::waitpid(host_, &status, 0);
    }
  }

  fs::path Root() const { return dir_.Path() / "handheld"; }
  fs::path Socket() const { return dir_.Path() / "rapi.sock"; }

  // The desktop's side of one SyncArticle exchange over the host's stream.
  std::vector<uint32_t> Stream(const std::vector<cv::test::SyncItem>& items) {
    std::unique_ptr<rapi::RapiStream> s;
    EXPECT_EQ(0, session_->InvokeStream(kLibrary, u"SyncArticle", RootBytes(), s));
    std::vector<uint32_t> replies;
    if (!s) return replies;
    auto put = [&](const CommandBytes& c) { return s->Write(c.Bytes().data(), uint32_t(c.Bytes().size())); };
    // A failed read yields all ones, which differs from the 1 that leads on to the pictures, so a
    // broken stream shows up in the returned replies.
    auto reply = [&] {
      uint32_t v = 0;
      return s->Read(&v, 4) ? v : 0xFFFFFFFFu;
    };
    put(CommandBytes().Dword(19));
    for (const auto& item : items) {
      put(CommandBytes().Article(item.article));
      const uint32_t a = reply();
      // Bit 0 of the first reply asks for the icon. The answer to the icon is read and dropped, or
      // the next read would take it for the article's second reply.
      if (a & 1) {
        put(CommandBytes().Block(item.icon));
        reply();
      }
      const uint32_t b = reply();
      replies.push_back(b);
      if (b != 1) continue;
      for (uint32_t i = 0; i < item.pictures.size(); ++i) {
        put(CommandBytes().Dword(21).Dword(item.article.id).Dword(i));
        // Each step depends on a nonzero reply to the one before: 21 offers picture i of the
        // article, 22 carries its bytes, and 23 follows once they are acknowledged.
        if (reply() && put(CommandBytes().Dword(22).Block(item.pictures[i])) && reply()) put(CommandBytes().Dword(23));
      }
    }
    put(CommandBytes().Dword(20));
    uint32_t more = 0;
    // After the closing command the host must end the stream; a further dword would mean both
    // sides had lost step.
    EXPECT_FALSE(s->Read(&more, 4));
    return replies;
  }
  std::vector<uint32_t> Invoke(const std::u16string& function, Bytes input) {
    Bytes out;
    EXPECT_EQ(0, session_->Invoke(kLibrary, function, std::move(input), out));
    return Dwords(std::string(out.begin(), out.end()));
  }

  cv::test::TempDir dir_;
  pid_t host_ = -1;
  std::unique_ptr<rapi::RapiSession> session_;
};

cv::test::SyncItem Article(uint32_t id, const std::string& title) {
  cv::test::SyncItem item;
  item.article.id = id;
  item.article.title = title;
  item.article.source = "Valley Post";
  item.article.icon = "valley";
  // Higher ids are received later: 0x10 gives 1700000016 and 0x11 gives 1700000017.
  item.article.received = 1700000000 + id;
  // The image source "0" is the index into pictures, so showing the page makes the reader fetch
  // that one picture.
  item.article.body = "<p>" + title + "</p><img src=\"0\">";
  item.icon = cv::test::SolidBmp(0x2E8B57);
  item.pictures = {cv::test::SolidBmp(0xD2691E, 40, 20)};
  return item;
}

TEST_F(ReaderHostTest, TheReaderFollowsTheDesktopsSyncAndTheDesktopSeesTheReadersChanges) {
  ASSERT_EQ((std::vector<uint32_t>{1, 1}), Stream({Article(0x10, "Apples"), Article(0x11, "Bread")}));
  std::vector<std::string> boxes;
  TheApp().SetMessageBoxHandler([&](const std::string& text, const std::string&, int) {
    boxes.push_back(text);
    return int(kIdYes);
  });
  TheApp().SetQuitHandler([] {});
  ASSERT_TRUE(TheApp().InitInstance(Root()));
  CMainFrame& frame = TheApp().Frame();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(2u, frame.List().ItemCount());

  // A synchronisation while the reader runs: the list follows.
  ASSERT_EQ((std::vector<uint32_t>{1}), Stream({Article(0x12, "Cherries")}));
  ASSERT_TRUE(WaitFor([&] { return frame.List().ItemCount() == 3; }));

  // Read "Apples" with its picture, then delete "Bread" from its view.
  frame.List().Press(0);
  frame.List().Release(0);
  // Looked up afresh at each use, because the dialog appears only some time after the press and is
  // gone after the delete. No dialog, or one of another type, gives null.
  auto view = [&] { return dynamic_cast<CArticleViewDialog*>(frame.ActiveDialog()); };
  ASSERT_TRUE(WaitFor([&] { return view() && view()->PicturesServed() >= 1; }));
  view()->OnCommand(kNextArticleCommand);
  // The second page is "Bread". Waiting for it makes the delete command act on that article and
  // not on "Apples".
  ASSERT_TRUE(WaitFor([&] { return view()->PagesLoaded() >= 2; }));
  view()->OnCommand(kDeleteCommand);
  ASSERT_TRUE(WaitFor([&] { return frame.ActiveDialog() == nullptr; }));
  EXPECT_EQ(2u, frame.List().ItemCount());

  // The desktop's next synchronisation, through the host, while the reader still runs.
  EXPECT_EQ(std::vector<uint32_t>{0x11}, Invoke(u"GetUserDeletedArticles", RootBytes()));
  const std::vector<uint32_t> ids = Invoke(u"GetIDList", RootBytes());
  ASSERT_EQ(2u, ids.at(0));
  EXPECT_EQ(0x10u, ids[1]);  // by title: Apples, Cherries
  EXPECT_EQ(0x12u, ids[2]);
  // The last dword holds read flags in list order from bit 0: 1 means the first article is read
  // and the second is not. The mask keeps just those two bits.
  EXPECT_EQ(1u, ids.back() & 3) << "Apples read, Cherries not";
}

}  // namespace
