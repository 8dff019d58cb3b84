// A scripted handheld on a Unix socket: answers the greeting, registry and file checks, replies to exports from a table
// and records what the desktop writes into a stream, so the engine is tested against exact replies.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/rapi/RapiProtocol.h"
#include "platform/rapi/TextCodec.h"

namespace cv::test {

class FakeHandheld {
 public:
  // Stream replies: given everything the desktop has written so far, every reply the handheld
  // has given by then; nothing when the stream has ended.
  using StreamScript = std::function<std::optional<std::string>(const std::string& received)>;

  explicit FakeHandheld(const std::filesystem::path& socket) : path_(socket.string()) {
    fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 8);
    thread_ = std::thread([this] { Accept(); });
  }
  ~FakeHandheld() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    for (auto& t : served_) t.join();
    ::close(fd_);
    ::unlink(path_.c_str());
  }

  // The reply of an export (missing: the invoke fails with "procedure not found").
  void Reply(const std::string& function, std::string bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[function] = std::move(bytes);
  }
  void Silent(bool silent) { silent_ = silent; }
  // Set, or cleared (nullptr) once a test has what it needs: the stream thread calls it under the lock.
  void Stream(StreamScript script) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_ = std::move(script);
  }

  std::string Input(const std::string& function) {
    std::lock_guard<std::mutex> lock(mutex_);
    return inputs_[function];
  }
  std::string Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  std::map<std::string, uint32_t> Registry() {
    std::lock_guard<std::mutex> lock(mutex_);
    return registry_;
  }
  void SetRegistry(const std::string& name, uint32_t v) {
    std::lock_guard<std::mutex> lock(mutex_);
    registry_[name] = v;
  }

 private:
  void Accept() {
    while (!stop_) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      served_.emplace_back([this, c] { Serve(c); });
    }
  }

  void Serve(int c) {
    std::string frame;
    while (rapi::RecvFrame(c, frame, 5000)) {
      rapi::FrameReader in(frame);
      uint32_t op = 0;
      in.U32(op);
      rapi::FrameWriter out;
      if (op == rapi::kHello) {
        if (silent_) continue;  // never greets: the desktop's wait runs out
        out.U32(1).U32(0).U32(2577).Text(u"Fake");
      } else if (op == rapi::kRegCreateKey) {
        out.U32(0).U32(0).U32(7).U32(1);
      } else if (op == rapi::kRegQueryValue || op == rapi::kRegSetValue) {
        uint32_t key = 0, type = 0;
        std::u16string name;
        std::string data;
        in.U32(key);
        in.Text(name);
        std::lock_guard<std::mutex> lock(mutex_);
        std::string n = rapi::Utf16ToUtf8(name);
        if (op == rapi::kRegSetValue) {
          in.U32(type);
          in.Bytes(data);
          uint32_t v = 0;
          std::memcpy(&v, data.data(), std::min<size_t>(4, data.size()));
          registry_[n] = v;
          out.U32(0).U32(0);
        } else if (registry_.count(n)) {
          uint32_t v = registry_[n];
          out.U32(0).U32(0).U32(4).Bytes(&v, 4);
        } else {
          out.U32(2).U32(2);
        }
      } else if (op == rapi::kRegCloseKey) {
        out.U32(0).U32(0);
      } else if (op == rapi::kCreateFile) {
        out.U32(9).U32(0);
      } else if (op == rapi::kCloseHandle) {
        out.U32(1).U32(0);
      } else if (op == rapi::kInvoke || op == rapi::kInvokeStream) {
        std::u16string lib, fn;
        std::string input;
        in.Text(lib);
        in.Text(fn);
        in.Bytes(input);
        std::string name = rapi::Utf16ToUtf8(fn);
        std::lock_guard<std::mutex> lock(mutex_);
        inputs_[name] = input;
        if (op == rapi::kInvokeStream) {
          rapi::FrameWriter ok;
          ok.U32(0).U32(0);
          rapi::SendFrame(c, ok.Body());
          mutex_.unlock();
          RunStream(c);
          mutex_.lock();
          break;
        }
        auto it = replies_.find(name);
        if (it == replies_.end())
          out.U32(uint32_t(rapi::HresultFromWin32(127))).U32(0).Bytes("");
        else
          out.U32(0).U32(0).Bytes(it->second);
      } else {
        out.U32(0).U32(87);
      }
      if (!rapi::SendFrame(c, out.Body())) break;
    }
    ::close(c);
  }

  // Reads the raw stream a byte at a time and sends whatever part of the script's replies
  // for the bytes so far has not gone out yet; the script says when the stream has ended.
  void RunStream(int c) {
    char b;
    size_t sent = 0;
    while (rapi::RecvExact(c, &b, 1, 5000)) {
      std::optional<std::string> replies;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_ += b;
        replies = script_ ? script_(received_) : std::optional<std::string>();
      }
      if (!replies) break;
      if (replies->size() > sent && !rapi::SendAll(c, replies->data() + sent, replies->size() - sent)) break;
      sent = std::max(sent, replies->size());
    }
    ::shutdown(c, SHUT_RDWR);
  }

  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::atomic<bool> silent_{false};
  std::thread thread_;
  std::vector<std::thread> served_;
  std::mutex mutex_;
  std::map<std::string, std::string> replies_;
  std::map<std::string, std::string> inputs_;
  std::map<std::string, uint32_t> registry_;
  std::string received_;
  StreamScript script_;
};

}  // namespace cv::test
