// Adapters from the frame's service interfaces to the article store's classes.
#include "shell/desktop/StoreServices.h"

#include <glib.h>

#include "store/ArticleFolderMover.h"
#include "publish/FtpPublisher.h"
#include "publish/ServerServices.h"
#include "publish/UsageStatistics.h"

using cv::store::CArticleFolderMover;
using cv::publish::CFtpPublisher;
using cv::publish::CRemoteStopCheckPage;
using cv::publish::CScriptServerExchange;
using cv::publish::CUsageStatistics;
using cv::publish::ReadServerAddress;
using cv::publish::kScriptServerSetting;
using cv::publish::kWebCheckSetting;

namespace cv::shell {

namespace {

class FolderMover final : public IArticlesFolderMover {
 public:
  explicit FolderMover(std::function<void()> pump) : pump_(std::move(pump)) {}
  int Move(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // A new mover for each call, so no error text is left over from an earlier move.
    CArticleFolderMover mover;
    if (pump_) mover.SetPump(pump_);
    // The mover takes the destination first, the reverse of this method's order. Only 1 means
    // success; any other result is logged and handed back unchanged.
    const int result = mover.MoveArticlesFolder(to, from, nullptr);
    if (result != 1) g_warning("the articles folder was not moved: %s", mover.Error().c_str());
    return result;
  }

 private:
  std::function<void()> pump_;
};

// Forwards to statistics it does not own. With a null pointer the counters do nothing and
// PostNewsItem answers FALSE.
class UsageCounters : public IUsageCounters {
 public:
  explicit UsageCounters(CUsageStatistics* statistics) : statistics_(statistics) {}
  void CountClick(int kind) override {
    if (statistics_) statistics_->CountClick(kind);
  }
  void CountEmail() override {
    if (statistics_) statistics_->CountEmail();
  }
  void SaveCounters() override {
    if (statistics_) statistics_->SaveCounters();
  }
  BOOL PostNewsItem(const std::string& news, const std::string& heading, const std::string& time,
                    const std::function<void(const std::string&)>& tell) override {
    if (!statistics_) return FALSE;
    // The callback is set for this one call and taken away afterwards, so later messages cannot
    // reach a caller that has finished.
    statistics_->SetMessageBox(tell);
    const BOOL sent = statistics_->PostNewsItem(news, heading, time);
    statistics_->SetMessageBox(nullptr);
    return sent;
  }

 private:
  CUsageStatistics* statistics_;
};

// The statistics and the publisher the frame and its news updates share.
class StoreStatistics final : public UsageCounters {
 public:
  // The base is built before statistics_, so it may only store the address. Loading waits for the
  // body, when the member exists.
  StoreStatistics() : UsageCounters(&statistics_) { statistics_.LoadAddresses(); }
  CUsageStatistics& Statistics() { return statistics_; }
  CFtpPublisher& Publisher() { return publisher_; }

 private:
  CUsageStatistics statistics_;
  CFtpPublisher publisher_;
};

}  // namespace

std::shared_ptr<IArticlesFolderMover> StoreFolderMover(std::function<void()> pump) {
  return std::make_shared<FolderMover>(std::move(pump));
}

// The caller must keep statistics alive for as long as the returned object is used.
std::shared_ptr<IUsageCounters> StoreUsageCounters(CUsageStatistics* statistics) {
  return std::make_shared<UsageCounters>(statistics);
}

void AddStoreServices(FrameServices& services, std::function<void()> pump) {
  services.folderMover = StoreFolderMover(std::move(pump));
  auto store = std::make_shared<StoreStatistics>();
  // Plain pointers into the object that usageCounters comes to own below. Replacing usageCounters
  // alone can leave both dangling.
  services.update.publisher = &store->Publisher();
  services.update.statistics = &store->Statistics();
  services.usageCounters = store;
}

// The addresses are read once, here, so a setting changed later takes effect only through another
// call. Such a call repoints both steps and leaves the earlier objects in updateStepOwners.
void PlugStoreServerSteps(FrameServices& services) {
  auto exchange = std::make_shared<CScriptServerExchange>(ReadServerAddress(kScriptServerSetting));
  auto checkPage = std::make_shared<CRemoteStopCheckPage>(ReadServerAddress(kWebCheckSetting));
  // The plain pointers are taken before the moves below, which leave exchange and checkPage null.
  services.update.exchange = exchange.get();
  services.update.remoteStop = checkPage.get();
  services.updateStepOwners.push_back(std::move(exchange));
  services.updateStepOwners.push_back(std::move(checkPage));
}

}  // namespace cv::shell
