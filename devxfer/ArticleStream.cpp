// The desktop half of the article stream: commands and pieces to the handheld, its replies read back.
#include <fstream>

#include "devxfer/CvSyncEngine.h"
#include "platform/rapi/TextCodec.h"

namespace cv::devxfer {

namespace {

enum Command : uint32_t {
  kArticle = 17,
  kArticleEnd = 18,
  kStart = 19,
  kEnd = 20,
  kPictureOpen = 21,
  kPictureData = 22,
  kPictureClose = 23,
  kLogoOpen = 24,
  kLogoData = 25,
  kLogoClose = 26,
};
constexpr size_t kPiece = 16384;

// Writes and reads the stream's primitives. What is written gathers in a buffer and goes out in
// one write when a reply is awaited (or the buffer is large), so a command and its payload
// travel together instead of as many small writes. After the first failure every call fails,
// so the exchange ends at once and nothing more is written.
class Wire {
 public:
  Wire(rapi::RapiStream& stream, uint64_t& sent) : stream_(stream), sent_(sent) {}
  bool Dword(uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return Raw(b, 4);
  }
  bool Text(const std::string& s) { return Dword(uint32_t(s.size())) && Raw(s.data(), s.size()); }
  bool Block(const void* data, size_t size) { return Dword(uint32_t(size)) && Raw(data, size); }
  bool Reply(uint32_t& v) {
    uint8_t b[4];
    if (!Flush() || !stream_.Read(b, 4)) return ok_ = false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }
  bool Flush() {
    if (!ok_) return false;
    if (!pending_.empty() && !stream_.Write(pending_.data(), uint32_t(pending_.size()))) return ok_ = false;
    sent_ += pending_.size();
    pending_.clear();
    return true;
  }
  bool Ok() const { return ok_; }

 private:
  static constexpr size_t kFlushAt = 256 * 1024;
  bool Raw(const void* data, size_t size) {
    if (!ok_) return false;
    pending_.append(static_cast<const char*>(data), size);
    return pending_.size() < kFlushAt || Flush();
  }
  rapi::RapiStream& stream_;
  uint64_t& sent_;
  std::string pending_;
  bool ok_ = true;
};

// Sends a file in pieces after its open command was answered: data pieces while the handheld
// accepts them, then the close command unless it refused one. False when the stream failed.
bool SendPieces(Wire& wire, std::ifstream& file, uint32_t dataCommand, uint32_t closeCommand, uint32_t last) {
  std::vector<char> buffer(kPiece);
  while (last) {
    file.read(buffer.data(), std::streamsize(kPiece));
    size_t got = size_t(file.gcount());
    if (got) {
      if (!wire.Dword(dataCommand) || !wire.Block(buffer.data(), got) || !wire.Reply(last)) return false;
    }
    if (got < kPiece) break;
  }
  if (last && !wire.Dword(closeCommand)) return false;
  return true;
}

}  // namespace

BOOL CCvSyncEngine::SyncArticle(const std::vector<DeviceSyncItem>& items, BOOL sendPictures) {
  WriteRegDWORD(u"CVWinExpactedDllVersion", kDeviceProtocol);
  std::unique_ptr<rapi::RapiStream> stream;
  std::string root = rapi::Utf16Bytes(rapi::Utf8ToUtf16(dataRoot_));
  if (session_->InvokeStream(kDeviceLibrary, u"SyncArticle", std::vector<uint8_t>(root.begin(), root.end()), stream) !=
          0 ||
      !stream) {
    lastError_ = kErrorRapi;
    return FALSE;
  }
  stream->SetTimeout(options_.callTimeout);
  stats_.bytesSent += root.size();
  Wire wire(*stream, stats_.bytesSent);
  if (!wire.Dword(kStart)) return FALSE;
  bool stopped = false;
  uint32_t refused = 0;
  for (const DeviceSyncItem& item : items) {
    if (Stopping()) {
      stopped = true;
      break;
    }
    std::string iconName = DeviceFileName(item.iconPath);
    std::string logoName = DeviceFileName(item.logoPath);
    std::string body;
    std::vector<std::string> pictures;
    if (!ToDeviceHtml(item.articlePath, body, sendPictures ? &pictures : nullptr)) continue;
    ++stats_.articles;
    wire.Dword(kArticle);
    for (uint32_t v : {item.id, item.read, item.received, item.articleDate, item.readTime}) wire.Dword(v);
    for (const std::string* s : std::initializer_list<const std::string*>{&item.title, &iconName, &logoName, &item.author, &item.source, &item.primaryCategory,
                                 &item.secondaryCategory, &item.region, &body})
      wire.Text(*s);
    uint32_t replyA = 0, replyB = 0, ack = 0;
    if (!wire.Dword(kArticleEnd) || !wire.Reply(replyA)) return FALSE;
    if (replyA & 1) {
      std::vector<uint8_t> icon;
      if (!MakeIcon(item.iconPath, icon)) icon.clear();
      if (!wire.Block(icon.data(), icon.size()) || !wire.Reply(ack)) return FALSE;
    }
    if (!wire.Reply(replyB)) return FALSE;
    if (replyB == 0) {
      // The handheld could not store it; an empty body it never stores, and that is no failure.
      if (!body.empty()) ++refused;
      continue;
    }
    if (replyB == 1) ++stats_.stored;
    if (replyA & 2) {
      std::ifstream logo(item.logoPath, std::ios::binary);
      if (logo) {
        uint32_t opened = 0;
        if (!wire.Dword(kLogoOpen) || !wire.Text(logoName) || !wire.Reply(opened)) return FALSE;
        if (!SendPieces(wire, logo, kLogoData, kLogoClose, opened)) return FALSE;
      }
    }
    for (uint32_t index = 0; index < pictures.size(); ++index) {
      std::filesystem::path file = PictureFile(pictures[index]);
      std::ifstream picture;
      if (!file.empty()) picture.open(file, std::ios::binary);
      if (!picture) continue;
      uint32_t opened = 0;
      if (!wire.Dword(kPictureOpen) || !wire.Dword(item.id) || !wire.Dword(index) || !wire.Reply(opened)) return FALSE;
      if (!SendPieces(wire, picture, kPictureData, kPictureClose, opened)) return FALSE;
      ++stats_.pictures;
    }
  }
  if (!wire.Dword(kEnd) || !wire.Flush()) return FALSE;
  // The handheld closes its end when it has stored everything; waiting for that keeps the
  // next call from racing the last article.
  uint32_t none = 0;
  stream->Read(&none, 4);
  lastError_ = stopped ? kErrorCancelled : refused ? kErrorBadReply : kErrorNone;
  return lastError_ == kErrorNone;
}

}  // namespace cv::devxfer
