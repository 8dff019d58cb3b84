// CUsageStatistics: the usage counters, their daily report, the published-site report and news posting.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"
#include "publish/UrlEncoder.h"
#include "update/ScriptRegistry.h"
#include "update/UpdateServices.h"

namespace cv::publish {

// The settings that hold the addresses (default empty: nothing is ever sent) and the posting number.
inline constexpr std::string_view kStatisticsAddressSetting = "StatisticsAddress";
inline constexpr std::string_view kNewsPostingAddressSetting = "NewsPostingAddress";
inline constexpr std::string_view kNewsPostingNumberSetting = "NewsPostingNumber";

// Counting runs on the main thread and the report (which resets the counters) on the update
// worker, so the counters are kept under a lock of their own.
class CUsageStatistics : public update::IUsageReporter {
 public:
  // Sends a GET; true when the address opened. read: the reply is read (and ignored).
  using Get = std::function<bool(const std::string& url, bool read)>;
  // The posting request with the short send limit; true when it was sent.
  using Send = std::function<bool(const std::string& url)>;

  CUsageStatistics();
  virtual ~CUsageStatistics() = default;

  // The addresses from the desktop settings.
  void LoadAddresses();
  void SetStatisticsAddress(std::string base);
  void SetPostingSite(std::string base, int number);
  void SetTransport(Get get, Send send);
  // The system's message box of PostNewsItem's failure.
  void SetMessageBox(std::function<void(const std::string&)> box) { messageBox_ = std::move(box); }

  // kind: 0 author, 1 source, 2 primary, 3 secondary, 4 region, 5 date, 6 year; others count nothing.
  void CountClick(int kind);
  void CountEmail();
  void LoadCounters();
  void SaveCounters();
  void ResetCounters();
  DWORD GetMachineId();

  // The daily report; the counters are reset afterwards whether or not it arrived.
  void SendUsageStatistics(const std::vector<update::ScriptRecord>& scripts, bool usage) override;
  // "Daily#abc^^#": the first five characters of each enabled, named source, padded with "^".
  std::string BuildEnabledScriptsList(const std::vector<update::ScriptRecord>& scripts);
  void ReportPublishedSite(const std::string& siteUrl) override;
  bool PostNewsItem(const std::string& news, const std::string& heading, const std::string& time);

  // The eight counters in report order: author, source, primary, secondary, date, year, region, e-mail.
  std::vector<DWORD> Counters();

 private:
  void LoadLocked();
  void SaveLocked();

  std::mutex mutex_;
  bool loaded_ = false;
  DWORD author_ = 0, source_ = 0, primary_ = 0, secondary_ = 0, date_ = 0, year_ = 0, region_ = 0, email_ = 0;
  DWORD usage_ = 0;
  std::string enabledSources_;
  std::string statisticsBase_;
  std::string postingBase_;
  int postingNumber_ = 0;
  Get get_;
  Send send_;
  std::function<void(const std::string&)> messageBox_;
};

}  // namespace cv::publish
