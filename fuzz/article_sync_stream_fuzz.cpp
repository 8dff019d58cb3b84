// Fuzz target: the handheld's side of the article sync stream, fed the desktop's bytes from the input.
//
// The stream runs against a real article database in a temporary handheld folder (emptied now and
// then so that it does not grow without end); the handheld's replies are dropped.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "handheld/sync/ArticleSyncStream.h"
#include "handheld/sync/DeviceStoreWriter.h"

namespace {

namespace fs = std::filesystem;

class InputStream final : public IRAPIStream {
 public:
  InputStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  int Read(void* buffer, uint32_t n, uint32_t* got) override {
    if (got) *got = 0;
    if (n > size_ - pos_) return -1;  // the desktop is gone
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    if (got) *got = n;
    return 0;
  }
  int Write(const void*, uint32_t n, uint32_t* put) override {
    if (put) *put = n;
    return 0;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

const fs::path& Root() {
  static const fs::path root = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string templ = std::string(dir != nullptr ? dir : "/tmp") + "/article_sync_stream_fuzz_XXXXXX";
    if (!mkdtemp(templ.data())) std::abort();
    return fs::path(templ);
  }();
  return root;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static unsigned runs = 0;
  std::error_code ec;
  if (runs++ % 500 == 0) {
    fs::remove_all(Root() / "CvData", ec);
  }
  cv::handheld::CDeviceStoreWriter store{cv::handheld::DeviceRoot(Root())};
  if (store.Open(u"CvData") != 0) return 0;
  InputStream stream(data, size);
  cv::handheld::RunArticleSyncStream(store, stream);
  store.Close();
  return 0;
}
