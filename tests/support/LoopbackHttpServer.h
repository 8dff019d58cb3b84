// A small HTTP/1.1 server on 127.0.0.1 for tests: fixed routes, delays, silence, folders, request log.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cv::test {

struct HttpRoute {
  int status = 200;
  std::string reason;                                     // default: the usual text for status
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
  std::string body;
  std::chrono::milliseconds delay{0};  // wait before answering
  bool neverAnswer = false;            // read the request, then keep silent until stopped
};

struct HttpRequest {
  std::string method;
  std::string target;       // as sent, with the query
  std::string requestLine;  // "GET /x HTTP/1.1"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string Header(std::string_view name) const;  // case-insensitive, "" when absent
};

class LoopbackHttpServer {
 public:
  // The server stops by itself after maxLifetime even if the test forgets it.
  explicit LoopbackHttpServer(std::chrono::seconds maxLifetime = std::chrono::seconds(300));
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Routes match the request target exactly (path with query), else the path without query.
  void AddRoute(const std::string& target, HttpRoute route);
  // Answers from a handler, for routes that depend on the request.
  void AddHandler(const std::string& target, std::function<HttpRoute(const HttpRequest&)> handler);
  // Serves files below folder under the URL prefix ("/site/"); 404 for anything missing or
  // outside the folder.
  void ServeFolder(const std::string& prefix, const std::filesystem::path& folder);

  // Binds 127.0.0.1 on a free port and starts answering; returns the port (0 on failure).
  int Start();
  void Stop();

  int Port() const { return port_; }
  std::string BaseUrl() const;  // "http://127.0.0.1:<port>"

  std::vector<std::string> RequestLines() const;  // every request line received, in order
  std::vector<HttpRequest> Requests() const;
  int CountRequests(const std::string& target) const;  // by target, exact
  void ClearLog();

 private:
  void AcceptLoop();
  void Serve(int fd);
  HttpRoute Answer(const HttpRequest& request);

  mutable std::mutex mutex_;
  std::map<std::string, HttpRoute> routes_;
  std::map<std::string, std::function<HttpRoute(const HttpRequest&)>> handlers_;
  std::vector<std::pair<std::string, std::filesystem::path>> folders_;
  std::vector<HttpRequest> log_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
  std::atomic<bool> stopping_{false};
  std::chrono::steady_clock::time_point deadline_;
  std::chrono::seconds maxLifetime_;
  int listenFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  int port_ = 0;
};

}  // namespace cv::test
