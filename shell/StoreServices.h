// The frame services that the article store provides: the articles-folder mover and the usage counters.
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

}  // namespace cv::shell
