// FtpTransfer: one FTP session (connect, put, disconnect) on libcurl, with wall-clock limits on every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/wintypes.h"

namespace cv::publish {

// Time limits of the FTP calls; tests shorten them.
struct FtpLimits {
  std::chrono::milliseconds connect{30000};
  // A put gets (size / 5,000 bytes) times perBlock, never less than minimum.
  std::chrono::milliseconds putMinimum{120000};
  std::chrono::milliseconds putPerBlock{60000};
  // A put, or a wait for the server's reply or its data connection, that makes no progress for
  // this long ends as a time-out (whole seconds; at least one).
  std::chrono::milliseconds stall{30000};
};

// The limit of one put of a file of size bytes.
std::chrono::milliseconds PutTimeLimit(uint64_t size, const FtpLimits& limits = FtpLimits());

enum FtpTransferType : int { kFtpAscii = 1, kFtpBinary = 2 };

// Result codes of Connect besides libcurl's own (which are returned as they are).
inline constexpr int kFtpSessionFailed = 1;  // no session could be made, or the attempt timed out

// One session per object: the preferences dialog and a running update never share one. A
// process-wide lock lets only one FTP call run at a time, so two sessions never interleave.
// Belongs to one thread at a time.
class FtpTransfer {
 public:
  explicit FtpTransfer(FtpLimits limits = FtpLimits());
  ~FtpTransfer();
  FtpTransfer(const FtpTransfer&) = delete;
  FtpTransfer& operator=(const FtpTransfer&) = delete;

  // Logs in ("host:port" names another port) and makes sure remoteRoot/newsFolder and its
  // "images" exist. 0 when connected; otherwise an error code, and LastResponse says why.
  // Files go over passive data connections (EPSV, then PASV); a server that refuses both gets
  // active ones.
  int Connect(const std::string& hostName, const std::string& remoteRoot, const std::string& userName,
              const std::string& password, const std::string& newsFolder);
  // Stores the local file at the remote path (ASCII or binary). On a time-out (the file's whole
  // limit, or no progress for the stall limit) the session is closed and TimedOut is set: the
  // server stopped answering, so nothing more is tried on it; the result is FALSE.
  BOOL PutFile(const std::filesystem::path& localPath, const std::string& remotePath, int transferType);
  bool TimedOut() const { return timedOut_; }
  void Disconnect();

  bool IsConnected() const { return connected_; }
  // remote root + "/" + news folder.
  const std::string& CurrentFolder() const { return folder_; }
  // The server's last failure reply ("530 Authentication failed."), or what went wrong. The
  // server's bytes below 0x20 and 0x7F are written as \xNN (a reply of several lines is joined
  // with blanks), so the text can reach a terminal or the log as it is.
  const std::string& LastResponse() const { return lastResponse_; }
  // The reply code of LastResponse; 0 when it was not a server reply.
  long LastResponseCode() const { return lastCode_; }

 private:
  struct Session;
  int Login();
  int PerformLocked(long timeoutMs);
  int PerformPut(FILE* file, uint64_t size, int transferType);
  std::string UrlOf(const std::string& path, bool folder) const;

  FtpLimits limits_;
  std::unique_ptr<Session> session_;
  bool connected_ = false;
  bool timedOut_ = false;
  bool active_ = false;  // the server refused passive data connections
  std::string host_, user_, password_, root_, news_, folder_;
  std::string lastResponse_;
  long lastCode_ = 0;
};

}  // namespace cv::publish
