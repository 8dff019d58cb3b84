// The Palm deletions step of the news update.
#include "devxfer/palm/PalmUpdateSteps.h"

#include "devxfer/DesktopDeletion.h"
#include "devxfer/PpcSettings.h"
#include "store/BigLog.h"

namespace cv::devxfer {

void CPalmUpdateDeletions::ApplyDeletions(const std::filesystem::path& articlesFolder, CArticleStore& store,
                                          const std::function<void()>& deleted) {
  palm_ = std::make_unique<CPalmDataStore>(articlesFolder, palmFolder_);
  ApplyPalmDeletions(store, *palm_, [&deleted](const std::string& line) {
    AppendBigLog(line);
    if (deleted) deleted();
  });
}

std::unique_ptr<IPalmDeletions> MakePalmDeletionsIfEnabled() {
  if (!LoadPalmTransferSettings().enabled) return nullptr;
  return std::make_unique<CPalmUpdateDeletions>();
}

}  // namespace cv::devxfer
