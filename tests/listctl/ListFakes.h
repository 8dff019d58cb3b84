// A recording owner and window site for driving the list engine in tests.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "listctl/ListControlSite.h"
#include "listctl/VListEngine.h"

namespace cv::listctl::test {

struct FakeSite : ListControlSite {
  ListRect client{0, 0, 300, 600};
  int erases = 0;
  int repaints = 0;
  int captures = 0;
  int releases = 0;
  void Invalidate(bool erase) override { ++(erase ? erases : repaints); }
  void SetCapture() override { ++captures; }
  void ReleaseCapture() override { ++releases; }
  ListRect ClientRect() const override { return client; }
};

// Answers rows with "row N", colour N, flag on even rows and an icon path per row; any answer
// can be replaced through fill.
struct FakeOwner : CVListOwner {
  std::vector<int32_t> asked;
  std::vector<RowData> received;  // what each request arrived with
  std::vector<int32_t> clicks;
  std::vector<std::pair<int32_t, std::vector<int32_t>>> rightClicks;
  std::function<void(int32_t, RowData&)> fill = [](int32_t row, RowData& d) {
    d.text = "row " + std::to_string(row);
    d.color = static_cast<ColorRef>(row);
    d.flag = row % 2 == 0;
    d.iconPath = "/icons/" + std::to_string(row % 3) + ".ico";
  };
  std::function<void(int32_t)> onClick;

  void GetItemData(int32_t row, RowData& data) override {
    asked.push_back(row);
    received.push_back(data);
    fill(row, data);
  }
  void OnItemClicked(int32_t row) override {
    clicks.push_back(row);
    if (onClick) onClick(row);
  }
  void OnItemRightClicked(int32_t row, const std::vector<int32_t>& selection) override {
    rightClicks.emplace_back(row, selection);
  }
};

inline MouseInput Mouse(MouseMessage message, int x, int y, unsigned keys = 0) { return {message, x, y, keys}; }

}  // namespace cv::listctl::test
