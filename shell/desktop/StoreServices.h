// The frame services that the article store provides: the articles-folder mover, the usage
// statistics, the publishing step and the server steps of the news update.
#pragma once

#include <functional>
#include <memory>

#include "shell/services/FrameServices.h"

namespace cv::publish { class CUsageStatistics; }

namespace cv::shell {

// CArticleFolderMover behind IArticlesFolderMover: the whole folder moved or the move undone;
// pump keeps the window alive between entries.
std::shared_ptr<IArticlesFolderMover> StoreFolderMover(std::function<void()> pump = nullptr);

// A CUsageStatistics behind IUsageCounters (not owned).
std::shared_ptr<IUsageCounters> StoreUsageCounters(publish::CUsageStatistics* statistics);

// Plugs the store's services into services: the folder mover, one CUsageStatistics (its
// addresses from the settings; none by default, so nothing is sent) as the frame's counters and
// the update's reporter, and the FTP publishing step with the stored FTP settings. They live as
// long as services.usageCounters.
void AddStoreServices(FrameServices& services, std::function<void()> pump = nullptr);

// The news update's steps that reach the maker's servers: the daily script exchange and the web
// check page, at the addresses of the desktop settings as they are now. An address left empty (the
// default) keeps its step from contacting anyone.
void PlugStoreServerSteps(FrameServices& services);

}  // namespace cv::shell
