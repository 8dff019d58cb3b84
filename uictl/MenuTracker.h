// CMenuTracker: shows an owner-drawn menu as a pop-up and waits for the user's choice.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>

#include "uictl/MenuDraw.h"
#include "uictl/OwnerDrawMenu.h"

namespace cv::uictl {

// The pop-up holds the keyboard and the pointer while it is open, like a system menu: a click on
// an enabled item chooses it, a click outside or Escape closes it, Up, Down and Enter work as usual.
class CMenuTracker {
 public:
  explicit CMenuTracker(const COwnerDrawMenu& menu);
  ~CMenuTracker();
  CMenuTracker(const CMenuTracker&) = delete;
  CMenuTracker& operator=(const CMenuTracker&) = delete;

  // Shows the menu with its top-left corner at the screen point (moved to stay on the screen) and
  // returns the chosen command id, 0 when nothing was chosen. An empty menu shows nothing.
  uintptr_t Track(int x, int y, GtkWindow* owner);

  // While Track runs: the drawn area and the item under the pointer or the keyboard (-1: none).
  GtkWidget* Area() const { return area_; }
  int Hot() const { return hot_; }
  const MenuLayout& Layout() const { return layout_; }

 private:
  bool Selectable(int index) const;
  void MoveHot(int step);
  void Choose(int index);
  void Finish(uintptr_t result);

  const COwnerDrawMenu& menu_;
  PangoMenuMetrics metrics_;
  MenuLayout layout_;
  GtkWidget* popup_ = nullptr;
  GtkWidget* area_ = nullptr;
  int hot_ = -1;
  bool done_ = false;
  uintptr_t result_ = 0;
};

}  // namespace cv::uictl
