// What the list asks of the window that hosts it: repaints, pointer capture and its client area.
#pragma once

#include "listctl/ListSurface.h"

namespace cv::listctl {

// Pointer messages as the control receives them; the numbers are the window-message ones.
enum class MouseMessage : unsigned {
  Move = 0x0200,
  LButtonDown = 0x0201,
  LButtonUp = 0x0202,
  LButtonDblClk = 0x0203,
  RButtonDown = 0x0204,
  CaptureChanged = 0x0215,
};

// Key flags of a pointer message (the MK_ values).
constexpr unsigned kKeyLButton = 0x0001;
constexpr unsigned kKeyRButton = 0x0002;
constexpr unsigned kKeyShift = 0x0004;

struct MouseInput {
  MouseMessage message = MouseMessage::Move;
  int x = 0;  // client coordinates
  int y = 0;
  unsigned keys = 0;  // kKey* flags held during the message
};

class ListControlSite {
 public:
  virtual ~ListControlSite() = default;
  // Asks for a repaint of the whole control; erase also clears the background first.
  virtual void Invalidate(bool erase) = 0;
  // While captured, pointer messages keep coming when the pointer leaves the control.
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual ListRect ClientRect() const = 0;
};

}  // namespace cv::listctl
