// The list's own data: the selection, the icon cache and the articles folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "listctl/ListSurface.h"

namespace cv::listctl {

class CVListData {
 public:
  // Rows in the order they were selected; a row may appear more than once.
  std::vector<int32_t> selection;
  std::string articlesFolder = "c:\\articles";

  bool IsSelected(int32_t row) const;
  // The icon for a path, loaded once: a path that failed stays cached without an icon.
  const ListIcon* GetIcon(const std::string& path);
  void SetIconLoader(std::shared_ptr<ListIconLoader> loader) { loader_ = std::move(loader); }
  size_t CachedIcons() const { return icons_.size(); }

 private:
  std::shared_ptr<ListIconLoader> loader_;
  std::vector<std::pair<std::string, std::unique_ptr<ListIcon>>> icons_;
};

}  // namespace cv::listctl
