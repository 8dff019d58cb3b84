// The scroll bar skin that ships with the list, drawn in code.
#pragma once

#include "listctl/ListSurface.h"

namespace cv::listctl {

// 19 x 239 pixels laid out in the engine's slices: track filler and ends, three down arrows,
// three up arrows, three thumbs (normal, hot, pressed), each with its filler row.
SkinBitmap MakeScrollBarSkin();

}  // namespace cv::listctl
