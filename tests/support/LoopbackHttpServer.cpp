// The loopback HTTP server of the tests: one thread accepting, one per connection.
#include "tests/support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace cv::test {

namespace {

// Only ASCII A to Z change, whatever the locale, so other bytes pass through as they came.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Used only when a route gives no reason of its own; a code outside the list still gets a
// well-formed status line, for example "HTTP/1.1 418 Status".
const char* ReasonFor(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// The extension is compared in lower case, so "A.HTML" is text/html as well. No charset is named,
// which leaves the encoding to the page.
std::string ContentTypeFor(const std::filesystem::path& file) {
  std::string ext = Lower(file.extension().string());
  if (ext == ".html" || ext == ".htm") return "text/html";
  if (ext == ".txt") return "text/plain";
  if (ext == ".xml" || ext == ".rss") return "application/xml";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  if (ext == ".gif") return "image/gif";
  if (ext == ".css") return "text/css";
  return "application/octet-stream";
}

// send may take only part of the data, so the loop goes on from what was accepted. MSG_NOSIGNAL
// turns a peer that has gone away into a false result; without it SIGPIPE could end the whole test
// process.
bool SendAll(int fd, const std::string& data) {
  size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

std::string HttpRequest::Header(std::string_view name) const {
  // When a header is repeated the first one received wins. An empty value can't be told from an
  // absent header.
  std::string wanted = Lower(std::string(name));
  for (const auto& [key, value] : headers)
    if (Lower(key) == wanted) return value;
  return "";
}

LoopbackHttpServer::LoopbackHttpServer(std::chrono::seconds maxLifetime) : maxLifetime_(maxLifetime) {}

LoopbackHttpServer::~LoopbackHttpServer() { Stop(); }

void LoopbackHttpServer::AddRoute(const std::string& target, HttpRoute route) {
  // Connection threads look routes up under the same mutex, so routes may be added while the
  // server runs. A second route for the same target replaces the first.
  std::lock_guard<std::mutex> lock(mutex_);
  routes_[target] = std::move(route);
}

void LoopbackHttpServer::AddHandler(const std::string& target, std::function<HttpRoute(const HttpRequest&)> handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handlers_[target] = std::move(handler);
}

// Folders are tried in the order they were added and the first matching prefix decides, so
// "/site/img/" must be added before "/site/" to be reached.
void LoopbackHttpServer::ServeFolder(const std::string& prefix, const std::filesystem::path& folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folders_.emplace_back(prefix, folder);
}

int LoopbackHttpServer::Start() {
  // While the listener is open, another call returns the same port and starts no second acceptor.
  if (listenFd_ >= 0) return port_;
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return 0;
  int one = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one; getsockname below writes the chosen port back into
  // addr.
  addr.sin_port = 0;
  socklen_t len = sizeof addr;
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listenFd_, 64) != 0 ||
      ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || ::pipe(wakePipe_) != 0) {
    ::close(listenFd_);
    // Back to -1, so that Stop has nothing to do and Start can be tried again.
    listenFd_ = -1;
    return 0;
  }
  port_ = ntohs(addr.sin_port);
  // Both are set before the thread starts, because AcceptLoop reads them in its first pass.
  stopping_ = false;
  deadline_ = std::chrono::steady_clock::now() + maxLifetime_;
  acceptor_ = std::thread([this] { AcceptLoop(); });
  return port_;
}

void LoopbackHttpServer::Stop() {
  // Makes a repeated call harmless, such as the destructor's after a test has called Stop itself.
  if (listenFd_ < 0) return;
  stopping_ = true;
  if (wakePipe_[1] >= 0) {
    // The byte ends the poll in AcceptLoop at once instead of letting it run out its 200 ms.
    char c = 'x';
    [[maybe_unused]] ssize_t n = ::write(wakePipe_[1], &c, 1);
  }
  // The acceptor goes first: it alone adds to workers_, so the list is final once it has ended.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> workers;
  {
    // The threads are taken out under the lock but joined without it. They lock mutex_ themselves
    // in Serve and Answer, so joining them while holding it could deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    workers.swap(workers_);
  }
  for (auto& t : workers)
    if (t.joinable()) t.join();
  ::close(listenFd_);
  // The descriptors are closed only after the joins, when no thread polls them any more; -1 lets
  // Start open new ones.
  listenFd_ = -1;
  for (int& fd : wakePipe_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

std::string LoopbackHttpServer::BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

void LoopbackHttpServer::AcceptLoop() {
  while (!stopping_) {
    if (std::chrono::steady_clock::now() > deadline_) {
      stopping_ = true;  // the server stops by itself after its lifetime
      break;
    }
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakePipe_[0], POLLIN, 0}};
    // The timeout bounds how late the deadline above is noticed: about 200 ms on an idle server.
    int n = ::poll(fds, 2, 200);
    if (n <= 0) continue;
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // The new thread owns fd and closes it once Serve returns. Finished threads stay in workers_
    // until Stop joins them.
    std::lock_guard<std::mutex> lock(mutex_);
    workers_.emplace_back([this, fd] {
      Serve(fd);
      ::close(fd);
    });
  }
}

// Waits in small steps so that Stop never waits long for a delayed or silent answer.
static bool WaitOrStop(const std::atomic<bool>& stopping, std::chrono::milliseconds total) {
  // True means the full time passed, false that the server is stopping, by Stop or at the end of
  // its lifetime.
  auto end = std::chrono::steady_clock::now() + total;
  while (std::chrono::steady_clock::now() < end) {
    if (stopping) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return !stopping;
}

void LoopbackHttpServer::Serve(int fd) {
  // Lives across requests: bytes read beyond one request are the start of the next.
  std::string buffer;
  // Keep-alive: answer requests on this connection until the peer closes it.
  while (!stopping_) {
    size_t headerEnd;
    while ((headerEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      // The short timeout lets an idle keep-alive connection notice stopping_ within about 100 ms.
      int r = ::poll(&p, 1, 100);
      if (stopping_) return;
      if (r <= 0) continue;
      char chunk[4096];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
      if (buffer.size() > (1 << 20)) return;
    }
    HttpRequest request;
    std::istringstream head(buffer.substr(0, headerEnd));
    std::getline(head, request.requestLine);
    if (!request.requestLine.empty() && request.requestLine.back() == '\r') request.requestLine.pop_back();
    std::istringstream rl(request.requestLine);
    rl >> request.method >> request.target;
    std::string line;
    size_t contentLength = 0;
    while (std::getline(head, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      // Strips leading spaces; for a value of spaces only the search gives npos and erase empties
      // it.
      value.erase(0, value.find_first_not_of(' '));
      request.headers.emplace_back(line.substr(0, colon), value);
      if (Lower(line.substr(0, colon)) == "content-length") contentLength = std::stoul(value);
    }
    // Drops the head and its blank line, leaving any part of the body that came along. With a
    // Content-Length of 10 and 4 bytes here, the loop below reads on for the other 6.
    buffer.erase(0, headerEnd + 4);
    while (buffer.size() < contentLength) {
      char chunk[4096];
      ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      buffer.append(chunk, static_cast<size_t>(n));
    }
    // The body is discarded, so handlers and the log see only the head.
    buffer.erase(0, contentLength);
    {
      // Logged before answering, so delayed and silent requests count too. The lock must end with
      // this block because Answer takes the same mutex.
      std::lock_guard<std::mutex> lock(mutex_);
      log_.push_back(request);
    }

    HttpRoute route = Answer(request);
    if (route.neverAnswer) {
      WaitOrStop(stopping_, std::chrono::hours(1));
      return;
    }
    if (route.delay.count() > 0 && !WaitOrStop(stopping_, route.delay)) return;

    std::string response = "HTTP/1.1 " + std::to_string(route.status) + " " +
                           (route.reason.empty() ? ReasonFor(route.status) : route.reason) + "\r\n";
    bool close = Lower(request.Header("Connection")) == "close";
    for (const auto& [key, value] : route.headers) response += key + ": " + value + "\r\n";
    // A HEAD answer also states the length of the body it leaves out.
    response += "Content-Length: " + std::to_string(route.body.size()) + "\r\n";
    if (close) response += "Connection: close\r\n";
    response += "\r\n";
    if (request.method != "HEAD") response += route.body;
    if (!SendAll(fd, response) || close) return;
  }
}

HttpRoute LoopbackHttpServer::Answer(const HttpRequest& request) {
  // Without a '?' find gives npos and substr keeps the whole target.
  std::string path = request.target.substr(0, request.target.find('?'));
  std::function<HttpRoute(const HttpRequest&)> handler;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // For "/a?x=1" the full target is tried first, then "/a"; for each key a handler comes before
    // a route.
    for (const std::string& key : {request.target, path}) {
      if (auto h = handlers_.find(key); h != handlers_.end()) {
        handler = h->second;
        break;
      }
      if (auto r = routes_.find(key); r != routes_.end()) return r->second;
    }
  }
  // Called without the lock, so a handler may block or use the server's own methods without
  // holding up other connections.
  if (handler) return handler(request);

  std::vector<std::pair<std::string, std::filesystem::path>> folders;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    folders = folders_;
  }
  for (const auto& [prefix, folder] : folders) {
    if (path.compare(0, prefix.size(), prefix) != 0) continue;
    std::string rest = path.substr(prefix.size());
    // Refuses any "..", even within a name such as "a..b.html"; the break leads to the 404 below.
    if (rest.find("..") != std::string::npos) break;
    std::filesystem::path file = folder / rest;
    std::error_code ec;
    // The bare prefix leaves rest empty, so the folder's own index.html is served. With ec a
    // missing path gives false instead of an exception.
    if (std::filesystem::is_directory(file, ec)) file /= "index.html";
    std::ifstream in(file, std::ios::binary);
    if (!in) break;
    std::ostringstream body;
    body << in.rdbuf();
    HttpRoute route;
    route.headers.emplace_back("Content-Type", ContentTypeFor(file));
    route.body = body.str();
    return route;
  }
  HttpRoute notFound;
  notFound.status = 404;
  notFound.headers.emplace_back("Content-Type", "text/html");
  notFound.body = "<html><body>Not Found</body></html>";
  return notFound;
}

std::vector<std::string> LoopbackHttpServer::RequestLines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> lines;
  for (const auto& r : log_) lines.push_back(r.requestLine);
  return lines;
}

std::vector<HttpRequest> LoopbackHttpServer::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return log_;
}

int LoopbackHttpServer::CountRequests(const std::string& target) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // The query is part of the target: "/echo?x=1" does not count for "/echo".
  return static_cast<int>(std::count_if(log_.begin(), log_.end(), [&](const HttpRequest& r) { return r.target == target; }));
}

void LoopbackHttpServer::ClearLog() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.clear();
}

}  // namespace cv::test
