// The frame services that the article store provides: the folder mover, the usage counters and update steps.
#pragma once

#include <functional>
#include <memory>

#include "shell/FrameServices.h"

class CUsageStatistics;

namespace cv::shell {

// CArticleFolderMover behind IArticlesFolderMover: the whole folder moved or the move undone;
// pump keeps the window alive between entries.
std::shared_ptr<IArticlesFolderMover> StoreFolderMover(std::function<void()> pump = nullptr);

// The frame's CUsageStatistics behind IUsageCounters (not owned).
std::shared_ptr<IUsageCounters> StoreUsageCounters(CUsageStatistics* statistics);

// The news update's steps that reach the maker's servers: the daily script exchange and the web
// check page, at the addresses of the desktop settings as they are now. An address left empty (the
// default) keeps its step from contacting anyone.
void PlugStoreServerSteps(FrameServices& services);

}  // namespace cv::shell
