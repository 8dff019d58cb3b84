// The handheld side of ArticleSyncStream: commands in, store writes, replies out.
#include "handheld/sync/ArticleSyncStream.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "platform/rapi/TextCodec.h"

namespace cv::handheld {

namespace {

class Reader {
 public:
  explicit Reader(IRAPIStream& stream) : stream_(stream) {}

  bool Dword(uint32_t& value) {
    uint8_t b[4];
    uint32_t got = 0;
    if (stream_.Read(b, 4, &got) != 0 || got != 4) return false;
    value = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
  }

  // A length, checked against limit, then exactly that many bytes. The buffer grows with the
  // bytes that arrive, so a peer that announces a long body and sends little holds little.
  bool Bytes(std::string& out, uint32_t limit) {
    uint32_t n = 0;
    if (!Dword(n) || n > limit) return false;
    out.clear();
    constexpr size_t kFirstStep = 64 * 1024;
    size_t have = 0;
    while (have < n) {
      const size_t step = std::min<size_t>(n - have, std::max(have, kFirstStep));
      out.resize(have + step);
      uint32_t got = 0;
      if (stream_.Read(out.data() + have, uint32_t(step), &got) != 0 || got != step) return false;
      have += step;
    }
    return true;
  }

  bool Text(std::u16string& out, uint32_t limit) {
    std::string bytes;
    if (!Bytes(bytes, limit)) return false;
    out = rapi::DesktopTextToUtf16(bytes);
    return true;
  }

 private:
  IRAPIStream& stream_;
};

bool Reply(IRAPIStream& stream, uint32_t value) {
  uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  uint32_t put = 0;
  return stream.Write(b, 4, &put) == 0 && put == 4;
}

enum class Step { Continue, End };

Step Article(CDeviceStoreWriter& store, Reader& in, IRAPIStream& out) {
  DeviceArticle a;
  uint32_t* numbers[] = {&a.articleId, &a.readFlag, &a.receivedDate, &a.articleDate, &a.readTime};
  for (uint32_t* n : numbers)
    if (!in.Dword(*n)) return Step::End;
  std::u16string* texts[] = {&a.title,  &a.iconName,          &a.logoName,          &a.author,
                             &a.source, &a.primaryCategory, &a.secondaryCategory, &a.region};
  for (std::u16string* t : texts)
    if (!in.Text(*t, kMaxTextSize)) return Step::End;
  std::string body;
  uint32_t terminator = 0;
  if (!in.Bytes(body, kMaxBodySize) || !in.Dword(terminator)) return Step::End;
  if (terminator != sync_cmd::kArticleEnd) return Step::End;
  uint32_t replyA = (store.IconExists(a.iconName) ? 0 : 1) | (store.LogoExists(a.logoName) ? 0 : 2);
  if (!Reply(out, replyA)) return Step::End;
  if (replyA & 1) {
    std::string icon;
    if (!in.Bytes(icon, kMaxIconSize)) return Step::End;
    bool written = !icon.empty() && store.WriteIcon(a.iconName, icon.data(), icon.size());
    if (!Reply(out, written ? 1 : 0)) return Step::End;
  }
  uint32_t replyB = 0;
  if (store.ArticleIsStored(a.articleId))
    replyB = 2;
  else if (!body.empty())
    replyB = store.StoreArticle(a, body) == 0 ? 1 : 0;
  return Reply(out, replyB) ? Step::Continue : Step::End;
}

}  // namespace

void RunArticleSyncStream(CDeviceStoreWriter& store, IRAPIStream& stream, SyncBatchLimits limits) {
  Reader in(stream);
  uint32_t command = 0;
  if (!in.Dword(command) || command != sync_cmd::kStart) return;
  // The whole exchange is a few batches, each with one durable point. A batch counts only when
  // it arrived whole: it is made durable where the next article begins or at the end command.
  // When the exchange breaks off instead (the desktop killed, the connection lost), the batch in
  // transit is taken back, since its last article may still lack pictures that would never be
  // sent again; the next synchronisation sends that batch's articles once more.
  struct Batches {
    CDeviceStoreWriter& store;
    SyncBatchLimits limits;
    bool Renew() {
      if (store.InBatch() && store.BatchAge() < limits.time && store.PendingFiles() < limits.files) return true;
      if (store.InBatch() && !store.EndBatch()) return false;
      return store.BeginBatch();
    }
    void Finish() {
      if (store.InBatch()) store.EndBatch();
    }
    ~Batches() {
      if (store.InBatch()) store.AbortBatch();
    }
  } batches{store, limits};
  if (!batches.Renew()) return;
  while (in.Dword(command)) {
    // The reader may be waiting to write: a batch is kept short. It ends only where an article
    // begins, so that an article's record, body, logo and pictures are durable together and a
    // crash never keeps an article whose pictures did not arrive (it is sent again whole).
    if (command == sync_cmd::kArticle && !batches.Renew()) return;
    switch (command) {
      case sync_cmd::kArticle:
        if (Article(store, in, stream) == Step::End) return;
        break;
      case sync_cmd::kLogoOpen: {
        std::u16string name;
        if (!in.Text(name, kMaxTextSize) || !Reply(stream, store.OpenLogoFile(name) ? 1 : 0)) return;
        break;
      }
      case sync_cmd::kLogoData: {
        std::string piece;
        if (!in.Bytes(piece, kMaxPieceSize)) return;
        if (!Reply(stream, store.WriteLogoData(piece.data(), piece.size()) ? 1 : 0)) return;
        break;
      }
      case sync_cmd::kLogoClose:
        store.CloseLogoFile();
        break;
      case sync_cmd::kPictureOpen: {
        uint32_t id = 0, index = 0;
        if (!in.Dword(id) || !in.Dword(index) || !Reply(stream, store.OpenImageFile(id, index) ? 1 : 0)) return;
        break;
      }
      case sync_cmd::kPictureData: {
        std::string piece;
        if (!in.Bytes(piece, kMaxPieceSize)) return;
        if (!Reply(stream, store.WriteImageData(piece.data(), piece.size()) ? 1 : 0)) return;
        break;
      }
      case sync_cmd::kPictureClose:
        store.CloseImageFile();
        break;
      case sync_cmd::kEnd:
        batches.Finish();
        return;
      default:
        break;  // unknown commands are passed over without a reply
    }
  }
}

}  // namespace cv::handheld
