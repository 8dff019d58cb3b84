// A handheld folder for the reader's tests, filled the way a desktop synchronisation fills it.
#pragma once

#include <dlfcn.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "handheld/host/Device.h"
#include "handheld/sync/ArticleSyncStream.h"
#include "handheld/sync/DeviceStoreWriter.h"
#include "platform/rapi/RapiExtension.h"
#include "platform/rapi/TextCodec.h"
#include "tests/handheld/SyncPeer.h"
#include "tests/support/TestEnv.h"

namespace cv::test {

// One end of an in-memory duplex pipe: the handheld's stream.
class PipeStream final : public IRAPIStream {
 public:
  // Blocks until all n bytes are queued or the pipe is closed; there are no partial reads. Bytes
  // queued before Close can still be read, but if fewer than n remain the call fails, reports 0
  // and leaves them in the queue.
  int Read(void* buffer, uint32_t n, uint32_t* got) override {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return toHandheld_.size() >= n || closed_; });
    if (toHandheld_.size() < n) {
      if (got) *got = 0;
      return -1;
    }
    for (uint32_t i = 0; i < n; ++i) {
      static_cast<char*>(buffer)[i] = toHandheld_.front();
      toHandheld_.pop_front();
    }
    if (got) *got = n;
    return 0;
  }
  int Write(const void* buffer, uint32_t n, uint32_t* put) override {
    std::lock_guard<std::mutex> lock(mutex_);
    toDesktop_.insert(toDesktop_.end(), static_cast<const char*>(buffer), static_cast<const char*>(buffer) + n);
    if (put) *put = n;
    // Both ends wait on the same condition variable, so all waiters are woken and each tests its
    // own queue.
    ready_.notify_all();
    return 0;
  }
  // The desktop's end.
  void Send(const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    toHandheld_.insert(toHandheld_.end(), bytes.begin(), bytes.end());
    ready_.notify_all();
  }
  uint32_t Reply() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return toDesktop_.size() >= 4 || closed_; });
    // A closed pipe yields a value that is non-zero and has every bit set, so Sync takes it for
    // consent and runs on to its end without blocking.
    if (toDesktop_.size() < 4) return 0xFFFFFFFF;
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      v |= uint32_t(uint8_t(toDesktop_.front())) << (8 * i);
      toDesktop_.pop_front();
    }
    return v;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<char> toHandheld_, toDesktop_;
  bool closed_ = false;
};

struct SyncItem {
  SyncArticleItem article;
  std::string icon;                   // the icon file's bytes (a .bmp)
  std::string logo;                   // the logo file's bytes
  std::vector<std::string> pictures;  // the article's pictures, by index
};

// A fresh handheld folder with the sync library installed in its "Windows" folder, as the
// desktop's package installation leaves it.
class HandheldFolder {
 public:
  // A failed copy is ignored here; Invoke then finds no library and returns an empty string.
  HandheldFolder() {
    std::filesystem::create_directories(Root() / "Windows");
    const char* bin = std::getenv("CORVANE_BIN_DIR");
    if (bin) {
      std::error_code ec;
      std::filesystem::copy_file(std::filesystem::path(bin) / "libCorvaneSync.so",
                                 Root() / "Windows" / "libCorvaneSync.so", ec);
    }
    handheld::DeviceRoot(Root()).UseRegistry();
  }
  ~HandheldFolder() {
    // Runs before dir_ is destroyed, so the library is unloaded while its file still exists.
    if (library_) dlclose(library_);
  }
  const std::filesystem::path& Root() const { return dir_.Path(); }
  std::filesystem::path Data(const std::string& root = "CvData") const { return Root() / root; }

  // One SyncArticle exchange: the desktop's side of the article stream, answering the
  // handheld's replies as the desktop's sync engine does, against the sync library's handheld
  // side running on its own thread. Returns the handheld's B replies, one per article.
  std::vector<uint32_t> Sync(const std::vector<SyncItem>& items, const std::u16string& root = u"CvData") {
    PipeStream pipe;
    // The thread uses pipe and this object by reference, so it must be joined before Sync returns.
    // The pipe is closed even when Open fails; otherwise the desktop side would wait for a reply
    // forever.
    std::thread handheld([&] {
      handheld::CDeviceStoreWriter store{handheld::DeviceRoot(Root())};
      if (store.Open(root) == 0) handheld::RunArticleSyncStream(store, pipe);
      store.Close();
      pipe.Close();
    });
    std::vector<uint32_t> results;
    pipe.Send(CommandBytes().Dword(19).Bytes());
    for (const SyncItem& item : items) {
      pipe.Send(CommandBytes().Article(item.article).Bytes());
      const uint32_t a = pipe.Reply();
      if (a & 1) {
        pipe.Send(CommandBytes().Block(item.icon).Bytes());
        // This reply is read only to take it off the pipe; left there, it would be mistaken for B.
        pipe.Reply();
      }
      const uint32_t b = pipe.Reply();
      results.push_back(b);
      // A zero B means that neither logo nor pictures follow for this article.
      if (b == 0) continue;
      if ((a & 2) && !item.logo.empty()) {
        pipe.Send(CommandBytes().Dword(24).Text(item.article.logo).Bytes());
        uint32_t reply = pipe.Reply();
        // Blocks hold at most 16384 bytes and each waits for its reply: 40000 bytes go as 16384,
        // 16384 and 7232. A zero reply stops the blocks and also suppresses the closing 26.
        for (size_t at = 0; reply != 0 && at < item.logo.size(); at += 16384) {
          pipe.Send(CommandBytes().Dword(25).Block(item.logo.substr(at, 16384)).Bytes());
          reply = pipe.Reply();
        }
        if (reply != 0) pipe.Send(CommandBytes().Dword(26).Bytes());
      }
      for (size_t index = 0; index < item.pictures.size(); ++index) {
        pipe.Send(CommandBytes().Dword(21).Dword(item.article.id).Dword(uint32_t(index)).Bytes());
        uint32_t reply = pipe.Reply();
        const std::string& picture = item.pictures[index];
        // An empty picture sends no blocks, only 21 and, if accepted, 23.
        for (size_t at = 0; reply != 0 && at < picture.size(); at += 16384) {
          pipe.Send(CommandBytes().Dword(22).Block(picture.substr(at, 16384)).Bytes());
          reply = pipe.Reply();
        }
        if (reply != 0) pipe.Send(CommandBytes().Dword(23).Bytes());
      }
    }
    pipe.Send(CommandBytes().Dword(20).Bytes());
    handheld.join();
    return results;
  }

  // An export of the installed library, called as the desktop's remote invoke calls it.
  std::string Invoke(const char* name, const std::string& input) {
    // Loaded on first use and kept until destruction, so later calls meet the same library state.
    if (!library_) library_ = dlopen((Root() / "Windows" / "libCorvaneSync.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library_) return {};
    auto fn = reinterpret_cast<RapiExtensionFn>(dlsym(library_, name));
    if (!fn) return {};
    uint8_t* in = input.empty() ? nullptr : CvLocalAlloc(input.size());
    if (in) std::memcpy(in, input.data(), input.size());
    uint32_t size = 0;
    uint8_t* out = nullptr;
    fn(uint32_t(input.size()), in, &size, &out, nullptr);
    std::string result(reinterpret_cast<char*>(out), size);
    // The export's output buffer belongs to the caller and is freed once its bytes are copied.
    if (out) CvLocalFree(out);
    return result;
  }
  static std::string RootArgument(const std::u16string& root = u"CvData") { return rapi::Utf16Bytes(root); }
  // The ids that GetUserDeletedArticles reports, and GetIDList's ids with their read bits.
  std::vector<uint32_t> UserDeleted() { return Dwords(Invoke("GetUserDeletedArticles", RootArgument())); }
  std::vector<std::pair<uint32_t, bool>> IdList() {
    const std::vector<uint32_t> words = Dwords(Invoke("GetIDList", RootArgument()));
    std::vector<std::pair<uint32_t, bool>> out;
    if (words.empty()) return out;
    const uint32_t n = words[0];
    for (uint32_t i = 0; i < n; ++i) {
      // The reply holds the count n, n ids, 2n words not used here, then one bit per id, 32 to a
      // word. With n = 2 the ids are words 1 and 2 and the bits start in word 7.
      const uint32_t bits = words[1 + 3 * n + i / 32];
      out.push_back({words[1 + i], ((bits >> (i % 32)) & 1) != 0});
    }
    return out;
  }

 private:
  TempDir dir_;
  void* library_ = nullptr;
};

// A 16 by 16 24-bit .bmp of one colour (red, green, blue).
inline std::string SolidBmp(uint32_t rgb, int width = 16, int height = 16) {
  // Rows are padded to a multiple of 4 bytes: 16 pixels need 48 bytes as they are, while 5 pixels
  // need 15 and take 16.
  const uint32_t row = uint32_t((width * 24 + 31) / 32 * 4);
  const uint32_t pixels = row * uint32_t(height);
  std::string out = "BM";
  auto dword = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out += char((v >> (8 * i)) & 0xFF);
  };
  auto word = [&out](uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
  };
  // The pixels start at byte 54, after a 14-byte file header and a 40-byte info header. The
  // default 16 by 16 picture has 768 pixel bytes, 822 in all. All fields are little-endian.
  dword(54 + pixels);
  dword(0);
  dword(54);
  dword(40);
  dword(uint32_t(width));
  dword(uint32_t(height));
  word(1);
  word(24);
  dword(0);
  dword(pixels);
  dword(2835);
  dword(2835);
  dword(0);
  dword(0);
  for (int y = 0; y < height; ++y) {
    std::string line;
    for (int x = 0; x < width; ++x) {
      // A .bmp stores blue first, so 0xFF0000 (red) is written as 00 00 FF.
      line += char(rgb & 0xFF);
      line += char((rgb >> 8) & 0xFF);
      line += char((rgb >> 16) & 0xFF);
    }
    line.resize(row, '\0');
    out += line;
  }
  return out;
}

}  // namespace cv::test
