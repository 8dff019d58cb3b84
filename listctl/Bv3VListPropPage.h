// CBv3VListPropPage: the list control's only property page, which has nothing to set.
#pragma once

#include "listctl/Bv3VList.h"

namespace cv::listctl {

inline constexpr char kBv3VListPropPageCaption[] = "General";
inline constexpr char kBv3VListPropPageText[] = "The book list has no properties to set.";

class CBv3VListPropPage : public IBv3VListPropPage {
 public:
  PropPageInfo GetPageInfo() const override { return {kBv3VListPropPageCaption, kBv3VListPropPageText}; }
};

}  // namespace cv::listctl
