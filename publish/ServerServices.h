// The update's services that talk to the maker's servers: the daily script exchange and the check page.
#pragma once

#include <atomic>
#include <string>

#include "update/ScriptRegistry.h"
#include "update/UpdateServices.h"

namespace cv::publish {

// Plain HTTP GET of a text; false when the address cannot be read or answers 400 or above.
bool FetchServerText(const std::string& url, std::string* text);
// GET into a file through a temporary file; the file is replaced only when the answer was good.
bool FetchServerFile(const std::string& url, const std::filesystem::path& file);

// The daily exchange with the maker's script server whose base address is a setting. Without an
// address nothing is asked of anyone: the exchange is skipped and the big log says so once.
class CScriptServerExchange final : public update::IScriptExchange {
 public:
  explicit CScriptServerExchange(std::string baseUrl, update::ServerFetch fetch = FetchServerText,
                                 update::ServerFetchToFile fetchToFile = FetchServerFile);
  void UpdateScriptsFromServer(update::CScriptRegistry& registry, bool redownload,
                               const update::UpdateReport& report) override;
  // The first entry of the server's internal-script list, stored as a script of the scripts
  // folder under its own key and version; older versions of that key go once it is written.
  void CheckInternalScripts(update::CScriptRegistry& registry, bool fullUpdate,
                            const update::UpdateReport& report) override;
  void DownloadInternalScript(update::CScriptRegistry& registry, const std::string& name, const std::string& version,
                              bool fullUpdate);

 private:
  bool HasAddress();
  std::string base_;
  update::ServerFetch fetch_;
  update::ServerFetchToFile fetchToFile_;
  std::atomic<bool> skipLogged_{false};
};

// The maker's web check page "<base>/webstats.htm": updates stop while it carries the keyword
// meta name="keywords" content="stop" (any case). No address, or a page that cannot be read,
// allows the update.
class CRemoteStopCheckPage final : public update::IRemoteStopPage {
 public:
  explicit CRemoteStopCheckPage(std::string baseUrl, update::ServerFetch fetch = FetchServerText);
  bool PageAllowsUpdates() override;

 private:
  std::string base_;
  update::ServerFetch fetch_;
  std::atomic<bool> skipLogged_{false};
};

// The addresses, from the desktop settings (default empty: nothing is contacted).
inline constexpr std::string_view kScriptServerSetting = "ScriptServerAddress";
inline constexpr std::string_view kWebCheckSetting = "WebCheckAddress";
std::string ReadServerAddress(std::string_view settingName);

}  // namespace cv::publish
