// CCvSyncEngine: one RAPI session with a Pocket PC, the sync library's export calls and the desktop half of the article stream.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/event.h"
#include "platform/rapi/RapiSession.h"
#include "platform/wintypes.h"

namespace cv::devxfer {

// Win32 codes the engine reports in its last error.
constexpr DWORD kErrorNone = 0;
constexpr DWORD kErrorFileNotFound = 2;
constexpr DWORD kErrorGeneric = 1359;    // connection failed, a reply of the wrong size
constexpr DWORD kErrorRapi = 2250;       // the RAPI call itself failed
constexpr DWORD kErrorBadReply = 1168;   // empty or malformed reply
constexpr DWORD kErrorCancelled = 1223;  // the connection attempt was cancelled

// The sync library's protocol that this desktop speaks.
constexpr uint32_t kDeviceProtocol = 13;

inline constexpr char16_t kDeviceLibrary[] = u"Windows\\CorvaneSync.dll";
inline constexpr char16_t kDeviceKey[] = u"SOFTWARE\\Veltrane Ltd.\\Corvame";

// One article's read state on the wire: id, read time, read flag (1 or 0).
struct DeviceReadEntry {
  uint32_t id = 0;
  uint32_t readTime = 0;
  uint32_t read = 0;
};

// The first storage card the handheld reports (the 540-byte record, decoded).
struct FlashCardEntry {
  uint32_t attributes = 0;
  uint64_t totalBytes = 0;
  uint64_t freeBytes = 0;
  std::u16string name;
  static constexpr size_t kSize = 540;
  // False when fewer than kSize bytes are given.
  bool Parse(const uint8_t* bytes, size_t size);
};

// One article queued for the handheld.
struct DeviceSyncItem {
  std::string articlePath;
  std::string logoPath;
  std::string iconPath;
  std::string title;
  uint32_t id = 0;
  std::string author, source, primaryCategory, secondaryCategory, region;
  uint32_t received = 0;
  uint32_t articleDate = 0;
  uint32_t readTime = 0;
  uint32_t read = 0;
};

struct SyncEngineOptions {
  std::string socketPath;
  // The handheld must answer a connection within this time.
  std::chrono::milliseconds connectTimeout{3000};
  // The longest wait for any one reply once connected, stream included: a handheld that stops
  // answering ends the run instead of holding the device-sync thread (and shut-down) forever.
  std::chrono::milliseconds callTimeout{20000};
  // Set from outside to end a run early: checked between articles of the stream and within an
  // article's rewrite, and every wait for the handheld gives up within 100 ms of it.
  const std::atomic<bool>* stop = nullptr;
};

// Counters of what went over the wire, for the log and the benchmark.
struct SyncStreamStats {
  uint64_t bytesSent = 0;
  uint32_t articles = 0;
  uint32_t stored = 0;
  uint32_t pictures = 0;
};

// One engine serves one run on one thread; only Cancel may be called from another thread. It
// does not decide what a failure means: every call leaves its code in GetLastError and answers
// TRUE only for 0, and the run chooses what to do.
class CCvSyncEngine {
 public:
  explicit CCvSyncEngine(SyncEngineOptions options);
  virtual ~CCvSyncEngine();
  CCvSyncEngine(const CCvSyncEngine&) = delete;
  CCvSyncEngine& operator=(const CCvSyncEngine&) = delete;

  // Where the articles and their pictures are; pictures named by article HTML are opened only
  // from its "images" folder.
  void SetArticlesFolder(const std::filesystem::path& folder) { articlesFolder_ = folder; }

  // ---- session ----
  BOOL InitiateSession(BOOL* connected);
  DWORD ConnectWithPPC();
  int32_t InitRapi(const std::shared_ptr<cv::Event>& cancel);
  void Cancel();
  void Disconnect();
  DWORD ReadRegDWORD(const std::u16string& name, DWORD* value);
  DWORD WriteRegDWORD(const std::u16string& name, DWORD value);
  DWORD CheckDeviceLibrary();
  DWORD GetStorageCardInfo(FlashCardEntry& entry);
  // Chooses the data root as the session does once connected (OnCard, the first card); asked
  // again after the package is installed, since the card list is the library's to give.
  BOOL ChooseDataRoot();

  // ---- exports ----
  BOOL GetVersion(uint32_t* protocol, uint32_t* minor, uint32_t* build);
  BOOL SetDeviceTime();
  BOOL GetIDList(std::vector<DeviceReadEntry>& entries);
  BOOL GetUserDeletedArticles(std::vector<uint32_t>& ids);
  BOOL ClearUserDeletedArticles();
  BOOL SetReadFlags(const std::vector<DeviceReadEntry>& entries);
  BOOL DeleteArticles(const std::vector<uint32_t>& ids);
  BOOL SetSortOrder(DWORD mode);
  BOOL SyncArticle(const std::vector<DeviceSyncItem>& items, BOOL sendPictures);

  // ---- conversions ----
  // The source's icon as a BMP of at most 16 x 16 pixels (a larger one is stretched to 16 x 16).
  // A picture with more pixels than a load decodes is left out with a notice.
  BOOL MakeIcon(const std::string& iconPath, std::vector<uint8_t>& bytes);
  // The article file as the handheld stores it: header lines dropped, local picture tags
  // pointed at their index in pictures (or removed without a list), the footer cut. FALSE
  // also when the stop flag is seen, which is read at every line and every picture tag.
  BOOL ToDeviceHtml(const std::string& articlePath, std::string& body, std::vector<std::string>* pictures) const;
  // The file in the articles folder's "images" folder that a picture tag's src names; empty
  // when the name is not a safe file name.
  std::filesystem::path PictureFile(const std::string& src) const;

  // ---- trace and state ----
  void Trace(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const std::string& GetTrace() const { return trace_; }
  // What a conversion left out and why, for the sync log; emptied by the call.
  std::vector<std::string> TakeNotices() { return std::exchange(notices_, {}); }
  DWORD GetLastError() const { return lastError_; }
  // "CvData", or the card's name (UTF-8, as the handheld gives it), '\' and "CvData".
  const std::string& GetDataRoot() const { return dataRoot_; }
  BOOL IsDataOnCard() const { return dataOnCard_; }
  const SyncStreamStats& Stats() const { return stats_; }
  // The characters the article rewrites have looked at so far: their work, for the tests.
  uint64_t RewriteSteps() const { return rewriteSteps_; }
  // The open session, for the package installation that shares it.
  cv::rapi::RapiSession& Session() { return *session_; }

  // The wire layout of the blocks, exposed for the tests.
  // The root is UTF-8, as GetDataRoot gives it.
  static std::vector<uint8_t> SetReadFlagsInput(const std::vector<DeviceReadEntry>& entries, const std::string& root);
  static bool ParseIdList(const std::vector<uint8_t>& reply, std::vector<DeviceReadEntry>& entries, DWORD* code);
  // The name the handheld files a logo or icon under: the path's file name, without a picture
  // extension only, so that "abc.com" and "abc.net" keep apart.
  static std::string DeviceFileName(const std::string& path);

 private:
  // The data root as UTF-16 bytes, appended after a block's fixed part.
  std::vector<uint8_t> WithRoot(std::vector<uint8_t> fixed) const;
  // Invokes an export; false when the invoke failed (last error 2250).
  bool Invoke(const char16_t* function, std::vector<uint8_t> input, std::vector<uint8_t>& output);
  bool Stopping() const { return options_.stop && options_.stop->load(); }

  SyncEngineOptions options_;
  std::unique_ptr<cv::rapi::RapiSession> session_;
  std::filesystem::path articlesFolder_;
  std::mutex cancelMutex_;
  std::shared_ptr<cv::Event> cancel_;
  std::shared_ptr<cv::rapi::RapiSession::Init> pendingInit_;
  DWORD lastError_ = 0;
  BOOL dataOnCard_ = FALSE;
  std::string dataRoot_;
  std::string trace_;
  std::vector<std::string> notices_;
  SyncStreamStats stats_;
  mutable uint64_t rewriteSteps_ = 0;
};

}  // namespace cv::devxfer
