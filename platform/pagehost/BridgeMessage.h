// The messages the page sends through its script bridge, decoded apart from the browser engine.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/pagehost/IPageHost.h"

namespace cv::pagehost {

// One property of a message object, as the page set it.
struct BridgeProperty {
  enum Type { Absent, String, Number, Other };
  Type type = Absent;
  std::string text;   // its string form, whatever its type ("undefined", "12", "[object Object]")
  double number = 0;  // Number
};
// The property of the message with that name.
using BridgePropertyReader = std::function<BridgeProperty(const char* name)>;

// What one message asks of the host. Property "f": a frame finished loading that document;
// "s": a report of a drawing surface (kind "size", "down", "up", "move", "dbl", "wheel" or "tab",
// with the numbers x, y, b, k, w, h, d and the text v); otherwise an element event with the text
// v. "t" is the connection the surface or element report is for.
struct BridgeEvent {
  enum Kind { Ignored, DocumentComplete, Surface, Element };
  Kind kind = Ignored;
  std::string url;          // DocumentComplete
  uint64_t connection = 0;  // Surface, Element; 0 names none
  SurfaceInput surface;     // Surface
  std::string value;        // Element
};

// A message of a kind not listed above, or a surface report of an unknown kind, is Ignored.
BridgeEvent DecodeBridgeMessage(const BridgePropertyReader& read);

// A number of the page as an int: 0 when it is none (or NaN), fractions cut toward zero, and
// beyond the int range its nearest end.
int BridgeInt(const BridgeProperty& property);

// A connection token: its decimal digits, 0 when it has none or is too large for any connection.
uint64_t BridgeConnection(const std::string& token);

}  // namespace cv::pagehost
