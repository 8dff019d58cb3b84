// ArticleSyncStream: the handheld side of the article command and reply exchange of one SyncArticle call.
#pragma once

#include <chrono>
#include <cstdint>

#include "handheld/sync/DeviceStoreWriter.h"
#include "platform/rapi/RapiExtension.h"

namespace cv::handheld {

namespace sync_cmd {
constexpr uint32_t kArticle = 17;
constexpr uint32_t kArticleEnd = 18;
constexpr uint32_t kStart = 19;
constexpr uint32_t kEnd = 20;
constexpr uint32_t kPictureOpen = 21;
constexpr uint32_t kPictureData = 22;
constexpr uint32_t kPictureClose = 23;
constexpr uint32_t kLogoOpen = 24;
constexpr uint32_t kLogoData = 25;
constexpr uint32_t kLogoClose = 26;
}  // namespace sync_cmd

// Limits on what the peer may announce, checked before anything is allocated or read: a
// length beyond them ends the exchange.
constexpr uint32_t kMaxPieceSize = 16384;           // logo and picture pieces
constexpr uint32_t kMaxTextSize = 64 * 1024;        // title, names, author, source, categories, region
constexpr uint32_t kMaxBodySize = 16 * 1024 * 1024; // the article body
constexpr uint32_t kMaxIconSize = 64 * 1024;        // a 16 by 16 bitmap is far smaller

// A batch of the exchange ends (its durable point) at the next article once it is this old or
// holds this many files. The handheld reader waits for the volume meanwhile (at most 5 s).
struct SyncBatchLimits {
  std::chrono::steady_clock::duration time = std::chrono::milliseconds(1500);
  size_t files = 4096;
};

// Reads commands from stream until the end command, a failed read or write, or a length over
// its limit, storing what arrives in batches. Batches finished before it returns are durable;
// the batch in transit is made durable only by the end command and is taken back when the
// exchange breaks off. The store must be open; a picture or logo left open is discarded by the
// caller's Close.
void RunArticleSyncStream(CDeviceStoreWriter& store, IRAPIStream& stream, SyncBatchLimits limits = {});

}  // namespace cv::handheld
