// The Palm step of a news update: the articles deleted on the Palm, handed to the update to delete.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "devxfer/palm/PalmDataStore.h"
#include "update/UpdateServices.h"

namespace cv::devxfer {

// Every article deleted on the Palm is found by its file name (never by a number the Palm could
// have mixed up) and its id handed to the caller, which deletes it and saves the index; when the
// caller then closes the step the rows are marked applied, so each deletion is applied once. A
// caller whose index save failed closes keeping them: the next run takes them again. The only taking of Palm
// deletions: every news update runs it first, and so does cvxfer palm. A deletion made on the
// Palm is applied whether or not Palm synchronising is on now (it was when the article went over).
class CPalmUpdateDeletions final : public update::IPalmDeletions {
 public:
  // store: the store the ids are looked up in (null: nothing is taken).
  explicit CPalmUpdateDeletions(std::function<store::CArticleStore*()> store,
                                std::filesystem::path palmFolder = DefaultPalmFolder());
  std::vector<uint32_t> OpenAndTakeDeleted(const std::filesystem::path& articlesFolder) override;
  void Close() override;
  void CloseKeepingDeletions() override;

 private:
  std::function<store::CArticleStore*()> store_;
  std::filesystem::path palmFolder_;
  std::unique_ptr<CPalmDataStore> palm_;
  std::vector<std::string> taken_;
};

}  // namespace cv::devxfer
