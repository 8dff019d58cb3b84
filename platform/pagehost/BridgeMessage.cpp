// Decoding of the page's bridge messages.
#include "platform/pagehost/BridgeMessage.h"

#include <climits>
#include <cmath>
#include <map>

namespace cv::pagehost {

// The limits are tested before the cast because converting a double outside the int range is
// undefined behaviour; infinities stop there too. 12.9 gives 12, -12.9 gives -12 and 1e12 gives
// INT_MAX.
int BridgeInt(const BridgeProperty& property) {
  if (property.type != BridgeProperty::Number || std::isnan(property.number)) return 0;
  if (property.number >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (property.number <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(property.number);
}

// One character that is not a digit rejects the whole token, so "12a" and "-1" both give 0, the
// number that names no connection. An absent property has empty text and ends the same way.
uint64_t BridgeConnection(const std::string& token) {
  if (token.empty() || token.size() > 19) return 0;  // 19 digits always fit
  uint64_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return 0;
    // "42" becomes 4, then 4 * 10 + 2 = 42.
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  return value;
}

BridgeEvent DecodeBridgeMessage(const BridgePropertyReader& read) {
  BridgeEvent event;
  // "f" is looked at first, so a message that has it is a document report whatever else it
  // carries.
  const BridgeProperty frame = read("f");
  if (frame.type != BridgeProperty::Absent) {
    event.kind = BridgeEvent::DocumentComplete;
    event.url = frame.text;
    return event;
  }
  event.connection = BridgeConnection(read("t").text);
  const BridgeProperty kind = read("s");
  if (kind.type != BridgeProperty::Absent) {
    static const std::map<std::string, SurfaceInput::Kind> kKinds = {
        {"size", SurfaceInput::Size}, {"down", SurfaceInput::Down},         {"up", SurfaceInput::Up},
        {"move", SurfaceInput::Move}, {"dbl", SurfaceInput::DoubleClick}, {"wheel", SurfaceInput::Wheel},
        {"tab", SurfaceInput::Tab}};
    // Only a string can name a kind; a number in "s" is treated like an unknown name.
    const auto it = kind.type == BridgeProperty::String ? kKinds.find(kind.text) : kKinds.end();
    // An unknown report must not pass for a size of 0 x 0, which would empty the list.
    if (it == kKinds.end()) return BridgeEvent{};
    SurfaceInput& input = event.surface;
    input.kind = it->second;
    input.x = BridgeInt(read("x"));
    input.y = BridgeInt(read("y"));
    input.button = BridgeInt(read("b"));
    // The held keys are bits: 5 is 1 + 4, the left button and shift.
    const int keys = BridgeInt(read("k"));
    input.leftHeld = (keys & 1) != 0;
    input.rightHeld = (keys & 2) != 0;
    input.shift = (keys & 4) != 0;
    input.width = BridgeInt(read("w"));
    input.height = BridgeInt(read("h"));
    input.wheelRows = BridgeInt(read("d"));
    if (input.kind == SurfaceInput::Tab) {
      const BridgeProperty text = read("v");
      if (text.type == BridgeProperty::String) input.text = text.text;
    }
    event.kind = BridgeEvent::Surface;
    return event;
  }
  const BridgeProperty value = read("v");
  event.kind = BridgeEvent::Element;
  // A value that is not a string leaves the event's value empty, although its string form is in
  // text.
  if (value.type == BridgeProperty::String) event.value = value.text;
  return event;
}

}  // namespace cv::pagehost
