// The connection watcher: a WATCH connection to the handheld host, re-established while none answers.
#include <sys/socket.h>
#include <unistd.h>

#include "platform/rapi/RapiSession.h"

namespace cv::rapi {

ConnectionWatcher::ConnectionWatcher(std::string socketPath, Callback callback, std::chrono::milliseconds retry)
    : socketPath_(std::move(socketPath)), callback_(std::move(callback)), retry_(retry) {}

ConnectionWatcher::~ConnectionWatcher() { Stop(); }

bool ConnectionWatcher::Start() {
  Stop();
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = false;
  wake_.Reset();
  thread_ = std::thread([this] { Run(); });
  return true;
}

void ConnectionWatcher::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
  }
  wake_.Set();
  if (thread_.joinable()) thread_.join();
}

void ConnectionWatcher::Run() {
  for (;;) {
    int fd = ConnectUnix(socketPath_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) {
        if (fd >= 0) ::close(fd);
        return;
      }
      fd_ = fd;
    }
    if (fd >= 0) {
      FrameWriter hello, watch;
      hello.U32(kHello).U32(kProtocolVersion);
      watch.U32(kWatch);
      std::string reply;
      bool active = false;
      if (SendFrame(fd, hello.Body()) && RecvFrame(fd, reply, 5000) && SendFrame(fd, watch.Body()) &&
          RecvFrame(fd, reply, 5000)) {
        std::string event;
        // Events are two words; nothing longer is accepted.
        while (RecvFrame(fd, event, -1, 8)) {
          FrameReader r(event);
          uint32_t code = 0;
          if (!r.U32(code)) break;
          active = code != kEventDisconnection;
          callback_(code);
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ::close(fd);
        fd_ = -1;
      }
      // A host that went away without a word has disconnected all the same.
      if (active) callback_(kEventDisconnection);
    }
    if (wake_.Wait(retry_)) return;
  }
}

}  // namespace cv::rapi
