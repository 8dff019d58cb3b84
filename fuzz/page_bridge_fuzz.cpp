// Fuzz target: the messages the page sends through its script bridge, decoded and then fed to a
// list control the way the program feeds its book list.
//
// Input: one message per line; a message is properties "name=value" joined by '&'. A value
// "s:<text>" is a string, "n:<number>" a number, anything else another kind of value (an object,
// undefined). The decoded event must be whole: a surface report only of a known kind, a tab's
// text only for a tab. Every surface report then reaches a real list control of 500 rows, which
// is drawn on a recording surface at the last size reported.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "listctl/Bv3VListCtrl.h"
#include "listctl/RecordingSurface.h"
#include "platform/pagehost/BridgeMessage.h"
#include "shell/view/ListBridge.h"

using cv::pagehost::BridgeEvent;
using cv::pagehost::BridgeProperty;
using cv::pagehost::SurfaceInput;

namespace {

struct Site : cv::listctl::ListControlSite {
  cv::listctl::ListRect client{0, 0, 300, 400};
  void Invalidate(bool) override {}
  void SetCapture() override {}
  void ReleaseCapture() override {}
  cv::listctl::ListRect ClientRect() const override { return client; }
};

struct Rows : cv::listctl::IBv3VListEvents {
  void GetItemData(int32_t index, std::string& text, std::string& second, std::string& icon,
                   cv::listctl::ColorRef& color, int32_t& flag) override {
    text = "row " + std::to_string(index);
    second = "source";
    icon.clear();
    color = static_cast<cv::listctl::ColorRef>(index);
    flag = index % 2;
  }
  void OnItemClicked(int32_t) override {}
  void OnItemRightClicked(int32_t, const std::vector<int32_t>&) override {}
  void OnCustomEvent(int32_t, const cv::listctl::EventParam&, const cv::listctl::EventParam&) override {}
};

std::map<std::string, BridgeProperty> ParseMessage(std::string_view line) {
  std::map<std::string, BridgeProperty> properties;
  while (!line.empty()) {
    const size_t amp = line.find('&');
    const std::string_view field = line.substr(0, amp);
    line = amp == std::string_view::npos ? std::string_view() : line.substr(amp + 1);
    const size_t eq = field.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view value = field.substr(eq + 1);
    BridgeProperty p;
    p.text = std::string(value.size() >= 2 && value[1] == ':' ? value.substr(2) : value);
    if (value.substr(0, 2) == "s:") {
      p.type = BridgeProperty::String;
    } else if (value.substr(0, 2) == "n:") {
      p.type = BridgeProperty::Number;
      p.number = std::strtod(p.text.c_str(), nullptr);
    } else {
      p.type = BridgeProperty::Other;
    }
    properties[std::string(field.substr(0, eq))] = std::move(p);
  }
  return properties;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  Site site;
  Rows rows;
  cv::listctl::CBv3VListCtrl control;
  control.SetSite(&site);
  control.SetEventSink(&rows);
  control.SetItemCount(500);
  size_t start = 0;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const auto properties = ParseMessage(input.substr(start, end - start));
    start = end + 1;
    const BridgeEvent event = cv::pagehost::DecodeBridgeMessage([&](const char* name) {
      const auto it = properties.find(name);
      return it == properties.end() ? BridgeProperty() : it->second;
    });
    const auto kind = properties.find("s");
    const bool isSurface = properties.count("f") == 0 && kind != properties.end();
    if ((event.kind == BridgeEvent::DocumentComplete) != (properties.count("f") != 0)) __builtin_trap();
    if (event.kind == BridgeEvent::Surface) {
      if (!isSurface || kind->second.type != BridgeProperty::String) __builtin_trap();
      if (event.surface.kind != SurfaceInput::Tab && !event.surface.text.empty()) __builtin_trap();
    } else if (event.kind == BridgeEvent::Element) {
      const auto v = properties.find("v");
      const bool text = v != properties.end() && v->second.type == BridgeProperty::String;
      if (isSurface || event.value != (text ? v->second.text : std::string())) __builtin_trap();
    }
    if (event.kind != BridgeEvent::Surface) continue;
    const SurfaceInput& in = event.surface;
    switch (in.kind) {
      case SurfaceInput::Size:
        // As the program's list takes it.
        site.client = {0, 0, cv::shell::ListSide(in.width), cv::shell::ListSide(in.height)};
        break;
      case SurfaceInput::Wheel:
        control.OnMouseWheel(in.wheelRows);
        break;
      case SurfaceInput::Tab:
        control.SendTabSelect(in.text);
        break;
      default:
        control.OnWndMsg(cv::shell::SurfaceMouseInput(in));
    }
    cv::listctl::RecordingSurface surface;
    control.OnDraw(surface, site.client);
  }
  return 0;
}
