// Adapters from the frame's service interfaces to the article store's classes.
#include "shell/StoreServices.h"

#include <glib.h>

#include "store/ArticleFolderMover.h"
#include "store/ServerServices.h"
#include "store/UsageStatistics.h"

namespace cv::shell {

namespace {

class FolderMover final : public IArticlesFolderMover {
 public:
  explicit FolderMover(std::function<void()> pump) : pump_(std::move(pump)) {}
  int Move(const std::filesystem::path& from, const std::filesystem::path& to) override {
    // A new mover for each call, so the error text logged below belongs to this move.
    CArticleFolderMover mover;
    if (pump_) mover.SetPump(pump_);
    // The mover takes the destination first, the reverse of this method's own order. A result of 1
    // is success; any other value is logged and still returned unchanged.
    const int result = mover.MoveArticlesFolder(to, from, nullptr);
    if (result != 1) g_warning("the articles folder was not moved: %s", mover.Error().c_str());
    return result;
  }

 private:
  std::function<void()> pump_;
};

class UsageCounters final : public IUsageCounters {
 public:
  explicit UsageCounters(CUsageStatistics* statistics) : statistics_(statistics) {}
  void CountClick(int kind) override {
    if (statistics_) statistics_->CountClick(kind);
  }
  void SaveCounters() override {
    if (statistics_) statistics_->SaveCounters();
  }

 private:
  // Not owned: the object must outlive this adapter. When null, both calls do nothing.
  CUsageStatistics* statistics_;
};

}  // namespace

std::shared_ptr<IArticlesFolderMover> StoreFolderMover(std::function<void()> pump) {
  return std::make_shared<FolderMover>(std::move(pump));
}

std::shared_ptr<IUsageCounters> StoreUsageCounters(CUsageStatistics* statistics) {
  return std::make_shared<UsageCounters>(statistics);
}

void PlugStoreServerSteps(FrameServices& services) {
  auto exchange = std::make_shared<CScriptServerExchange>(ReadServerAddress(kScriptServerSetting));
  auto checkPage = std::make_shared<CRemoteStopCheckPage>(ReadServerAddress(kWebCheckSetting));
  // The update holds plain pointers, so they are taken before the moves below empty the shared
  // pointers.
  services.update.exchange = exchange.get();
  services.update.remoteStop = checkPage.get();
  // These owners keep both steps alive for as long as the plain pointers are used. A second call
  // repoints the steps and adds another pair, while the earlier pair stays owned.
  services.updateStepOwners.push_back(std::move(exchange));
  services.updateStepOwners.push_back(std::move(checkPage));
}

}  // namespace cv::shell
