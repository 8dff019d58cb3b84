// The cell list's click rules and header check boxes.
#include "uictl/XListModel.h"

namespace cv::uictl {

int CXListModel::AddRow(std::vector<XListCell> cells) {
  // Missing cells are filled with default ones and extra cells are dropped, because the click and
  // drawing code indexes a row by column number. Columns therefore have to be set before rows are
  // added.
  cells.resize(columns_.size());
  rows_.push_back(std::move(cells));
  return static_cast<int>(rows_.size()) - 1;
}

bool CXListModel::RowEnabled(int row) const {
  // at() throws for a row that does not exist, so callers check the range first. A row without
  // cells counts as enabled.
  const auto& cells = rows_.at(static_cast<size_t>(row));
  return cells.empty() || cells[0].enabled;
}

bool CXListModel::OnClick(int row, int column) {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= static_cast<int>(columns_.size()))
    return false;
  if (!RowEnabled(row)) return false;
  XListCell& cell = Cell(row, column);
  if (cell.check < 0) return false;
  cell.check = cell.check ? 0 : 1;
  // The handler sees the cell's new state but the header box's old one, which is worked out only
  // afterwards.
  if (onClicked_) onClicked_(row, column);
  XListColumn& header = columns_[static_cast<size_t>(column)];
  if (header.headerCheck != 0) {
    bool all = true;
    // A cell without a check box has -1 and so keeps the header at unchecked.
    for (const auto& cells : rows_) all = all && cells[static_cast<size_t>(column)].check == 1;
    header.headerCheck = all ? 2 : 1;
  }
  return true;
}

bool CXListModel::OnColumnClick(int column) {
  if (column < 0 || column >= static_cast<int>(columns_.size())) return false;
  XListColumn& header = columns_[static_cast<size_t>(column)];
  if (header.headerCheck == 0) return false;
  header.headerCheck = header.headerCheck == 1 ? 2 : 1;
  for (auto& cells : rows_) {
    XListCell& cell = cells[static_cast<size_t>(column)];
    // Cells without a box stay at -1. Rows that are disabled change too, and the click handler is
    // not called.
    if (cell.check >= 0) cell.check = header.headerCheck == 2 ? 1 : 0;
  }
  return true;
}

std::string CXListModel::TooltipText(int row, int column) const {
  if (row < 0 || row >= static_cast<int>(rows_.size()) || column < 0 || column >= static_cast<int>(columns_.size()))
    return {};
  return rows_[static_cast<size_t>(row)][static_cast<size_t>(column)].tooltip.substr(0, 80);
}

}  // namespace cv::uictl
