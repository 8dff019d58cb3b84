// The script server exchange and the web check page as update services.
#include "publish/ServerServices.h"

#include <filesystem>

#include "engine/HttpDownloader.h"
#include "platform/RegistryKey.h"
#include "platform/ascii.h"
#include "platform/paths.h"
#include "store/ArticleStore.h"
#include "store/BigLog.h"
#include "update/ScriptNames.h"

using cv::store::AppendBigLog;
using cv::store::kSettingsKeyPath;
using cv::update::CScriptRegistry;
using cv::update::ScriptKeyOf;
using cv::update::ServerFetch;
using cv::update::ServerFetchToFile;
using cv::update::UpdateReport;
using cv::update::kScriptSuffix;

namespace cv::publish {

namespace fs = std::filesystem;

namespace {

// Fetches scripts from a configured server and asks a web page whether updates may run. Both
// services keep their base address without trailing slashes, so that a path can be added with its
// own "/", and reach the network through the fetch functions given to them. An empty address means
// no request: the exchange does nothing, the check allows the update, and each object logs this
// once. The general exchange is handed to the registry, while the internal script is handled here:
// CheckInternalScripts reads the list page and DownloadInternalScript checks, stores and tidies
// up.
std::string TrimSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Empty text is not a number here, so a missing version is refused by DownloadInternalScript. Only
// ASCII digits pass, whatever the locale.
bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool FetchServerText(const std::string& url, std::string* text) {
  int status = 0;
  text->clear();
  // Both conditions are needed: a finished transfer may still carry an error status. Callers may
  // use the text only after true.
  return cv::engine::DownloadUrlToString(url, text, &status) == 0 && status < 400;
}

bool FetchServerFile(const std::string& url, const fs::path& file) {
  return cv::engine::DownloadUrlToFile(url, file) == 0;
}

// A setting that is missing reads as an empty address, which turns the service that gets it off.
std::string ReadServerAddress(std::string_view settingName) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  return key.ReadString(settingName, "");
}

CScriptServerExchange::CScriptServerExchange(std::string baseUrl, ServerFetch fetch, ServerFetchToFile fetchToFile)
    : base_(TrimSlashes(std::move(baseUrl))), fetch_(std::move(fetch)), fetchToFile_(std::move(fetchToFile)) {}

bool CScriptServerExchange::HasAddress() {
  if (!base_.empty()) return true;
  // exchange returns the earlier value, so exactly one caller writes the log line even if several
  // threads arrive together.
  if (!skipLogged_.exchange(true)) AppendBigLog("No script server address is set: the daily script exchange is skipped");
  return false;
}

void CScriptServerExchange::UpdateScriptsFromServer(CScriptRegistry& registry, bool redownload,
                                                    const UpdateReport& report) {
  if (!HasAddress()) return;
  // The server, the report and the redownload flag must be set before the registry runs, because
  // its own UpdateScriptsFromServer takes none of them as arguments.
  registry.SetScriptServer(base_, fetch_, fetchToFile_);
  registry.SetExchangeReport(report);
  registry.SetRedownload(redownload ? TRUE : FALSE);
  registry.UpdateScriptsFromServer();
  // The callback belongs to this call, so the registry must not keep it afterwards.
  registry.SetExchangeReport(nullptr);
}

void CScriptServerExchange::CheckInternalScripts(CScriptRegistry& registry, bool fullUpdate, const UpdateReport&) {
  if (!HasAddress()) return;
  std::string page;
  if (!fetch_(base_ + "/HarvoScripts/InternalScripts.html", &page)) return;
  const size_t open = page.find("<hsscript>");
  const size_t close = page.find("</hsscript>");
  if (open == std::string::npos || close == std::string::npos) return;
  // 10 is the length of "<hsscript>" and 11 below that of "<hsversion>". For
  // "abcharvo.txt<hsversion>12</hsversion>" versionOpen is 12 and versionClose is 25: the name is
  // the first 12 characters, and the version is the 25 - 12 - 11 = 2 characters from position 23.
  const std::string entry = page.substr(open + 10);
  const size_t versionOpen = entry.find("<hsversion>");
  if (versionOpen == std::string::npos) return;
  const size_t versionClose = entry.find("</hsversion>");
  if (versionClose == std::string::npos || versionClose < versionOpen) return;
  DownloadInternalScript(registry, entry.substr(0, versionOpen),
                         entry.substr(versionOpen + 11, versionClose - versionOpen - 11), fullUpdate);
}

void CScriptServerExchange::DownloadInternalScript(CScriptRegistry& registry, const std::string& name,
                                                   const std::string& version, bool fullUpdate) {
  // The name and version come from the server and become a file name: only "<key>harvo.txt" with
  // a plain key and a version of one to three digits are taken.
  const std::string lower = cv::AsciiLowerCopy(name);
  const size_t suffix = lower.find(kScriptSuffix);
  const std::string key = suffix == std::string::npos ? std::string() : lower.substr(0, suffix);
  // The test for an empty key has to come first: it also covers a suffix that was not found,
  // before suffix is used in a sum. Square brackets are refused because they enclose the version
  // in the file name, as in "abc[12]harvo.txt".
  if (key.empty() || suffix + kScriptSuffix.size() != lower.size() || key.find_first_of("[]") != std::string::npos ||
      key.find("..") != std::string::npos || !cv::paths::IsSafeFileName(lower) || !IsDigits(version) ||
      version.size() > 3) {
    AppendBigLog("The server's internal script name is refused: " + name.substr(0, 200));
    return;
  }
  const std::string target = key + "[" + version + "]" + std::string(kScriptSuffix);
  std::error_code ec;
  // The version is part of the name, so an existing file means this version is already here; only
  // a full update fetches it again.
  if (fs::exists(registry.ScriptsFolder() / target, ec) && !fullUpdate) return;
  std::string text;
  if (!fetch_(base_ + "/HarvoScripts/" + lower, &text)) return;
  std::string withCr;
  for (size_t i = 0; i < text.size(); ++i) {
    // A line feed without a carriage return before it gets one, and existing pairs stay as they
    // are: "a\nb\r\n" becomes "a\r\nb\r\n".
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) withCr += '\r';
    withCr += text[i];
  }
  // The new version is written before the others are removed, so a failed write leaves the earlier
  // script in use.
  if (!cv::paths::WriteFileAtomic(registry.ScriptsFolder() / target, withCr)) return;
  for (const auto& file : cv::paths::FindFiles(registry.ScriptsFolder(), key + "*" + std::string(kScriptSuffix))) {
    const std::string other = file.filename().string();
    // The file pattern is wider than the key: for "abc" it also finds "abcdharvo.txt". Comparing
    // the keys keeps such scripts from being deleted.
    if (other != target && ScriptKeyOf(other) == key) fs::remove(file, ec);
  }
}

CRemoteStopCheckPage::CRemoteStopCheckPage(std::string baseUrl, ServerFetch fetch)
    : base_(TrimSlashes(std::move(baseUrl))), fetch_(std::move(fetch)) {}

bool CRemoteStopCheckPage::PageAllowsUpdates() {
  if (base_.empty()) {
    if (!skipLogged_.exchange(true)) AppendBigLog("No web check address is set: the update check is skipped");
    return true;
  }
  std::string page;
  if (!fetch_(base_ + "/webstats.htm", &page)) return true;
  // Case is ignored, but spacing, quotes and attribute order must match exactly; a tag with single
  // quotes does not stop the updates.
  return cv::AsciiLowerCopy(page).find("meta name=\"keywords\" content=\"stop\"") == std::string::npos;
}

}  // namespace cv::publish
