// The res:// scheme: compiled-in page files and confined articles-folder documents.
#include "shell/view/PageResources.h"

#include <gio/gio.h>

#include <algorithm>
#include <mutex>
#include <system_error>

#include "platform/pagehost/GObjectPtr.h"
#include "platform/paths.h"
#include "shell/view/ListBridge.h"
#include "shell/view/PageCommandLink.h"
#include "platform/ascii.h"

extern "C" void corvane_page_register_resource(void);

namespace cv::shell {

const char kPageSecurityPolicy[] =
    "default-src 'none'; script-src res:; style-src res:; img-src res: data:; font-src res:; "
    "frame-src res: about:; base-uri 'none'; form-action 'none'";
// Without allow-same-origin the sandbox gives the document an opaque origin, so its scripts cannot
// reach into the page around it. Inline styles are allowed, inline scripts are not.
const char kArticleSecurityPolicy[] =
    "sandbox allow-scripts; default-src 'none'; "
    "script-src res://cvnewui.exe/ArticleHead.js res://cvnewui.exe/Highlight.js; style-src res: 'unsafe-inline'; "
    "img-src res: data:; font-src res:; base-uri 'none'; form-action 'none'";
const char kNewsStandSecurityPolicy[] =
    "sandbox allow-scripts; default-src 'none'; script-src res:; style-src res: 'unsafe-inline'; "
    "img-src res: data:; font-src res:; base-uri 'none'; form-action 'none'";

namespace {

constexpr char kProgramHost[] = "cvnewui.exe";
constexpr char kArticlesHost[] = "articles";
constexpr char kListsHost[] = "lists";
constexpr char kResourcePrefix[] = "/corvane/res/";

std::string Lower(std::string_view s) { return cv::AsciiLowerCopy(s); }

bool EndsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

std::optional<pagehost::PageResource> ProgramFile(const std::string& name) {
  // Compiled-in files form one flat level, so a name containing a slash is refused before the
  // lookup.
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return std::nullopt;
  static std::once_flag registered;
  // The bundle must be registered before the first lookup; call_once also makes a second thread
  // wait until that is done.
  std::call_once(registered, [] { corvane_page_register_resource(); });
  const std::string path = kResourcePrefix + name;
  const pagehost::GBytesPtr bytes(g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (!bytes) return std::nullopt;
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  // The data is copied, because the bytes object is released on return while the resource lives
  // on.
  pagehost::PageResource r{MimeTypeForName(name), std::string(data, size), {}};
  if (r.mimeType == "text/html") r.contentSecurityPolicy = kPageSecurityPolicy;
  return r;
}

// base joined with the parts of relative, each a safe name.
std::optional<std::filesystem::path> JoinParts(const std::filesystem::path& base, const std::string& relative) {
  std::filesystem::path path = base;
  size_t start = 0;
  // With "a/b.jpg" (7 characters) the parts are 0 to 1 and 2 to 7; start then becomes 8 and ends
  // the loop. The "<=" lets a trailing slash produce an empty last part, which is checked like the
  // others.
  while (start <= relative.size()) {
    const size_t end = std::min(relative.find('/', start), relative.size());
    const std::string part = relative.substr(start, end - start);
    if (!paths::IsSafeFileName(part)) return std::nullopt;
    path /= part;
    start = end + 1;
  }
  return path;
}

// The path is served only when it really is a file inside the folder (links followed first).
std::optional<pagehost::PageResource> FileInside(const std::filesystem::path& path, const std::filesystem::path& root) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(path, ec);
  if (ec || !std::filesystem::is_regular_file(real, ec)) return std::nullopt;
  // Compares whole path components, not characters: for the root "/d/articles", the file
  // "/d/articles2/x" differs at the second component and is refused. Both paths must be canonical
  // for this to hold.
  const auto [rootEnd, realIt] = std::mismatch(root.begin(), root.end(), real.begin(), real.end());
  if (rootEnd != root.end()) return std::nullopt;
  // The type follows the requested name, even when a link leads to a file with another extension.
  pagehost::PageResource r{MimeTypeForName(path.filename().string()), {}, kArticleSecurityPolicy};
  if (!paths::ReadFile(real, &r.data)) return std::nullopt;
  return r;
}

std::optional<pagehost::PageResource> ArticleFile(const std::string& relative, const std::filesystem::path& folder) {
  if (relative.empty() || folder.empty()) return std::nullopt;
  std::error_code ec;
  const auto root = std::filesystem::canonical(folder, ec);
  if (ec) return std::nullopt;
  // A name relative to the folder ("images/x.jpg"), or the native absolute path that pages carry
  // for downloaded pictures, which a document of this scheme resolves to
  // "res://articles/home/.../articles/images/x.jpg".
  for (const std::filesystem::path& base : {folder, std::filesystem::path("/")}) {
    const auto path = JoinParts(base, relative);
    // The name check depends on the relative text alone, so the second base could not succeed
    // either.
    if (!path) return std::nullopt;
    if (auto r = FileInside(*path, root)) {
      // The news stand the program writes runs the program's own page script, nothing else.
      if (relative == "newHome.html" && base == folder) r->contentSecurityPolicy = kNewsStandSecurityPolicy;
      return r;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string MimeTypeForName(std::string_view name) {
  const std::string n = Lower(name);
  if (EndsWith(n, ".htm") || EndsWith(n, ".html")) return "text/html";
  if (EndsWith(n, ".js")) return "text/javascript";
  if (EndsWith(n, ".css")) return "text/css";
  if (EndsWith(n, ".svg")) return "image/svg+xml";
  if (EndsWith(n, ".png")) return "image/png";
  if (EndsWith(n, ".gif")) return "image/gif";
  if (EndsWith(n, ".jpg") || EndsWith(n, ".jpeg")) return "image/jpeg";
  if (EndsWith(n, ".ico")) return "image/x-icon";
  if (EndsWith(n, ".txt")) return "text/plain";
  return "application/octet-stream";
}

std::optional<pagehost::PageResource> LoadPageResource(std::string_view url, const std::filesystem::path& articlesFolder) {
  constexpr std::string_view kScheme = "res://";
  if (url.size() < kScheme.size() || Lower(url.substr(0, kScheme.size())) != kScheme) return std::nullopt;
  std::string_view rest = url.substr(kScheme.size());
  // The query and fragment are cut off before decoding, so an escaped "%3F" remains part of the
  // file name.
  rest = rest.substr(0, rest.find_first_of("?#"));
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string host = Lower(rest.substr(0, slash));
  // Decoding comes before the name checks, so that "%2e%2e" is judged as "..". The host is
  // lowered, but the path keeps its case.
  const std::string path = PercentDecodeOnce(rest.substr(slash + 1));
  // A "%00" would end the C string handed to the resource lookup early, so that the name checked
  // and the name looked up would differ.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  if (host == kProgramHost) return ProgramFile(path);
  // Receives the complete URL, not the decoded path.
  if (host == kListsHost) return CListControlEventSink::LoadListPicture(url);
  if (host == kArticlesHost) return ArticleFile(path, articlesFolder);
  return std::nullopt;
}

}  // namespace cv::shell
