// The script threads' batch plan.
#include "update/UpdateBatchPlan.h"

namespace cv::update {

std::vector<BatchStep> PlanScriptBatches(size_t jobCount) {
  std::vector<BatchStep> plan;
  size_t waitedUpTo = 0;  // jobs below this have been waited for
  for (size_t i = 0; i < jobCount; ++i) {
    plan.push_back({BatchStep::kStart, i, 0, 0});
    if ((i % 5 == 0 && i != 0) || i == jobCount - 1) {
      plan.push_back({BatchStep::kWait, 0, waitedUpTo, i});
      waitedUpTo = i + 1;
    }
  }
  return plan;
}

}  // namespace cv::update
