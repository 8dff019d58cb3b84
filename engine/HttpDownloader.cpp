// The downloader on libcurl's easy interface: fixed headers, limits, one redirect, result codes.
#include "engine/HttpDownloader.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "engine/TextPrimitives.h"
#include "platform/paths.h"

namespace cv::engine {

namespace {

struct CurlDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlUrlDeleter {
  void operator()(CURLU* h) const { curl_url_cleanup(h); }
};
struct SlistDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct CurlStringDeleter {
  void operator()(char* s) const { curl_free(s); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;

// One handle per thread, kept between downloads: its open connections (HTTP keep-alive) and its
// DNS cache serve the next download from the same server, as a browser's would, instead of a new
// connection for every page and picture. Every download leaves it reset to the defaults.
CURL* ThreadHandle() {
  thread_local CurlPtr handle;
  if (!handle) handle.reset(curl_easy_init());
  return handle.get();
}

struct HandleReset {
  CURL* handle;
  ~HandleReset() {
    if (handle) curl_easy_reset(handle);
  }
};

void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}


bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (AsciiLower(text[i]) != AsciiLower(prefix[i])) return false;
  }
  return true;
}

// Pages link to addresses with blanks in them; browsers send those as %20, and so do we. The
// rest of the address goes out as written.
std::string EncodeBlanks(std::string_view url) {
  std::string out;
  for (char c : url) {
    if (c == ' ') {
      out += "%20";
    } else {
      out += c;
    }
  }
  return out;
}

enum class UrlCheck { kBad, kOtherScheme, kHttp };

// The library's URL parser decides what parses; an unknown scheme parses but is not ours.
UrlCheck CheckUrl(const std::string& url) {
  std::unique_ptr<CURLU, CurlUrlDeleter> handle(curl_url());
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return UrlCheck::kBad;
  }
  char* raw = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return UrlCheck::kBad;
  std::unique_ptr<char, CurlStringDeleter> scheme(raw);
  const std::string_view s(scheme.get());
  if (s != "http" && s != "https") return UrlCheck::kOtherScheme;
  char* host = nullptr;
  if (curl_url_get(handle.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK) return UrlCheck::kBad;
  curl_free(host);
  return UrlCheck::kHttp;
}

}  // namespace

struct CHttpDownloader::Answer {
  int status = 0;
  std::string headers;  // raw header lines of the last response
  std::string body;
  size_t maxBody = 0;
  bool overflow = false;
  bool headersOnly = false;
  bool headersDone = false;

  static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* answer = static_cast<Answer*>(self);
    const std::string_view line(data, size * count);
    if (StartsWithNoCase(line, "HTTP/")) answer->headers.clear();  // a new response begins
    answer->headers.append(line);
    if (answer->headersOnly && (line == "\r\n" || line == "\n")) {
      // Stop at the end of a final response's headers: SendGetRequest does not read the answer.
      const size_t space = answer->headers.find(' ');
      if (space != std::string::npos && answer->headers.compare(space + 1, 1, "1") != 0) {
        answer->headersDone = true;
        return 0;
      }
    }
    return line.size();
  }

  static size_t OnBody(char* data, size_t size, size_t count, void* self) {
    auto* answer = static_cast<Answer*>(self);
    const size_t n = size * count;
    if (answer->headersOnly) return 0;
    if (answer->body.size() + n > answer->maxBody) {
      answer->overflow = true;
      return 0;
    }
    answer->body.append(data, n);
    return n;
  }

  // The value of the header named by prefix ("Location: "), without the line end. Header names
  // are matched without regard to case: servers spell them either way.
  bool Header(std::string_view prefix, std::string* value) const {
    for (size_t start = 0; start < headers.size();) {
      size_t end = headers.find('\n', start);
      if (end == std::string::npos) end = headers.size();
      std::string_view line(headers.data() + start, end - start);
      if (StartsWithNoCase(line, prefix)) {
        line.remove_prefix(prefix.size());
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        *value = std::string(line);
        return true;
      }
      start = end + 1;
    }
    return false;
  }
  bool Location(std::string* target) const { return Header("Location: ", target); }
};

std::vector<std::string> CHttpDownloader::RequestHeaders(std::string_view userAgent) {
  return {
      "Accept: image/jpeg, image/gif, image/jpg, image/png, image/mng, image/bmp, text/plain, text/html, text/htm",
      "User-Agent: " + std::string(userAgent),
  };
}

CHttpDownloader::CHttpDownloader(HttpLimits limits, std::string_view userAgent)
    : limits_(limits), userAgent_(userAgent) {
  GlobalInit();
}

CHttpDownloader::~CHttpDownloader() { Close(); }

// One GET without following redirects. 0, or -7 for any library failure, -8 without a handle.
int CHttpDownloader::Fetch(const std::string& url, Answer* answer, bool headersOnly) {
  char errorBuffer[CURL_ERROR_SIZE] = {0};
  std::unique_ptr<curl_slist, SlistDeleter> headers;
  for (const std::string& h : RequestHeaders(userAgent_)) {
    curl_slist* grown = curl_slist_append(headers.get(), h.c_str());
    if (!grown) return kHttpOtherError;
    (void)headers.release();
    headers.reset(grown);
  }
  CURL* h = ThreadHandle();
  if (!h) return headersOnly ? kHttpRawOpenFailed : kHttpOtherError;
  // The handle forgets this call's buffers, headers and callbacks before they go out of scope.
  const HandleReset reset{h};
  answer->maxBody = limits_.maxBodyBytes;
  answer->headersOnly = headersOnly;
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(h, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &Answer::OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, answer);
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Answer::OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, answer);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorBuffer);
  if (limits_.connect.count() > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(limits_.connect.count()));
  if (limits_.receive.count() > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, long((limits_.receive.count() + 999) / 1000));
  }
  if (headersOnly && limits_.rawSend.count() > 0) {
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(limits_.rawSend.count()));
  }
  if (!headersOnly && limits_.total.count() > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      error_ = "download took longer than " + std::to_string(limits_.total.count()) + " ms";
      return kHttpLibraryError;
    }
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(left.count()));
  }

  const CURLcode result = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  answer->status = static_cast<int>(status);
  if (headersOnly) {
    if (result == CURLE_OPERATION_TIMEDOUT && !answer->headersDone) return kHttpRawSendTimeout;
    return kHttpOk;
  }
  // libcurl rounds its own clock, so a time-out within a few milliseconds of the deadline is its.
  if (result == CURLE_OPERATION_TIMEDOUT && !headersOnly && limits_.total.count() > 0 &&
      std::chrono::steady_clock::now() + std::chrono::milliseconds(50) >= deadline_) {
    error_ = "download took longer than " + std::to_string(limits_.total.count()) + " ms";
    return kHttpLibraryError;
  }
  if (result != CURLE_OK) {
    tooLarge_ = answer->overflow;
    error_ = answer->overflow ? "answer larger than " + std::to_string(limits_.maxBodyBytes) + " bytes"
                              : (errorBuffer[0] ? errorBuffer : curl_easy_strerror(result));
    return kHttpLibraryError;
  }
  return kHttpOk;
}

int CHttpDownloader::OpenUrl(std::string_view url) {
  if (closed_) return kHttpOtherError;
  const std::string first = EncodeBlanks(url);
  if (CheckUrl(first) != UrlCheck::kHttp) {
    Close();
    return kHttpBadUrl;
  }
  deadline_ = std::chrono::steady_clock::now() + limits_.total;
  tooLarge_ = false;
  Answer answer;
  int r = Fetch(first, &answer, false);
  status_ = answer.status;
  if (r != kHttpOk) {
    Close();
    return r;
  }
  if (answer.status == 401) {
    Close();
    return kHttpUnauthorized;
  }
  if (answer.status == 301 || answer.status == 302 || answer.status == 303) {
    std::string target;
    if (!answer.Location(&target)) {
      Close();
      return kHttpNoLocation;
    }
    target = EncodeBlanks(target);
    switch (CheckUrl(target)) {
      case UrlCheck::kBad: Close(); return kHttpBadRedirect;
      case UrlCheck::kOtherScheme: Close(); return kHttpRedirectScheme;
      case UrlCheck::kHttp: break;
    }
    answer = Answer();
    r = Fetch(target, &answer, false);
    status_ = answer.status;
    if (r != kHttpOk) {
      Close();
      return r;
    }
    if (answer.status != 200) {
      Close();
      return kHttpRedirectNotOk;
    }
  }
  body_ = std::move(answer.body);
  contentType_.clear();
  answer.Header("Content-Type:", &contentType_);
  open_ = true;
  return kHttpOk;
}

int CHttpDownloader::ReadAll(std::string* text) {
  if (!open_ || !text) {
    Close();
    return kHttpLibraryError;
  }
  text->append(body_);
  return kHttpOk;
}

int CHttpDownloader::SaveToFile(const std::filesystem::path& path) {
  if (!open_) {
    Close();
    return kHttpLibraryError;
  }
  std::string why;
  // Pictures and logos are made durable together at the end of the run (SyncFileSystem).
  if (!cv::paths::WriteFileAtomic(path, body_, &why, cv::paths::Durability::Unsynced)) {
    error_ = why;
    return kHttpFileError;
  }
  return kHttpOk;
}

void CHttpDownloader::Close() {
  body_.clear();
  body_.shrink_to_fit();
  open_ = false;
  closed_ = true;
}

int CHttpDownloader::SendGetRequest(std::string_view url) {
  if (closed_) return kHttpRawOpenFailed;
  const std::string target = EncodeBlanks(url);
  if (CheckUrl(target) != UrlCheck::kHttp) {
    Close();
    return kHttpBadUrl;
  }
  Answer answer;
  const int r = Fetch(target, &answer, true);
  status_ = answer.status;
  if (r != kHttpOk) Close();
  return r;
}

int DownloadUrlToString(std::string_view url, std::string* text, int* status, const HttpLimits& limits,
                        std::string* contentType) {
  CHttpDownloader downloader(limits);
  int r = downloader.OpenUrl(url);
  if (status) *status = downloader.LastStatus();
  if (contentType) *contentType = downloader.ContentType();
  if (downloader.BodyTooLarge()) r = kHttpTooLarge;
  if (r == kHttpOk) r = downloader.ReadAll(text);
  downloader.Close();
  return r;
}

int DownloadUrlToFile(std::string_view url, const std::filesystem::path& path, const HttpLimits& limits) {
  CHttpDownloader downloader(limits);
  int r = downloader.OpenUrl(url);
  if (downloader.BodyTooLarge()) r = kHttpTooLarge;
  if (r == kHttpOk && downloader.LastStatus() >= 400) r = kHttpErrorStatus;
  if (r == kHttpOk) r = downloader.SaveToFile(path);
  downloader.Close();
  return r;
}

}  // namespace cv::engine
