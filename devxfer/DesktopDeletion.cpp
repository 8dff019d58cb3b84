// Desktop deletions asked for by a handheld.
#include "devxfer/DesktopDeletion.h"

#include <algorithm>

#include "devxfer/palm/PalmDataStore.h"
#include "platform/paths.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;

namespace cv::devxfer {

void DeleteArticleFromDesktop(CArticleStore& store, CArticleRecord* record) {
  if (!record) return;
  std::string fileName = record->fileName.str();
  std::filesystem::path folder = store.GetArticlesFolder();
  store.RemoveArticle(record);
  std::error_code ec;
  std::filesystem::path file = paths::SafeJoin(folder / "aml", fileName);
  if (file.empty() || !std::filesystem::remove(file, ec)) return;
  size_t cut = fileName.rfind('_');
  if (cut == std::string::npos || fileName.size() < cut + 33) return;
  std::string stem = fileName.substr(cut + 1, 32);
  if (!std::all_of(stem.begin(), stem.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return;
  for (const auto& picture : paths::FindFiles(folder / "images", stem + "_*")) std::filesystem::remove(picture, ec);
}

int ApplyPalmDeletions(CArticleStore& store, CPalmDataStore& palm, const std::function<void(const std::string&)>& log) {
  int deleted = 0;
  DWORD recordId = 0;
  std::string fileName;
  while (palm.GetDeletedOnPalm(&recordId, &fileName)) {
    {
      auto lock = store.Lock();
      CArticleRecord* record = store.FindArticleByFileName(fileName);
      if (record) {
        DeleteArticleFromDesktop(store, record);
        ++deleted;
        if (log) log("deleted on the Palm: " + fileName);
      }
    }
    palm.MarkDeletionApplied(fileName);
  }
  return deleted;
}

}  // namespace cv::devxfer
