// The publishing step of a news update: the newest articles to the user's web site by FTP.
#pragma once

#include <ctime>
#include <functional>
#include <string>

#include "publish/FtpSettings.h"
#include "publish/FtpUploader.h"
#include "update/UpdateServices.h"

namespace cv::publish {

// Reads the settings when the step runs, so the step always publishes with what is stored. The
// step writes back only what it changes: the last id once the upload ended, the count and time after.
class CFtpPublisher final : public update::IUpdatePublisher {
 public:
  using LoadSettings = std::function<FtpSettings()>;
  using SaveProgress = std::function<void(const FtpSettings&)>;
  // By default the settings store's values (ftpLastID, ftpLastUpCount, ftpLastDate).
  static void SaveProgressToSettings(const FtpSettings& settings);

  explicit CFtpPublisher(LoadSettings load = LoadFtpSettings, SaveProgress save = SaveProgressToSettings,
                         FtpLimits limits = FtpLimits());

  // Publishes only when the settings are valid and enabled; the number of article pages uploaded.
  int Publish(store::CArticleStore& store, const update::UpdateReport& report) override;
  std::string PublishedSiteUrl() override { return site_; }
  void NoteUpload(int count, std::time_t when) override;
  std::string FailureReason() override { return outcome_ == kTimedOut ? error_ : std::string(); }

  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  void SetPutObserver(std::function<void(const std::string&)> observer) { observer_ = std::move(observer); }

  // What the last Publish did: kNotSetUp, kConnectFailed or kTimedOut (LastError says why), or
  // kPublished. kTimedOut: a transfer timed out and the step stopped there; the pages not sent
  // stay for the next update.
  enum Outcome { kPublished = 0, kConnectFailed = 1, kNotSetUp = 2, kTimedOut = 3 };
  Outcome LastOutcome() const { return outcome_; }
  const std::string& LastError() const { return error_; }

 private:
  LoadSettings load_;
  SaveProgress save_;
  FtpLimits limits_;
  FtpSettings settings_;
  std::string site_;
  std::function<std::time_t()> clock_;
  std::function<void(const std::string&)> observer_;
  Outcome outcome_ = kNotSetUp;
  std::string error_;
};

}  // namespace cv::publish
