// The Palm deletions step of the news update and of cvxfer palm.
#include "devxfer/palm/PalmUpdateSteps.h"

#include "store/ArticleStore.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;

namespace cv::devxfer {

CPalmUpdateDeletions::CPalmUpdateDeletions(std::function<CArticleStore*()> store, std::filesystem::path palmFolder)
    : store_(std::move(store)), palmFolder_(std::move(palmFolder)) {}

// Reads the whole list of Palm deletions before anything is marked; marking waits for Close.
std::vector<uint32_t> CPalmUpdateDeletions::OpenAndTakeDeleted(const std::filesystem::path& articlesFolder) {
  std::vector<uint32_t> ids;
  CArticleStore* store = store_ ? store_() : nullptr;
  if (store == nullptr) return ids;
  palm_ = std::make_unique<CPalmDataStore>(articlesFolder, palmFolder_);
  DWORD recordId = 0;
  std::string fileName;
  while (palm_->GetDeletedOnPalm(&recordId, &fileName)) {
    {
      // The lock covers the lookup and the use of the record pointer, and is released between
      // names.
      auto lock = store->Lock();
      if (const CArticleRecord* record = store->FindArticleByFileName(fileName)) ids.push_back(record->articleId);
    }
    // Kept even when no article matches, so Close marks that row too.
    taken_.push_back(fileName);
  }
  return ids;
}

void CPalmUpdateDeletions::Close() {
  if (palm_)
    for (const std::string& name : taken_) palm_->MarkDeletionApplied(name);
  CloseKeepingDeletions();
}

// The rows stay unmarked, and the next OpenAndTakeDeleted builds a new data store that queries
// them again.
void CPalmUpdateDeletions::CloseKeepingDeletions() {
  if (palm_) palm_->Close();
  taken_.clear();
  palm_.reset();
}

}  // namespace cv::devxfer
