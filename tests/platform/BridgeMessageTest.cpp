// The page's bridge messages as the host decodes them: frames, surface reports, element events,
// and the numbers and tokens a page could send out of range.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <map>
#include <string>

#include "platform/pagehost/BridgeMessage.h"

namespace cv::pagehost {
namespace {

// Feeds hand-built messages to the decoder and checks the events that come out. A test writes a
// message as a map from property name to value, and Decode hands the decoder a lookup over that
// map, so the decoder pulls what it needs by name and gets a default-constructed property for a
// name the message lacks. The first test goes through the kinds of message, and the second calls
// the number and token conversions directly.
BridgeProperty Str(const std::string& text) { return {BridgeProperty::String, text, 0}; }
BridgeProperty Num(double n) { return {BridgeProperty::Number, std::to_string(n), n}; }

BridgeEvent Decode(const std::map<std::string, BridgeProperty>& message) {
  return DecodeBridgeMessage([&](const char* name) {
    const auto it = message.find(name);
    return it == message.end() ? BridgeProperty() : it->second;
  });
}

TEST(BridgeMessage, FramesSurfacesAndElements) {
  // A message with an f decodes as a completed document even though t and s are present too.
  const BridgeEvent frame = Decode({{"f", Str("res://CVNewUI.exe/a.htm")}, {"t", Str("3")}, {"s", Str("size")}});
  EXPECT_EQ(frame.kind, BridgeEvent::DocumentComplete);
  EXPECT_EQ(frame.url, "res://CVNewUI.exe/a.htm");

  // The k of 6 has two bits set, which come out as right button and shift; the left button stays
  // clear.
  const BridgeEvent down = Decode({{"t", Str("17")}, {"s", Str("down")}, {"x", Num(40)}, {"y", Num(-3)},
                                   {"b", Num(2)}, {"k", Num(6)}, {"v", Str("ignored")}});
  ASSERT_EQ(down.kind, BridgeEvent::Surface);
  EXPECT_EQ(down.connection, 17u);
  EXPECT_EQ(down.surface.kind, SurfaceInput::Down);
  EXPECT_EQ(down.surface.x, 40);
  EXPECT_EQ(down.surface.y, -3);
  EXPECT_EQ(down.surface.button, 2);
  EXPECT_FALSE(down.surface.leftHeld);
  EXPECT_TRUE(down.surface.rightHeld);
  EXPECT_TRUE(down.surface.shift);
  EXPECT_EQ(down.surface.text, "") << "only a tab carries a text";

  const BridgeEvent tab = Decode({{"t", Str("2")}, {"s", Str("tab")}, {"v", Str("7")}});
  EXPECT_EQ(tab.surface.kind, SurfaceInput::Tab);
  EXPECT_EQ(tab.surface.text, "7");
  // A fraction is cut, not rounded: 300.9 gives 300.
  const BridgeEvent size = Decode({{"t", Str("2")}, {"s", Str("size")}, {"w", Num(300.9)}, {"h", Str("400")}});
  EXPECT_EQ(size.surface.kind, SurfaceInput::Size);
  EXPECT_EQ(size.surface.width, 300);
  EXPECT_EQ(size.surface.height, 0) << "a text is no number";

  // An unknown report is dropped, not taken for a size of 0 x 0 that would empty the list.
  EXPECT_EQ(Decode({{"t", Str("2")}, {"s", Str("resize")}}).kind, BridgeEvent::Ignored);
  EXPECT_EQ(Decode({{"t", Str("2")}, {"s", Num(1)}}).kind, BridgeEvent::Ignored);

  const BridgeEvent keyup = Decode({{"t", Str("9")}, {"v", Str("typed text")}});
  EXPECT_EQ(keyup.kind, BridgeEvent::Element);
  EXPECT_EQ(keyup.connection, 9u);
  EXPECT_EQ(keyup.value, "typed text");
  EXPECT_EQ(Decode({{"t", Str("9")}, {"v", Num(5)}}).value, "");
}

TEST(BridgeMessage, NumbersAndTokensOutOfRange) {
  // Values beyond the range of int stop at its limits, since a plain cast of such a double is
  // undefined in C++. NaN has no nearest limit and gives 0.
  const struct {
    double number;
    int expected;
  } numbers[] = {{0, 0}, {-7.9, -7}, {2147483647.0, INT_MAX}, {1e300, INT_MAX}, {-1e300, INT_MIN},
                 {INFINITY, INT_MAX}, {-INFINITY, INT_MIN}, {NAN, 0}};
  for (const auto& c : numbers) EXPECT_EQ(BridgeInt(Num(c.number)), c.expected) << c.number;
  EXPECT_EQ(BridgeInt(Str("12")), 0);
  EXPECT_EQ(BridgeInt(BridgeProperty()), 0);

  // A token counts only if all of it is digits and it fits 64 unsigned bits: nineteen nines fit,
  // twenty do not and give 0.
  const struct {
    const char* token;
    uint64_t expected;
  } tokens[] = {{"42", 42}, {"", 0}, {"-1", 0}, {" 4", 0}, {"4x", 0}, {"1.5", 0}, {"undefined", 0},
                {"9999999999999999999", 9999999999999999999ull}, {"99999999999999999999", 0}};
  for (const auto& c : tokens) EXPECT_EQ(BridgeConnection(c.token), c.expected) << c.token;
}

}  // namespace
}  // namespace cv::pagehost
