// The owner of a virtual list: gives each row's data and hears the clicks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "listctl/ListSurface.h"

namespace cv::listctl {

// What the owner fills in for one row; every field starts empty for every row.
struct RowData {
  std::string text;
  std::string secondText;  // asked for, never drawn
  std::string iconPath;    // a full file path, or empty for no icon
  ColorRef color = 0;      // text colour
  int32_t flag = 0;        // non-zero: white background, else light grey
};

class CVListOwner {
 public:
  virtual ~CVListOwner() = default;
  virtual void GetItemData(int32_t row, RowData& data) = 0;
  virtual void OnItemClicked(int32_t row) = 0;
  // The selection in the order rows were selected, newest last; valid during the call only.
  virtual void OnItemRightClicked(int32_t row, const std::vector<int32_t>& selection) = 0;
};

}  // namespace cv::listctl
