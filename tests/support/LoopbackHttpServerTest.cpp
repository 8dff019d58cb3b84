// The tests' loopback HTTP server: routes, delays, silence, folders, request log.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

using namespace std::chrono_literals;
using cv::test::HttpRoute;
using cv::test::LoopbackHttpServer;

namespace {

// One request on a fresh connection; the raw answer, or "" when none came within limit.
std::string Fetch(int port, const std::string& target, std::chrono::milliseconds limit = 2000ms) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A refused connection gives the same "" as silence.
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return "";
  }
  // "Connection: close" makes the server hang up after its answer, so recv returns 0 and the loop
  // ends before the limit.
  std::string request = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  send(fd, request.data(), request.size(), 0);
  std::string answer;
  auto end = std::chrono::steady_clock::now() + limit;
  // The limit covers the whole answer, and whatever has arrived by then is returned.
  while (std::chrono::steady_clock::now() < end) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 20) <= 0) continue;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) break;
    answer.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return answer;
}

}  // namespace

TEST(LoopbackServer, RoutesFoldersAndLog) {
  cv::test::TempDir dir;
  std::filesystem::create_directories(dir / "site" / "news");
  cv::test::WriteAll(dir / "site" / "news" / "a.html", "<p>story</p>");
  LoopbackHttpServer server;
  HttpRoute moved;
  moved.status = 302;
  moved.headers.push_back({"Location", "/site/news/a.html"});
  server.AddRoute("/old", moved);
  server.ServeFolder("/site/", dir / "site");
  server.AddHandler("/echo", [](const cv::test::HttpRequest& r) {
    HttpRoute route;
    // Asks for "host" while Fetch sends "Host", so this also covers the case-insensitive lookup.
    route.body = r.Header("host");
    return route;
  });
  int port = server.Start();
  ASSERT_GT(port, 0);

  std::string a = Fetch(port, "/old");
  // The route sets no reason, so "Found" comes from the server's own table.
  EXPECT_NE(a.find("HTTP/1.1 302 Found\r\n"), std::string::npos);
  EXPECT_NE(a.find("Location: /site/news/a.html\r\n"), std::string::npos);
  std::string b = Fetch(port, "/site/news/a.html");
  EXPECT_NE(b.find("Content-Type: text/html"), std::string::npos);
  // The body is 12 characters long and must end the answer.
  EXPECT_EQ(b.substr(b.size() - 12), "<p>story</p>");
  // Fetch sends the target as written, so the ".." reaches the server unresolved.
  EXPECT_NE(Fetch(port, "/site/../secret").find(" 404 "), std::string::npos);
  // The handler is registered as "/echo" and is found once the query is dropped.
  EXPECT_NE(Fetch(port, "/echo?x=1").find("127.0.0.1"), std::string::npos);
  // Each Fetch ends before the next begins, which fixes the order; the refused request is logged
  // too.
  EXPECT_EQ(server.RequestLines(),
            (std::vector<std::string>{"GET /old HTTP/1.1", "GET /site/news/a.html HTTP/1.1",
                                      "GET /site/../secret HTTP/1.1", "GET /echo?x=1 HTTP/1.1"}));
  EXPECT_EQ(server.CountRequests("/old"), 1);
}

TEST(LoopbackServer, DelayAndSilence) {
  LoopbackHttpServer server;
  HttpRoute slow;
  slow.body = "late";
  slow.delay = 300ms;
  server.AddRoute("/slow", slow);
  HttpRoute silent;
  silent.neverAnswer = true;
  server.AddRoute("/silent", silent);
  int port = server.Start();

  // Headers wait for the delay as well, so 100 ms of a 300 ms delay brings no bytes at all.
  EXPECT_EQ(Fetch(port, "/slow", 100ms), "");
  auto start = std::chrono::steady_clock::now();
  EXPECT_NE(Fetch(port, "/slow").find("late"), std::string::npos);
  // The second request has its own full delay; 280 leaves 20 ms of tolerance.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 280ms);
  EXPECT_EQ(Fetch(port, "/silent", 200ms), "");

  // Stopping does not wait for the silent connection.
  start = std::chrono::steady_clock::now();
  server.Stop();
  // The silent answer would wait an hour, but checks for stopping every 5 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

TEST(LoopbackServer, StopsByItselfAfterItsLifetime) {
  LoopbackHttpServer server(1s);
  int port = server.Start();
  // Any answer, even a 404, shows the server is up.
  EXPECT_NE(Fetch(port, "/x").find(" 404 "), std::string::npos);
  // The one-second lifetime plus a poll of up to 200 ms ends by about 1.2 s, which leaves some 300
  // ms to spare.
  std::this_thread::sleep_for(1500ms);
  // The listening socket stays open until Stop, so connecting can still succeed; nobody accepts,
  // and Fetch runs out its 200 ms.
  EXPECT_EQ(Fetch(port, "/x", 200ms), "");
}
