// Downloader against the loopback server: headers, redirects, statuses, limits, saving.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "engine/HttpDownloader.h"
#include "engine/ScriptEngine.h"
#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

namespace cv::engine {
namespace {

using namespace std::chrono_literals;
using cv::test::HttpRoute;
using cv::test::LoopbackHttpServer;
using cv::test::ReadAll;
using cv::test::TempDir;
using cv::test::WriteAll;

// Exercises the downloader over real sockets: routes are set up on a loopback server, a download
// is made, and then the result code, the last status, the text and the server's request log are
// compared. The log matters as much as the result, because several rules are about requests that
// must not be sent. Tests of limits use small values so that they end quickly. For a body that
// arrives too slowly to finish there is a separate socket server, and one such download goes
// through the script engine.
HttpRoute Page(int status, std::string body, std::vector<std::pair<std::string, std::string>> headers = {}) {
  HttpRoute route;
  route.status = status;
  route.body = std::move(body);
  route.headers = std::move(headers);
  return route;
}

// The header name can be chosen so that a test can send it in lower case.
HttpRoute Redirect(int status, const std::string& location, const char* name = "Location") {
  return Page(status, "moved", {{name, location}});
}

// Short enough for failing tests to finish soon. The overall deadline and the body size keep their
// defaults; tests about those set them on the returned copy.
HttpLimits Short() {
  HttpLimits limits;
  limits.connect = 2000ms;
  limits.receive = 1000ms;
  limits.rawSend = 300ms;
  return limits;
}

class HttpDownloaderTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(server_.Start(), 0); }
  std::string Url(const std::string& target) const { return server_.BaseUrl() + target; }

  // A broken time-out must fail the test, not hang it: the server gives up after a while.
  LoopbackHttpServer server_{std::chrono::seconds(30)};
};

TEST_F(HttpDownloaderTest, SendsTheFixedHeadersAndReadsTheBody) {
  server_.AddRoute("/news/a.html?x=1&y=2", Page(200, "<html>story</html>"));
  std::string text = "kept:";
  int status = 0;
  EXPECT_EQ(DownloadUrlToString(Url("/news/a.html?x=1&y=2"), &text, &status), kHttpOk);
  EXPECT_EQ(text, "kept:<html>story</html>");  // appended, never emptied
  EXPECT_EQ(status, 200);
  const auto requests = server_.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].requestLine, "GET /news/a.html?x=1&y=2 HTTP/1.1");
  EXPECT_EQ(requests[0].Header("Accept"),
            "image/jpeg, image/gif, image/jpg, image/png, image/mng, image/bmp, text/plain, text/html, text/htm");
  EXPECT_EQ(requests[0].Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)");

  // A blank in a page's link goes out as %20, as a browser sends it.
  server_.AddRoute("/news/two%20words.html", Page(200, "blank"));
  // Empties the request log, so the comparison below sees only the request with the blank in it.
  server_.ClearLog();
  text.clear();
  EXPECT_EQ(DownloadUrlToString(Url("/news/two words.html"), &text), kHttpOk);
  EXPECT_EQ(text, "blank");
  EXPECT_EQ(server_.RequestLines(), std::vector<std::string>{"GET /news/two%20words.html HTTP/1.1"});
}

TEST_F(HttpDownloaderTest, StatusesAndRedirects) {
  server_.AddRoute("/ok", Page(200, "target"));
  server_.AddRoute("/denied", Page(401, "login"));
  server_.AddRoute("/missing", Page(404, "not here"));
  server_.AddRoute("/broken", Page(500, "oops"));
  server_.AddRoute("/moved301", Redirect(301, Url("/ok")));
  server_.AddRoute("/moved302", Redirect(302, Url("/ok")));
  server_.AddRoute("/moved303", Redirect(303, Url("/ok")));
  server_.AddRoute("/lower", Redirect(302, Url("/ok"), "location"));
  // Leads to "/ok" only by way of "/moved302", which makes two redirects in a row.
  server_.AddRoute("/twice", Redirect(302, Url("/moved302")));
  server_.AddRoute("/relative", Redirect(302, "/ok"));
  server_.AddRoute("/toftp", Redirect(302, "ftp://127.0.0.1/x"));
  server_.AddRoute("/nolocation", Page(302, "nowhere"));
  server_.AddRoute("/tomissing", Redirect(302, Url("/missing")));
  server_.AddRoute("/todenied", Redirect(302, Url("/denied")));

  // The status belongs to the last answer received: "/tomissing" gives 404 from its target, while
  // "/relative" gives the 302 itself because its target is not requested. A 401 fails even without
  // a redirect, but a 404 or 500 opens when asked for directly and fails only as the target of
  // one.
  const struct {
    const char* target;
    int result;
    int status;
    const char* body;  // nullptr: not opened
    int okRequests;    // requests that reached /ok
  } cases[] = {
      {"/ok", kHttpOk, 200, "target", 1},
      {"/denied", kHttpUnauthorized, 401, nullptr, 0},
      {"/missing", kHttpOk, 404, "not here", 0},  // error pages open; the caller looks at the status
      {"/broken", kHttpOk, 500, "oops", 0},
      {"/moved301", kHttpOk, 200, "target", 1},
      {"/moved302", kHttpOk, 200, "target", 1},
      {"/moved303", kHttpOk, 200, "target", 1},
      {"/lower", kHttpOk, 200, "target", 1},
      {"/twice", kHttpRedirectNotOk, 302, nullptr, 0},  // the second redirect is not followed
      {"/relative", kHttpBadRedirect, 302, nullptr, 0},
      {"/toftp", kHttpRedirectScheme, 302, nullptr, 0},
      {"/nolocation", kHttpNoLocation, 302, nullptr, 0},
      {"/tomissing", kHttpRedirectNotOk, 404, nullptr, 0},
      {"/todenied", kHttpRedirectNotOk, 401, nullptr, 0},
  };
  for (const auto& c : cases) {
    // Cleared for each row, so that okRequests counts the requests of this row alone.
    server_.ClearLog();
    CHttpDownloader downloader;
    EXPECT_EQ(downloader.OpenUrl(Url(c.target)), c.result) << c.target;
    EXPECT_EQ(downloader.LastStatus(), c.status) << c.target;
    std::string text;
    if (c.body) {
      EXPECT_EQ(downloader.ReadAll(&text), kHttpOk) << c.target;
      EXPECT_EQ(text, c.body) << c.target;
    } else {
      EXPECT_EQ(downloader.ReadAll(&text), kHttpLibraryError) << c.target;  // closed on failure
    }
    EXPECT_EQ(server_.CountRequests("/ok"), c.okRequests) << c.target;
  }
  server_.ClearLog();
  CHttpDownloader once;
  EXPECT_EQ(once.OpenUrl(Url("/twice")), kHttpRedirectNotOk);
  // The log shows where it stops: the first redirect is followed, the second answer is read, and
  // "/ok" is not requested.
  EXPECT_EQ(server_.RequestLines(), (std::vector<std::string>{"GET /twice HTTP/1.1", "GET /moved302 HTTP/1.1"}));
}

TEST_F(HttpDownloaderTest, UrlsThatAreNotHttpFailWithoutTraffic) {
  for (const std::string& url : {std::string("ftp://127.0.0.1/x"), std::string("/news/a.html"), std::string(""),
                                std::string("news/a.html"), std::string("http://"), std::string("file:///etc/hosts"),
                                std::string("mailto:a@b.c")}) {
    CHttpDownloader downloader;
    EXPECT_EQ(downloader.OpenUrl(url), kHttpBadUrl) << url;
    CHttpDownloader raw;
    EXPECT_EQ(raw.SendGetRequest(url), kHttpBadUrl) << url;
  }
  EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpDownloaderTest, HttpsIsAcceptedButAPlainServerIsRefusedCleanly) {
  server_.AddRoute("/s", Page(200, "plain"));
  // A secure address that points at the port of the plain server, so that the connection is made
  // but the handshake cannot succeed.
  const std::string url = "https://127.0.0.1:" + std::to_string(server_.Port()) + "/s";
  HttpLimits limits = Short();
  limits.connect = 500ms;  // the TLS handshake belongs to the connect phase
  CHttpDownloader downloader(limits);
  EXPECT_EQ(downloader.OpenUrl(url), kHttpLibraryError);  // the TLS handshake fails, not the scheme check
  EXPECT_FALSE(downloader.LastError().empty());
  // The redirect to https is followed and fails at the handshake; a refused scheme would give
  // kHttpRedirectScheme, as the ftp redirect does.
  server_.AddRoute("/tohttps", Redirect(302, url));
  CHttpDownloader redirected(limits);
  EXPECT_EQ(redirected.OpenUrl(Url("/tohttps")), kHttpLibraryError);
}

TEST_F(HttpDownloaderTest, SilentServerHitsTheReceiveLimit) {
  HttpRoute silent;
  silent.neverAnswer = true;
  server_.AddRoute("/silent", silent);
  server_.AddRoute("/slow", [] {
    HttpRoute r = Page(200, "late");
    // Four seconds against a receive limit of one, so the client gives up before the answer comes.
    r.delay = 4000ms;
    return r;
  }());
  CHttpDownloader downloader(Short());
  EXPECT_EQ(downloader.OpenUrl(Url("/silent")), kHttpLibraryError);
  std::string text;
  EXPECT_EQ(DownloadUrlToString(Url("/slow"), &text, nullptr, Short()), kHttpLibraryError);
  EXPECT_EQ(text, "");
}

// A server that answers at once and then sends its body one byte every 50 ms: it never falls under
// the receive limit, so only the overall deadline ends the download. Stops when the client leaves.
class TricklingServer {
 public:
  TricklingServer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The port was left at zero, so the system picks a free one, and getsockname tells which.
    // Listening starts before the thread does, so a client can connect even if the thread has not
    // reached accept yet.
    socklen_t length = sizeof address;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(listen_, 1);
    // Serves a single connection; a test that needs a second download needs another server.
    thread_ = std::thread([this] {
      const int fd = ::accept(listen_, nullptr, nullptr);
      // Reached when the object is destroyed before any client came: the shutdown in the
      // destructor ends the wait.
      if (fd < 0) return;
      char request[4096];
      (void)::recv(fd, request, sizeof request, 0);
      const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
      // MSG_NOSIGNAL makes a send to a departed client return an error. Otherwise the signal for a
      // broken connection would end the whole test program.
      bool open = ::send(fd, head.data(), head.size(), MSG_NOSIGNAL) > 0;
      // At most 2000 of the promised 100000 bytes are sent, so the client never sees a complete
      // body.
      for (int i = 0; open && i < 2000 && !stop_; ++i) {  // at most 100 s, far past any limit here
        open = ::send(fd, "x", 1, MSG_NOSIGNAL) == 1;
        std::this_thread::sleep_for(50ms);
      }
      ::close(fd);
    });
  }
  ~TricklingServer() {
    // The order matters: the flag stops the sending loop, the shutdown wakes a waiting accept, and
    // the socket is closed only after the thread has ended and no longer uses it.
    stop_ = true;
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/trickle"; }

 private:
  int listen_ = -1;
  int port_ = 0;
  // Atomic because the destructor sets it while the server thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(HttpDownloaderDeadline, ATricklingServerIsCutOffByTheOverallDeadline) {
  EXPECT_LE(HttpLimits().total, std::chrono::milliseconds(120000));
  EXPECT_EQ(HttpLimits::Unlimited().total, HttpLimits().total);  // no download may hang for good
  TricklingServer server;
  HttpLimits limits = Short();
  // A byte every 50 ms keeps the download well inside the one-second receive limit, so after about
  // eight bytes only this deadline can end it.
  limits.total = 400ms;
  CHttpDownloader downloader(limits);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(downloader.OpenUrl(server.Url()), kHttpLibraryError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);  // a generous ceiling: the limit is 0.4 s
  EXPECT_NE(downloader.LastError().find("longer than 400 ms"), std::string::npos) << downloader.LastError();
}

// The engine passes its limits to every page download: a trickled page fails the pass and the
// run goes on, well inside the injected deadline.
TEST(HttpDownloaderDeadline, AnEngineRunGivesUpATrickledPage) {
  TricklingServer server;
  TempDir dir;
  // LIST_ADD after the download serves as a marker: list 2 stays empty only if the pass ends at
  // the failed page.
  WriteAll(dir / "Trickle_harvo.txt", "BEGIN_DEF\n source \"S\"\n Start_URL \"" + server.Url() +
                                          "\"\n CALL Main\nEND\nBEGIN_PROCESS Main\n DOWNLOAD_PAGE\n LIST_ADD LIST_2 \"x\"\n");
  CScriptEngine engine(nullptr);
  HttpLimits limits = Short();
  limits.total = 400ms;
  engine.SetHttpLimits(limits);
  const auto start = std::chrono::steady_clock::now();
  // The run itself returns 0 although its only page failed; the failure shows in ErrorCode.
  EXPECT_EQ(engine.RunTestScript((dir / "Trickle_harvo.txt").string(), dir.Path().string()), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
  EXPECT_EQ(engine.ErrorCode(), kErrDownload);
  EXPECT_TRUE(engine.LinkList(2).empty());  // the pass was abandoned
  EXPECT_EQ(engine.PagesDownloaded(), 0);
}

TEST_F(HttpDownloaderTest, SendGetRequestWaitsOnlyForTheAnswerHeaders) {
  HttpRoute silent;
  silent.neverAnswer = true;
  server_.AddRoute("/silent", silent);
  // A body of 1 MiB, far more than a call that waits only for the headers has to take in.
  server_.AddRoute("/ping?id=7", Page(200, std::string(1 << 20, 'x')));
  CHttpDownloader quiet(Short());
  // The same silence gives kHttpLibraryError from OpenUrl; here it has a code of its own, after
  // the 300 ms of rawSend.
  EXPECT_EQ(quiet.SendGetRequest(Url("/silent")), kHttpRawSendTimeout);
  CHttpDownloader ping(Short());
  EXPECT_EQ(ping.SendGetRequest(Url("/ping?id=7")), kHttpOk);
  EXPECT_EQ(ping.LastStatus(), 200);
  EXPECT_EQ(server_.CountRequests("/ping?id=7"), 1);
  const auto requests = server_.Requests();
  EXPECT_EQ(requests.back().Header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)");
}

TEST_F(HttpDownloaderTest, UnreachableServer) {
  // A port that was free a moment ago: nothing listens there.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero, so bind picks a free one. The socket never listens, and once it is closed
  // a connection to that port is refused.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/x";
  CHttpDownloader downloader(Short());
  EXPECT_EQ(downloader.OpenUrl(url), kHttpLibraryError);
  CHttpDownloader ping(Short());
  EXPECT_EQ(ping.SendGetRequest(url), kHttpOk);  // pings may get lost; only a silent server is reported
}

TEST_F(HttpDownloaderTest, SavesExactBytesAndNeverAnErrorPage) {
  std::string picture;
  // 37 is odd, so the products run through all 256 byte values before they repeat, and 5000 bytes
  // cover each of them many times.
  for (int i = 0; i < 5000; ++i) picture.push_back(static_cast<char>(i * 37));  // NULs, CR, LF included
  server_.AddRoute("/img/a.gif", Page(200, picture));
  server_.AddRoute("/img/gone.gif", Page(404, "<html>404</html>"));
  server_.AddRoute("/img/err.gif", Page(503, "<html>busy</html>"));
  TempDir dir;

  EXPECT_EQ(DownloadUrlToFile(Url("/img/a.gif"), dir / "a"), kHttpOk);
  EXPECT_EQ(ReadAll(dir / "a"), picture);

  // An existing file stands in for an earlier picture: the 404 must neither empty nor replace it,
  // and the 503 must not create the file "new".
  WriteAll(dir / "old", "previous picture");
  EXPECT_EQ(DownloadUrlToFile(Url("/img/gone.gif"), dir / "old"), kHttpErrorStatus);
  EXPECT_EQ(DownloadUrlToFile(Url("/img/err.gif"), dir / "new"), kHttpErrorStatus);
  EXPECT_EQ(ReadAll(dir / "old"), "previous picture");
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));

  // A missing target folder is reported as an error and not created.
  EXPECT_EQ(DownloadUrlToFile(Url("/img/a.gif"), dir / "no-such-folder" / "a"), kHttpFileError);
  EXPECT_FALSE(std::filesystem::exists(dir / "no-such-folder"));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()), {}), 2);  // a and old, no leftovers
}

// Script threads download side by side, each with its own downloader.
TEST_F(HttpDownloaderTest, ThreadsDownloadIndependently) {
  // Each path has its own letter and length, from 20000 times "a" to 20007 times "h", so an answer
  // that reaches the wrong thread is noticed.
  for (int i = 0; i < 8; ++i) server_.AddRoute("/p" + std::to_string(i), Page(200, std::string(20000 + i, 'a' + i)));
  // One counter per thread: each thread writes only its own element, and the vector is read after
  // all have been joined, so no lock is needed.
  std::vector<int> failures(8, 0);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      for (int round = 0; round < 5; ++round) {
        std::string text;
        const int r = DownloadUrlToString(Url("/p" + std::to_string(i)), &text);
        if (r != kHttpOk || text != std::string(20000 + i, 'a' + i)) ++failures[i];
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(8, 0));
}

TEST_F(HttpDownloaderTest, OversizedAnswerFailsAndClosedObjectMakesNoRequest) {
  server_.AddRoute("/big", Page(200, std::string(5000, 'b')));
  HttpLimits limits = Short();
  // The answer has 5000 bytes, five times what is allowed here.
  limits.maxBodyBytes = 1000;
  CHttpDownloader downloader(limits);
  EXPECT_EQ(downloader.OpenUrl(Url("/big")), kHttpLibraryError);
  EXPECT_TRUE(downloader.BodyTooLarge());
  EXPECT_EQ(downloader.LastError(), "answer larger than 1000 bytes");
  // The whole-download forms say which failure it was: too large, or any other.
  std::string text;
  // OpenUrl reports the excess as a general library error and leaves the distinction to
  // BodyTooLarge; this function turns it into kHttpTooLarge.
  EXPECT_EQ(DownloadUrlToString(Url("/big"), &text, nullptr, limits), kHttpTooLarge);
  TempDir dir;
  EXPECT_EQ(DownloadUrlToFile(Url("/big"), dir / "big", limits), kHttpTooLarge);
  EXPECT_FALSE(std::filesystem::exists(dir / "big"));
  // The same limits with a failed connection: the result must not be kHttpTooLarge when size was
  // not the cause.
  EXPECT_EQ(DownloadUrlToString("http://127.0.0.1:1/", &text, nullptr, limits), kHttpLibraryError);
  server_.ClearLog();
  // The failed download closed this object, so it refuses another one without sending anything;
  // the log was cleared just before to show that.
  EXPECT_EQ(downloader.OpenUrl(Url("/big")), kHttpOtherError);
  EXPECT_TRUE(server_.Requests().empty());
}

}  // namespace
}  // namespace cv::engine
