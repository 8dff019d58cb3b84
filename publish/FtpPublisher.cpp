// The publishing step: connect, left-over pages, the new articles, upload.
#include "publish/FtpPublisher.h"

#include <algorithm>

#include "store/ArticleStore.h"

using cv::store::CArticleIndex;
using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::update::UpdateReport;

namespace cv::publish {

void CFtpPublisher::SaveProgressToSettings(const FtpSettings& s) {
  SaveFtpLastId(s.lastId);
  SaveFtpLastUpload(s.lastUpCount, static_cast<std::time_t>(s.lastDate));
}

CFtpPublisher::CFtpPublisher(LoadSettings load, SaveProgress save, FtpLimits limits)
    : load_(std::move(load)), save_(std::move(save)), limits_(limits) {}

int CFtpPublisher::Publish(CArticleStore& store, const UpdateReport& report) {
  settings_ = load_();
  site_ = settings_.homeUrl + "/" + settings_.newsFolder;
  error_.clear();
  if (!settings_.isValid || !settings_.isEnabled) {
    outcome_ = kNotSetUp;
    return 0;
  }
  CFtpUploader uploader(limits_);
  uploader.Configure(settings_.homeUrl, settings_.hostName, settings_.remoteRoot, settings_.userName,
                     settings_.password, settings_.newsFolder);
  uploader.SetArticleStore(&store);
  if (clock_) uploader.SetClock(clock_);
  if (observer_) uploader.SetPutObserver(observer_);
  if (uploader.Connect() != 0) {
    uploader.GetConnectError(&error_);
    outcome_ = kConnectFailed;
    return 0;
  }
  outcome_ = kPublished;
  uploader.QueueLeftoverPages();

  // The newest articles, up to the count, down to the first one published before.
  std::vector<CArticleRecord> fresh;
  {
    auto lock = store.Lock();
    const CArticleIndex& all = store.GetAllArticles();
    const int n = std::min<long long>(all.GetSize(), settings_.articleCount);
    const DWORD previous = settings_.lastId;
    for (int i = 0; i < n; ++i) {
      const CArticleRecord* r = all.GetAt(i);
      if (i == 0) settings_.lastId = r->articleId;
      if (r->articleId <= previous) break;
      fresh.push_back(*r);
    }
  }
  for (const CArticleRecord& r : fresh) uploader.AddArticle(r);
  int count = 0;
  uploader.UploadQueued(report, &count);
  // Only now, with the articles' pages sent and linked or staged for the next update: a step that
  // stops before this point considers the same articles again next time, instead of leaving the
  // pages it sent unlinked.
  if (save_) save_(settings_);
  if (uploader.TimedOut()) {
    outcome_ = kTimedOut;
    error_ = uploader.FailureReason();
  }
  return count;
}

void CFtpPublisher::NoteUpload(int count, std::time_t when) {
  settings_.lastUpCount = static_cast<DWORD>(count);
  settings_.lastDate = static_cast<DWORD>(when);
  if (save_) save_(settings_);
}

}  // namespace cv::publish
