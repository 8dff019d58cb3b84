// Renders a list control into an image in memory, the form in which a page shows it.
#pragma once

#include <string>

#include "listctl/Bv3VList.h"

namespace cv::listctl {

// Paints the control on a white width x height image (the rows leave what lies below them
// unpainted) and encodes it as PNG into png. False when the image cannot be made.
bool RenderListPng(IBv3VList& list, int width, int height, std::string* png);

}  // namespace cv::listctl
