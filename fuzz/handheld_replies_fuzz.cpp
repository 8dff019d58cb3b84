// Fuzz target: the desktop's sync engine reading whatever a handheld answers.
//
// A handheld host stand-in listens on a Unix socket for the whole run. An input is a list of
// connections, each a u32 little-endian length and that many bytes: the k-th connection the
// desktop opens gets the k-th piece as everything the handheld ever sends on it (frames of the
// socket protocol, then a stream's raw replies), after which the handheld stops sending and reads
// on until the desktop closes. The desktop meanwhile runs the calls of a synchronisation: the
// session, the registry, the version, the id list, the deleted list, the article stream with a
// logo, an icon and a picture, read marks and the storage card.
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devxfer/CvSyncEngine.h"
#include "platform/rapi/RapiProtocol.h"

namespace {

namespace fs = std::filesystem;
using cv::devxfer::CCvSyncEngine;

void Write(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class Handheld {
 public:
  Handheld() {
    std::signal(SIGPIPE, SIG_IGN);
    const char* dir = std::getenv("TMPDIR");
    std::string templ = std::string(dir != nullptr ? dir : "/tmp") + "/handheld_replies_fuzz_XXXXXX";
    if (!mkdtemp(templ.data())) std::abort();
    folder_ = templ;
    socket_ = (folder_ / "hh.sock").string();
    MakeArticles();
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (socket_.size() >= sizeof addr.sun_path) std::abort();
    std::strncpy(addr.sun_path, socket_.c_str(), sizeof addr.sun_path - 1);
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listener_, 16) != 0)
      std::abort();
    std::thread([this] { Accept(); }).detach();
  }

  const std::string& Socket() const { return socket_; }
  const fs::path& Articles() const { return articles_; }

  // The pieces the next connections get; Finish waits until every connection served is closed.
  void Start(std::vector<std::string> pieces) {
    std::lock_guard<std::mutex> lock(mutex_);
    pieces_ = std::move(pieces);
    next_ = 0;
  }
  void Finish() {
    std::unique_lock<std::mutex> lock(mutex_);
    pieces_.clear();
    idle_.wait(lock, [this] { return open_ == 0; });
  }

 private:
  void MakeArticles() {
    articles_ = folder_ / "articles";
    for (const char* sub : {"aml", "images", "logos", "Lozenge"}) fs::create_directories(articles_ / sub);
    const std::string picture = (articles_ / "images" / "p_1").string();
    Write(articles_ / "aml" / "a.aml",
          "<new>T\r\n<catset>Source=S</catset>\r\n\r\n<p>caf\xc3\xa9</p><img src=\"" + picture + "\">\r\n");
    Write(articles_ / "images" / "p_1", std::string(20000, 'p'));  // two pieces
    Write(articles_ / "logos" / "S", "logo");
    Write(articles_ / "Lozenge" / "Sloz.ico", "not a picture");
  }

  void Accept() {
    for (;;) {
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      std::string piece;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (next_ < pieces_.size()) piece = pieces_[next_];
        ++next_;
        ++open_;
      }
      std::thread([this, fd, piece = std::move(piece)] { Serve(fd, piece); }).detach();
    }
  }

  // Sends the piece while reading what the desktop sends, until the desktop closes.
  void Serve(int fd, const std::string& piece) {
    std::thread drain([fd] {
      char buffer[65536];
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    });
    cv::rapi::SendAll(fd, piece.data(), piece.size());
    ::shutdown(fd, SHUT_WR);
    drain.join();
    ::close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    if (--open_ == 0) idle_.notify_all();
  }

  fs::path folder_, articles_;
  std::string socket_;
  int listener_ = -1;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::vector<std::string> pieces_;
  size_t next_ = 0;
  int open_ = 0;
};

Handheld& TheHandheld() {
  static Handheld* handheld = new Handheld;
  return *handheld;
}

std::vector<std::string> Pieces(const uint8_t* data, size_t size) {
  std::vector<std::string> pieces;
  size_t at = 0;
  while (at + 4 <= size && pieces.size() < 8) {
    size_t n = size_t(data[at]) | size_t(data[at + 1]) << 8 | size_t(data[at + 2]) << 16 | size_t(data[at + 3]) << 24;
    at += 4;
    n = std::min(n, size - at);
    pieces.emplace_back(reinterpret_cast<const char*>(data + at), n);
    at += n;
  }
  return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Handheld& handheld = TheHandheld();
  handheld.Start(Pieces(data, size));
  {
    cv::devxfer::SyncEngineOptions options;
    options.socketPath = handheld.Socket();
    options.connectTimeout = std::chrono::milliseconds(5000);
    options.callTimeout = std::chrono::milliseconds(5000);
    CCvSyncEngine engine(options);
    engine.SetArticlesFolder(handheld.Articles());
    BOOL connected = FALSE;
    engine.InitiateSession(&connected);
    if (connected) {
      engine.SetDeviceTime();
      uint32_t protocol = 0, minor = 0, build = 0;
      engine.GetVersion(&protocol, &minor, &build);
      std::vector<cv::devxfer::DeviceReadEntry> entries;
      engine.GetIDList(entries);
      std::vector<uint32_t> deleted;
      engine.GetUserDeletedArticles(deleted);
      engine.ClearUserDeletedArticles();
      engine.DeleteArticles({1, 2});
      engine.SetSortOrder(1);
      cv::devxfer::DeviceSyncItem item;
      item.articlePath = (handheld.Articles() / "aml" / "a.aml").string();
      item.logoPath = (handheld.Articles() / "logos" / "S").string();
      item.iconPath = (handheld.Articles() / "Lozenge" / "Sloz.ico").string();
      item.title = "T";
      item.id = 7;
      item.source = "S";
      engine.SyncArticle({item, item}, TRUE);
      engine.SetReadFlags(entries);
      cv::devxfer::FlashCardEntry card;
      engine.GetStorageCardInfo(card);
    }
    engine.Disconnect();
  }
  handheld.Finish();
  return 0;
}
