// HTTP GET client of the engine and the program: one object per download, libcurl underneath.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cv::engine {

// Result codes of the downloader.
enum HttpResult : int {
  kHttpOk = 0,
  kHttpBadUrl = -1,           // cannot be parsed, or the scheme is neither http nor https
  kHttpUnauthorized = -2,     // the server answered 401
  kHttpNoLocation = -3,       // a redirect answer without a Location header
  kHttpBadRedirect = -4,      // the redirect target cannot be parsed (a relative target, too)
  kHttpRedirectScheme = -5,   // the redirect target is neither http nor https
  kHttpRedirectNotOk = -6,    // the answer to the redirected request is not 200 (a second redirect, too)
  kHttpLibraryError = -7,     // connection, time-out (the overall one too), TLS or transfer failure; body over the size bound
  kHttpOtherError = -8,       // anything else while opening (no handle, object already closed)
  kHttpErrorStatus = -9,      // DownloadUrlToFile: the answer's status is 400 or above; nothing saved
  kHttpRawOpenFailed = -10,   // SendGetRequest: no handle could be made
  kHttpRawSendTimeout = -11,  // SendGetRequest: no answer within the raw send limit
  kHttpFileError = -12,       // SaveToFile: the file cannot be written; an old file stays as it was
  kHttpTooLarge = -13,        // DownloadUrlToString, DownloadUrlToFile: the body passed maxBodyBytes (OpenUrl: -7)
};

// Time limits and the size bound of one downloader. Tests shorten them; the script tester runs
// without time-outs (Unlimited).
struct HttpLimits {
  std::chrono::milliseconds connect{10000};
  // Longest stretch without any data while the request is sent or the answer received. libcurl
  // measures it in whole seconds, so it is rounded up to the next second.
  std::chrono::milliseconds receive{10000};
  std::chrono::milliseconds rawSend{5000};  // wall clock of SendGetRequest
  // Wall clock of one whole download, redirect included: a server that trickles a few bytes a
  // second passes the receive limit forever, and must still not hold a page open for hours.
  std::chrono::milliseconds total{120000};
  size_t maxBodyBytes = size_t(32) << 20;   // a larger answer fails with -7

  // No connect, receive or raw-send limit; the overall deadline stays, as no download may hang for good.
  static HttpLimits Unlimited() {
    HttpLimits limits;
    limits.connect = limits.receive = limits.rawSend = std::chrono::milliseconds(0);
    return limits;
  }
};

// One download: OpenUrl, then ReadAll or SaveToFile, then Close (the destructor closes too).
// OpenUrl fetches the whole answer (bounded by maxBodyBytes) before it returns, so reading and
// saving cannot fail on the network. Exactly one redirect (301, 302, 303) is followed; an answer
// with status 400 or above other than 401 still opens with 0 (LastStatus tells the caller).
// Belongs to the thread that created it.
// The agent name the program's requests carry.
inline constexpr std::string_view kDesktopUserAgent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)";

class CHttpDownloader {
 public:
  // A build of the downloader that names itself otherwise (the site-loader plug-ins) passes its
  // own agent name.
  explicit CHttpDownloader(HttpLimits limits = HttpLimits(), std::string_view userAgent = kDesktopUserAgent);
  ~CHttpDownloader();
  CHttpDownloader(const CHttpDownloader&) = delete;
  CHttpDownloader& operator=(const CHttpDownloader&) = delete;

  int OpenUrl(std::string_view url);
  // Appends the answer's body to *text (the caller passes an empty string).
  int ReadAll(std::string* text);
  // Writes the answer's body to path through a temporary file and a rename.
  int SaveToFile(const std::filesystem::path& path);
  // Releases everything; the object makes no further request.
  void Close();
  // Sends a GET and waits at most rawSend for the answer's headers; the body is not read.
  // 0 also when the server could not be reached: callers use it for pings that may get lost.
  int SendGetRequest(std::string_view url);

  // Status of the answer that was opened (after a redirect, the redirected one); 0 before.
  int LastStatus() const { return status_; }
  // The Content-Type header of the answer that was opened ("" when it had none): the page's
  // character set may be named there.
  const std::string& ContentType() const { return contentType_; }
  // libcurl's description of the last -7, for logs.
  const std::string& LastError() const { return error_; }
  // The last OpenUrl failed with -7 because the answer passed maxBodyBytes: the one failure whose
  // remedy (a smaller page) the script's author must be told.
  bool BodyTooLarge() const { return tooLarge_; }

  // The fixed request header block with the agent name, one "Name: value" per entry.
  static std::vector<std::string> RequestHeaders(std::string_view userAgent = kDesktopUserAgent);

 private:
  struct Answer;
  int Fetch(const std::string& url, Answer* answer, bool headersOnly);

  HttpLimits limits_;
  std::string userAgent_;
  std::chrono::steady_clock::time_point deadline_;  // of the download under way (OpenUrl)
  std::string body_;
  std::string error_;
  std::string contentType_;
  int status_ = 0;
  bool tooLarge_ = false;
  bool open_ = false;
  bool closed_ = false;
};

// OpenUrl + ReadAll. status (when given) receives the answer's status, so that a caller can refuse
// an error page (LastStatus >= 400) that still opened with 0. An answer over limits.maxBodyBytes
// gives -13, so that a caller can say why the page was refused. contentType (when given) receives
// the answer's Content-Type header.
int DownloadUrlToString(std::string_view url, std::string* text, int* status = nullptr,
                        const HttpLimits& limits = HttpLimits(), std::string* contentType = nullptr);
// OpenUrl + SaveToFile; an answer with status 400 or above gives -9 and leaves path untouched, one
// over limits.maxBodyBytes -13.
int DownloadUrlToFile(std::string_view url, const std::filesystem::path& path,
                      const HttpLimits& limits = HttpLimits());

}  // namespace cv::engine
