// Desktop deletions asked for by a handheld.
#include "devxfer/DesktopDeletion.h"

#include <algorithm>

#include "platform/paths.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;

namespace cv::devxfer {

// Removes an article from the store, then its file under "aml", and then the pictures whose names
// begin with the 32 hex digits after the last '_' of the file name.
void DeleteArticleFromDesktop(CArticleStore& store, CArticleRecord* record) {
  if (!record) return;
  // Copied out before RemoveArticle, so that record is not read once the store has dropped it.
  std::string fileName = record->fileName.str();
  std::filesystem::path folder = store.GetArticlesFolder();
  store.RemoveArticle(record);
  std::error_code ec;
  std::filesystem::path file = paths::SafeJoin(folder / "aml", fileName);
  // The pictures stay when the article file was not there or could not be removed.
  if (file.empty() || !std::filesystem::remove(file, ec)) return;
  size_t cut = fileName.rfind('_');
  if (cut == std::string::npos || fileName.size() < cut + 33) return;
  std::string stem = fileName.substr(cut + 1, 32);
  if (!std::all_of(stem.begin(), stem.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
    return;
  for (const auto& picture : paths::FindFiles(folder / "images", stem + "_*")) std::filesystem::remove(picture, ec);
}

}  // namespace cv::devxfer
