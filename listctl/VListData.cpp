// Selection look-up and the icon cache.
#include "listctl/VListData.h"

#include <algorithm>

namespace cv::listctl {

// Looks up selected rows and hands out icons from a cache that the loader fills on a miss.
bool CVListData::IsSelected(int32_t row) const {
  return std::find(selection.begin(), selection.end(), row) != selection.end();
}

const ListIcon* CVListData::GetIcon(const std::string& path) {
  for (const auto& [cached, icon] : icons_) {
    if (cached == path) return icon.get();
  }
  // Set the loader before the first call: without one, null is cached for the path and a later
  // loader is not asked for it.
  std::unique_ptr<ListIcon> icon;
  if (loader_) icon = loader_->Load(path);
  icons_.emplace_back(path, std::move(icon));
  return icons_.back().second.get();
}

}  // namespace cv::listctl
