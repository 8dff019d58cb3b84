// CMenuTracker: shows an owner-drawn menu as a pop-up and waits for the user's choice.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "uictl/MenuDraw.h"
#include "uictl/OwnerDrawMenu.h"

namespace cv::uictl {

// The pop-up holds the keyboard and the pointer while it is open, like a system menu: a click on
// an enabled item chooses it, a click outside or Escape closes it, Up, Down and Enter work as usual.
// A pop-up item opens its sub-menu beside it when the pointer rests on it or on Right or Enter;
// Left or Escape closes the innermost sub-menu again.
class CMenuTracker {
 public:
  explicit CMenuTracker(const COwnerDrawMenu& menu);
  ~CMenuTracker();
  CMenuTracker(const CMenuTracker&) = delete;
  CMenuTracker& operator=(const CMenuTracker&) = delete;

  // Shows the menu with its top-left corner at the screen point (moved to stay on the screen) and
  // returns the chosen command id, 0 when nothing was chosen. An empty menu shows nothing.
  uintptr_t Track(int x, int y, GtkWindow* owner);

  // While Track runs: the drawn area of a level (0 the menu, 1 its open sub-menu, ...; null when
  // that level is not open), the item under the pointer or the keyboard (-1: none), the layout.
  GtkWidget* Area(size_t level = 0) const { return level < levels_.size() ? levels_[level]->area : nullptr; }
  int Hot(size_t level = 0) const { return level < levels_.size() ? levels_[level]->hot : -1; }
  const MenuLayout& Layout(size_t level = 0) const;
  size_t OpenLevels() const { return levels_.size(); }

 private:
  struct Level {
    CMenuTracker* tracker = nullptr;
    const COwnerDrawMenu* menu = nullptr;
    MenuLayout layout;
    GtkWidget* popup = nullptr;
    GtkWidget* area = nullptr;
    int hot = -1;
    int x = 0, y = 0;  // the pop-up's screen position
    size_t depth = 0;
  };

  void OpenLevel(const COwnerDrawMenu& menu, int x, int y, GtkWindow* owner);
  void CloseLevelsFrom(size_t depth);
  // Opens the sub-menu of the level's hot item when it has one (closing deeper levels first).
  bool OpenSubMenu(size_t depth, bool selectFirst);
  static bool Selectable(const Level& level, int index);
  void SetHot(size_t depth, int index);
  void MoveHot(int step);
  void Choose(size_t depth, int index);
  void OnKey(guint keyval);
  void Finish(uintptr_t result);

  const COwnerDrawMenu& menu_;
  PangoMenuMetrics metrics_;
  std::vector<std::unique_ptr<Level>> levels_;
  GtkWindow* owner_ = nullptr;
  bool done_ = false;
  uintptr_t result_ = 0;
};

}  // namespace cv::uictl
