// The pictures of the article context menu's toolbar, drawn with cairo.
#pragma once

#include <cstdint>
#include <vector>

#include "uictl/OwnerDrawMenu.h"

namespace cv::uictl {

// The toolbar's commands in the order of its picture strip.
const std::vector<uintptr_t>& ArticleMenuToolbarIds();
// The picture strip, one 16 x 15 picture per command of ArticleMenuToolbarIds.
std::vector<MenuImage> DrawArticleMenuToolbar();
// Registers the strip as the article menu's toolbar (kArticleMenuToolbar), replacing any before,
// and puts each picture into the process-wide image list under its command: an item of these
// commands then shows its picture even when it was appended without the toolbar.
void RegisterArticleMenuToolbar();

}  // namespace cv::uictl
