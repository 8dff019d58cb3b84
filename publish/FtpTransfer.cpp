// The FTP session on libcurl: the login, the news folder, stores in ASCII or binary, time limits.
#include "publish/FtpTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace cv::publish {

namespace {

// Only one FTP call runs at a time in the program.
std::mutex& FtpLock() {
  static std::mutex lock;
  return lock;
}

bool HasControlCharacter(const std::string& text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A host name with an optional ":port"; nothing that would change what the address means.
bool IsValidHost(const std::string& host) {
  if (host.empty() || HasControlCharacter(host)) return false;
  return host.find_first_of("/\\@?# ") == std::string::npos;
}

// Path of an ftp:// address: bytes outside the plain set percent-encoded; a leading "/" as "%2F"
// so that the path is taken from the server's root.
std::string EncodePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  size_t i = 0;
  if (!path.empty() && path[0] == '/') {
    out += "%2F";
    i = 1;
  }
  for (; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// The server's text made safe to print: control bytes as \xNN.
std::string EscapeControl(std::string_view text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

// The failures of a passive data connection that an active one may not meet.
bool IsPassiveFailure(int rc) {
  return rc == CURLE_FTP_WEIRD_PASV_REPLY || rc == CURLE_FTP_WEIRD_227_FORMAT || rc == CURLE_FTP_CANT_GET_HOST ||
         rc == CURLE_COULDNT_CONNECT;
}

bool IsTimeout(int rc) { return rc == CURLE_OPERATION_TIMEDOUT || rc == CURLE_FTP_ACCEPT_TIMEOUT; }

long WholeSeconds(std::chrono::milliseconds limit) {
  return std::max(1L, static_cast<long>((limit.count() + 999) / 1000));
}

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

}  // namespace

std::chrono::milliseconds PutTimeLimit(uint64_t size, const FtpLimits& limits) {
  const auto bySize = limits.putPerBlock * static_cast<long long>(size / 5000);
  return std::max(limits.putMinimum, std::chrono::duration_cast<std::chrono::milliseconds>(bySize));
}

// The curl handle keeps the control connection between calls; its replies are watched through
// the header callback, which libcurl feeds with every line the server sends on it.
struct FtpTransfer::Session {
  CURL* curl = nullptr;
  long failCode = 0;
  std::string failText;
  std::string partial;

  Session() : curl(curl_easy_init()) {}
  ~Session() {
    if (curl) curl_easy_cleanup(curl);
  }

  static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Session*>(user);
    const size_t n = size * count;
    std::string_view raw(data, n);
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r')) raw.remove_suffix(1);
    const std::string line = EscapeControl(raw);
    self->partial += self->partial.empty() ? line : " " + line;
    // The last line of a reply is three digits and a blank.
    if (line.size() >= 4 && std::isdigit(static_cast<unsigned char>(line[0])) &&
        std::isdigit(static_cast<unsigned char>(line[1])) && std::isdigit(static_cast<unsigned char>(line[2])) &&
        line[3] == ' ') {
      const long code = std::strtol(line.substr(0, 3).c_str(), nullptr, 10);
      if (code >= 400) {
        self->failCode = code;
        self->failText = self->partial;
      }
      self->partial.clear();
    }
    return n;
  }
};

FtpTransfer::FtpTransfer(FtpLimits limits) : limits_(limits) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

FtpTransfer::~FtpTransfer() { Disconnect(); }

std::string FtpTransfer::UrlOf(const std::string& path, bool folder) const {
  std::string url = "ftp://" + host_ + "/" + EncodePath(path);
  if (folder && url.back() != '/') url += '/';
  return url;
}

int FtpTransfer::PerformLocked(long timeoutMs) {
  CURL* c = session_->curl;
  session_->failCode = 0;
  session_->failText.clear();
  session_->partial.clear();
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeoutMs);
  return static_cast<int>(curl_easy_perform(c));
}

int FtpTransfer::Login() {
  session_ = std::make_unique<Session>();
  CURL* c = session_->curl;
  if (!c) return kFtpSessionFailed;
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(c, CURLOPT_USERNAME, user_.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
  // Passive first, as FTP servers behind firewalls and their users expect; active only for a
  // server that refused it.
  curl_easy_setopt(c, CURLOPT_FTP_USE_EPSV, 1L);
  if (active_) curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits_.connect.count()));
  // A server that takes the commands but never opens, takes or acknowledges the data must not
  // hold a publish for the whole limit of each file.
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, WholeSeconds(limits_.stall));
  curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(limits_.stall.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, WholeSeconds(limits_.stall));
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &Session::OnHeader);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, session_.get());
  curl_easy_setopt(c, CURLOPT_URL, UrlOf("", true).c_str());
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  return PerformLocked(static_cast<long>(limits_.connect.count()));
}

int FtpTransfer::Connect(const std::string& hostName, const std::string& remoteRoot, const std::string& userName,
                         const std::string& password, const std::string& newsFolder) {
  std::lock_guard<std::mutex> lock(FtpLock());
  session_.reset();
  connected_ = false;
  timedOut_ = false;
  active_ = false;
  host_ = hostName;
  user_ = userName;
  password_ = password;
  root_ = remoteRoot;
  news_ = newsFolder;
  folder_ = remoteRoot + "/" + newsFolder;
  lastResponse_.clear();
  lastCode_ = 0;
  if (!IsValidHost(host_) || HasControlCharacter(folder_) || HasControlCharacter(user_) ||
      HasControlCharacter(password_)) {
    lastResponse_ = "The FTP host name, folder, user name or password holds characters that cannot be sent";
    return kFtpSessionFailed;
  }

  int rc = Login();
  if (rc == CURLE_OPERATION_TIMEDOUT) {
    session_.reset();
    lastResponse_ = "Timout occurred while connecting to the FTP server";
    return kFtpSessionFailed;
  }
  if (rc != CURLE_OK) {
    if (session_ && session_->failCode != 0) {
      lastCode_ = session_->failCode;
      lastResponse_ = session_->failText;
    } else {
      lastResponse_ = curl_easy_strerror(static_cast<CURLcode>(rc));
    }
    session_.reset();
    return rc;
  }

  // The news folder: made here, or already there. Whether it exists is learnt by changing into
  // it, since servers word the "exists" reply each their own way.
  CURL* c = session_->curl;
  const auto makeFolder = [&](const std::string& path) {
    curl_slist* quote = curl_slist_append(nullptr, ("MKD " + path).c_str());
    curl_easy_setopt(c, CURLOPT_URL, UrlOf("", true).c_str());
    curl_easy_setopt(c, CURLOPT_QUOTE, quote);
    const int r = PerformLocked(static_cast<long>(limits_.connect.count()));
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    curl_slist_free_all(quote);
    return r;
  };
  int result = 0;
  if (makeFolder(folder_) != CURLE_OK) {
    const long code = session_->failCode;
    const std::string text = session_->failText;
    curl_easy_setopt(c, CURLOPT_URL, UrlOf(folder_, true).c_str());
    if (PerformLocked(static_cast<long>(limits_.connect.count())) != CURLE_OK) {
      result = code != 0 ? static_cast<int>(code) : kFtpSessionFailed;
      lastCode_ = code;
      lastResponse_ = text;
    }
  }
  if (result != 0) {
    session_.reset();
    return result;
  }
  makeFolder(folder_ + "/images");
  connected_ = true;
  return 0;
}

int FtpTransfer::PerformPut(FILE* file, uint64_t size, int transferType) {
  CURL* c = session_->curl;
  std::rewind(file);
  curl_easy_setopt(c, CURLOPT_NOBODY, 0L);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READDATA, file);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, transferType == kFtpAscii ? 1L : 0L);
  const int rc = PerformLocked(static_cast<long>(PutTimeLimit(size, limits_).count()));
  curl_easy_setopt(c, CURLOPT_UPLOAD, 0L);
  curl_easy_setopt(c, CURLOPT_READDATA, nullptr);
  curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);
  curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  return rc;
}

BOOL FtpTransfer::PutFile(const std::filesystem::path& localPath, const std::string& remotePath, int transferType) {
  std::lock_guard<std::mutex> lock(FtpLock());
  if (!connected_ || !session_) return FALSE;
  std::error_code ec;
  const uint64_t size = std::filesystem::file_size(localPath, ec);
  if (ec) return FALSE;
  std::unique_ptr<FILE, FileCloser> file(std::fopen(localPath.c_str(), "rb"));
  if (!file || HasControlCharacter(remotePath)) return FALSE;
  CURL* c = session_->curl;
  curl_easy_setopt(c, CURLOPT_URL, UrlOf(remotePath, false).c_str());
  int rc = PerformPut(file.get(), size, transferType);
  if (IsPassiveFailure(rc) && !active_) {
    // The server refused or broke the passive data connection: this file and the rest go active.
    active_ = true;
    curl_easy_setopt(c, CURLOPT_FTPPORT, "-");
    rc = PerformPut(file.get(), size, transferType);
  }
  if (rc == CURLE_OK) return TRUE;
  if (session_->failCode != 0) {
    lastCode_ = session_->failCode;
    lastResponse_ = session_->failText;
  } else {
    lastCode_ = 0;
    lastResponse_ = curl_easy_strerror(static_cast<CURLcode>(rc));
  }
  if (IsTimeout(rc)) {
    // The server stopped answering; nothing more is sent to it in this session.
    const std::string name = std::filesystem::path(remotePath).filename().string();
    lastCode_ = 0;
    lastResponse_ = "Timeout: the FTP server stopped answering while " + EscapeControl(name) + " was sent";
    session_.reset();
    connected_ = false;
    timedOut_ = true;
  }
  return FALSE;
}

void FtpTransfer::Disconnect() {
  std::lock_guard<std::mutex> lock(FtpLock());
  session_.reset();
  connected_ = false;
}

}  // namespace cv::publish
