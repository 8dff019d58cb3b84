// CXListCtrl's rows of cell records, its header check boxes and the click rules, without a window.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "uictl/ColorPalette.h"

namespace cv::uictl {

// One cell: its own colours, bold text, image, a check box or a progress bar, and a tooltip.
struct XListCell {
  std::string text;
  bool enabled = true;  // read on a row's first cell: false greys the row and ignores clicks
  bool bold = false;
  int image = -1;  // index into the list's small images; negative for none
  std::string tooltip;
  Rgb textColour = 0x000000;
  Rgb background = 0xFFFFFF;
  bool progress = false;
  int percent = 0;  // 0 .. 100
  std::string progressText;
  bool showProgressText = true;
  int check = -1;  // -1 no check box, 0 unchecked, 1 checked
};

enum class XAlign { Left, Center, Right };

// One picture of the list's small-image list, 0xAARRGGBB pixels row by row.
struct XListImage {
  int width = 16;
  int height = 16;
  std::vector<uint32_t> pixels;
};

struct XListColumn {
  std::string title;
  int width = 100;
  XAlign align = XAlign::Left;
  int headerCheck = 0;  // 0 none, 1 unchecked, 2 checked
  XListImage bitmap{0, 0, {}};  // the header item's bitmap, drawn at its right end; none when empty
};

inline constexpr char kEmptyListText[] = "There are no items to show in this view.";

class CXListModel {
 public:
  // "WM_XLISTCTRL_CHECKBOX_CLICKED": a cell's check box was toggled by a click.
  using CheckboxClicked = std::function<void(int row, int column)>;

  void SetColumns(std::vector<XListColumn> columns) { columns_ = std::move(columns); }
  int AddRow(std::vector<XListCell> cells);
  void SetOnCheckboxClicked(CheckboxClicked handler) { onClicked_ = std::move(handler); }
  // The small-image list the cells' image indexes refer to.
  void SetSmallImages(std::vector<XListImage> images) { images_ = std::move(images); }
  const XListImage* SmallImage(int index) const {
    return index >= 0 && index < static_cast<int>(images_.size()) ? &images_[static_cast<size_t>(index)] : nullptr;
  }

  const std::vector<XListColumn>& Columns() const { return columns_; }
  const std::vector<std::vector<XListCell>>& Rows() const { return rows_; }
  XListCell& Cell(int row, int column) { return rows_.at(static_cast<size_t>(row)).at(static_cast<size_t>(column)); }
  bool RowEnabled(int row) const;

  // A click on a cell: toggles its check box when the row is enabled and the cell has one, and
  // makes the column's header box show whether every row is checked. True when it toggled.
  bool OnClick(int row, int column);
  // A click on a column header with a check box toggles it and every check box of the column.
  bool OnColumnClick(int column);
  // The tooltip of a cell (at most 80 characters), and the tool id the list reports for it.
  std::string TooltipText(int row, int column) const;
  static int ToolId(int row, int column) { return row * 1000 + column + 1; }

 private:
  std::vector<XListColumn> columns_;
  std::vector<std::vector<XListCell>> rows_;
  std::vector<XListImage> images_;
  CheckboxClicked onClicked_;
};

}  // namespace cv::uictl
