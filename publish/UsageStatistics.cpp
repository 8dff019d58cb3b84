// The usage counters and the three requests to outside servers, each sent only to a configured address.
#include "publish/UsageStatistics.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <cstdlib>
#include <ctime>

#include "engine/HttpDownloader.h"
#include "platform/RegistryKey.h"
#include "store/ArticleStore.h"

using enum cv::store::CategoryKind;
using cv::store::kSettingsKeyPath;
using cv::store::kUsageKeyPath;
using cv::update::ScriptRecord;

namespace cv::publish {

namespace {

// Counts clicks and mails, keeps the counts in the registry and sends them, a published site or a
// news item to configured addresses. The counters are loaded on first use and guarded by mutex_;
// the methods ending in Locked expect the caller to hold it. Counting changes memory only, until
// SaveCounters, ResetCounters or a finished SendUsageStatistics writes the values. Requests go
// through the two replaceable functions get_ and send_, and an empty address means that no request
// is made.
std::string TrimSlashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// With read the whole answer is fetched and thrown away; without it the connection is closed as
// soon as it has been opened. The result tells only whether opening worked.
bool DefaultGet(const std::string& url, bool read) {
  cv::engine::CHttpDownloader downloader;
  if (downloader.OpenUrl(url) != cv::engine::kHttpOk) return false;
  if (read) {
    std::string ignored;
    downloader.ReadAll(&ignored);
  }
  downloader.Close();
  return true;
}

bool DefaultSend(const std::string& url) {
  cv::engine::CHttpDownloader downloader;
  return downloader.SendGetRequest(url) == cv::engine::kHttpOk;
}

}  // namespace

CUsageStatistics::CUsageStatistics() : get_(DefaultGet), send_(DefaultSend) {}

// Settings that are missing give empty addresses, which switch the requests off, and the posting
// number 0.
void CUsageStatistics::LoadAddresses() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  SetStatisticsAddress(key.ReadString(kStatisticsAddressSetting, ""));
  const std::string posting = key.ReadString(kNewsPostingAddressSetting, "");
  SetPostingSite(posting, static_cast<int>(key.ReadDWord(kNewsPostingNumberSetting, 0)));
}

void CUsageStatistics::SetStatisticsAddress(std::string base) { statisticsBase_ = TrimSlashes(std::move(base)); }

void CUsageStatistics::SetPostingSite(std::string base, int number) {
  postingBase_ = TrimSlashes(std::move(base));
  postingNumber_ = number;
}

// Both functions must be callable, because the sending methods call them without a test.
void CUsageStatistics::SetTransport(Get get, Send send) {
  get_ = std::move(get);
  send_ = std::move(send);
}

void CUsageStatistics::LoadLocked() {
  // Reads the registry once only; a second read would overwrite clicks counted since the first.
  if (loaded_) return;
  CRegistryKey key(HKEY_LOCAL_MACHINE, kUsageKeyPath);
  author_ = key.ReadDWord("AuthorClickCount", 0);
  source_ = key.ReadDWord("SourceClickCount", 0);
  primary_ = key.ReadDWord("PCategoryClickCount", 0);
  secondary_ = key.ReadDWord("SCategoryClickCount", 0);
  region_ = key.ReadDWord("RegionClickCount", 0);
  date_ = key.ReadDWord("DateClickCount", 0);
  year_ = key.ReadDWord("YearClickCount", 0);
  email_ = key.ReadDWord("EmailCount", 0);
  loaded_ = true;
}

void CUsageStatistics::SaveLocked() {
  // Counters that were never loaded are still not the stored ones, and writing them would wipe the
  // saved counts.
  if (!loaded_) return;
  CRegistryKey key(HKEY_LOCAL_MACHINE, kUsageKeyPath);
  key.WriteDWord("SourceClickCount", source_);
  key.WriteDWord("AuthorClickCount", author_);
  key.WriteDWord("PCategoryClickCount", primary_);
  key.WriteDWord("SCategoryClickCount", secondary_);
  key.WriteDWord("RegionClickCount", region_);
  key.WriteDWord("DateClickCount", date_);
  key.WriteDWord("YearClickCount", year_);
  key.WriteDWord("EmailCount", email_);
}

void CUsageStatistics::LoadCounters() {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadLocked();
}

void CUsageStatistics::SaveCounters() {
  std::lock_guard<std::mutex> lock(mutex_);
  SaveLocked();
}

void CUsageStatistics::ResetCounters() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Needed although the values are cleared next: SaveLocked writes nothing until the counters are
  // loaded, so the zeros would not reach the registry.
  LoadLocked();
  author_ = source_ = primary_ = secondary_ = date_ = year_ = region_ = email_ = 0;
  usage_ = 0;
  SaveLocked();
}

// Kinds without a counter are ignored. The new value stays in memory until the next save.
void CUsageStatistics::CountClick(int kind) {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadLocked();
  switch (kind) {
    case kCategoryAuthor: ++author_; break;
    case kCategoryNewsSource: ++source_; break;
    case kCategoryPrimary: ++primary_; break;
    case kCategorySecondary: ++secondary_; break;
    case kCategoryRegion: ++region_; break;
    case kCategoryDate: ++date_; break;
    case kCategoryYear: ++year_; break;
    default: break;
  }
}

void CUsageStatistics::CountEmail() {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadLocked();
  ++email_;
}

std::vector<DWORD> CUsageStatistics::Counters() {
  std::lock_guard<std::mutex> lock(mutex_);
  LoadLocked();
  // Callers tell the counters apart by position: date is at index 4, year at 5, region at 6 and
  // email at 7.
  return {author_, source_, primary_, secondary_, date_, year_, region_, email_};
}

DWORD CUsageStatistics::GetMachineId() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kUsageKeyPath);
  // Zero stands for "no id yet". The plus one in the draw keeps zero out, so a stored id is found
  // again and never drawn anew.
  DWORD id = key.ReadDWord("machineID", 0);
  if (id == 0) {
    // Two draws of 0-32,767 plus one: 1 to 65,535, as the maker's server expects.
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    id = static_cast<DWORD>((std::rand() & 0x7FFF) + (std::rand() & 0x7FFF) + 1);
    key.WriteDWord("machineID", id);
  }
  return id;
}

// Each enabled source gives exactly five bytes, cut or filled up with "^", and a closing "#":
// "News" becomes "News^#" and "Morning" becomes "Morni#". It must not lock mutex_, since
// SendUsageStatistics calls it while holding that mutex.
std::string CUsageStatistics::BuildEnabledScriptsList(const std::vector<ScriptRecord>& scripts) {
  std::string list;
  for (const ScriptRecord& s : scripts) {
    if (!s.enabled || s.name.empty()) continue;
    std::string part = s.name.substr(0, 5);
    part.resize(5, '^');
    list += part + "#";
  }
  enabledSources_ = list;
  return list;
}

void CUsageStatistics::SendUsageStatistics(const std::vector<ScriptRecord>& scripts, bool usage) {
  if (statisticsBase_.empty()) return;  // no address: nothing leaves the machine, nothing is reset
  // Called for its effect: it creates and stores the id if there is none, so the read of machineID
  // below finds one.
  GetMachineId();
  std::string url;
  DWORD sent[8] = {};
  {
    // The lock ends with this block, before the request, so clicks can be counted while the
    // network is slow.
    std::lock_guard<std::mutex> lock(mutex_);
    LoadLocked();
    BuildEnabledScriptsList(scripts);
    const DWORD code = CRegistryKey(HKEY_LOCAL_MACHINE, kUsageKeyPath).ReadDWord("machineID", 0);
    usage_ = usage ? 1 : 0;
    // Encoding matters for the separators: a bare "#" would end the query as a fragment, so it is
    // sent as "%23". With no enabled source the list is "none^", sent as "none%5E".
    const std::string list = CUrlEncoder().Encode(enabledSources_.empty() ? std::string("none^") : enabledSources_);
    // Large enough for the fixed text of about 130 characters and ten 32-bit numbers of up to ten
    // digits each. The source list has no such limit and is therefore joined to the URL
    // separately.
    char query[512];
    std::snprintf(query, sizeof query,
                  "code=%u&authorFreq=%u&sourceFreq=%u&primeCatFreq=%u&secondCatFreq=%u&dateFreq=%u&yearFreq=%u"
                  "&countryFreq=%u&emailFreq=%u&usageFreq=%u&enabledScripts=",
                  code, author_, source_, primary_, secondary_, date_, year_, region_, email_, usage_);
    url = statisticsBase_ + "/hitcount.php?" + query + list;
    const DWORD counts[8] = {author_, source_, primary_, secondary_, date_, year_, region_, email_};
    std::copy(std::begin(counts), std::end(counts), std::begin(sent));
  }
  get_(url, true);
  // The reported counts are taken off, so clicks made while the request was on their way are
  // kept for the next report instead of being lost.
  std::lock_guard<std::mutex> lock(mutex_);
  // The order must match counts above, as each sent value is taken from the counter at the same
  // index.
  DWORD* const counters[8] = {&author_, &source_, &primary_, &secondary_, &date_, &year_, &region_, &email_};
  // With 7 sent and 2 clicks during the request, 9 - 7 leaves 2. If ResetCounters ran in between,
  // the counter can be below the sent value; it then becomes 0 instead of wrapping around.
  for (int i = 0; i < 8; ++i) *counters[i] = *counters[i] >= sent[i] ? *counters[i] - sent[i] : 0;
  usage_ = 0;
  SaveLocked();
}

void CUsageStatistics::ReportPublishedSite(const std::string& siteUrl) {
  if (statisticsBase_.empty()) return;
  // The site address is encoded because its ":" and "/" would otherwise stand bare in the query.
  // The answer is not read.
  get_(statisticsBase_ + "/cvstats_upload.php?url=" + CUrlEncoder().Encode(siteUrl), false);
}

bool CUsageStatistics::PostNewsItem(const std::string& news, const std::string& heading, const std::string& time) {
  // Incomplete items are turned down before any request and without the message callback.
  if (news.empty() || heading.empty()) return false;
  const CUrlEncoder encoder;
  bool sent = false;
  if (!postingBase_.empty()) {
    // Only the last digit of the number is sent: 27 gives k=7.
    std::string url = postingBase_ + "/news/load_news.php?k=" + std::to_string(postingNumber_ % 10) +
                      "&news=" + encoder.Encode(news) + "&news_heading=" + encoder.Encode(heading);
    if (!time.empty()) url += "&news_time=" + encoder.Encode(time);
    sent = send_(url);
  }
  // A missing posting address ends here as well, with the same message and result as a request
  // that failed.
  if (!sent) {
    if (messageBox_) messageBox_("Timout occurred while connecting");
    return false;
  }
  return true;
}

}  // namespace cv::publish
