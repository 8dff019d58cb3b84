// The Palm steps of a news update: the deletions made on the Palm applied to the desktop store.
#pragma once

#include <filesystem>
#include <memory>

#include "devxfer/palm/PalmDataStore.h"
#include "store/UpdateServices.h"

namespace cv::devxfer {

// Reads the Palm list of the Palm folder; each article deleted on the Palm is deleted on the
// desktop once (found by its file name) and its row marked applied.
class CPalmUpdateDeletions final : public IPalmDeletions {
 public:
  explicit CPalmUpdateDeletions(std::filesystem::path palmFolder = DefaultPalmFolder()) : palmFolder_(std::move(palmFolder)) {}
  void ApplyDeletions(const std::filesystem::path& articlesFolder, CArticleStore& store,
                      const std::function<void()>& deleted) override;
  void Close() override { palm_.reset(); }

 private:
  std::filesystem::path palmFolder_;
  std::unique_ptr<CPalmDataStore> palm_;
};

// The Palm deletions when Palm synchronising is enabled in the settings (palmIsEnabled), else none.
std::unique_ptr<IPalmDeletions> MakePalmDeletionsIfEnabled();

}  // namespace cv::devxfer
