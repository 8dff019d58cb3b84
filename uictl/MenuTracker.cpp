// CMenuTracker: the pop-up windows of a menu and its open sub-menus, their pointer and key
// handling, and the nested loop that waits.
#include "uictl/MenuTracker.h"

#include <algorithm>

namespace cv::uictl {

namespace {

// The window a level's area draws in, to tell which level an event belongs to.
GdkWindow* AreaWindow(GtkWidget* area) { return area ? gtk_widget_get_window(area) : nullptr; }

}  // namespace

CMenuTracker::CMenuTracker(const COwnerDrawMenu& menu) : menu_(menu) {}

CMenuTracker::~CMenuTracker() { Finish(0); }

const MenuLayout& CMenuTracker::Layout(size_t level) const {
  static const MenuLayout kNone;
  return level < levels_.size() ? levels_[level]->layout : kNone;
}

bool CMenuTracker::Selectable(const Level& level, int index) {
  return index >= 0 && index < static_cast<int>(level.menu->ItemCount()) &&
         !level.menu->Items()[static_cast<size_t>(index)]->IsSeparator();
}

void CMenuTracker::SetHot(size_t depth, int index) {
  Level& level = *levels_[depth];
  if (level.hot == index && levels_.size() > depth + 1) return;  // its sub-menu is open already
  if (level.hot != index) {
    level.hot = index;
    gtk_widget_queue_draw(level.area);
  }
  CloseLevelsFrom(depth + 1);
  OpenSubMenu(depth, false);
}

void CMenuTracker::MoveHot(int step) {
  Level& level = *levels_.back();
  const int count = static_cast<int>(level.menu->ItemCount());
  int at = level.hot;
  for (int tries = 0; tries < count; ++tries) {
    at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
    if (Selectable(level, at)) {
      // The keyboard moves without opening sub-menus; Right or Enter opens them.
      CloseLevelsFrom(level.depth + 1);
      level.hot = at;
      break;
    }
  }
  gtk_widget_queue_draw(level.area);
}

bool CMenuTracker::OpenSubMenu(size_t depth, bool selectFirst) {
  Level& level = *levels_[depth];
  if (!Selectable(level, level.hot)) return false;
  const OwnerDrawMenuItem& item = *level.menu->Items()[static_cast<size_t>(level.hot)];
  if (!item.subMenu || item.IsGrayed() || item.subMenu->ItemCount() == 0) return false;
  const Rect& r = level.layout.items[static_cast<size_t>(level.hot)];
  const int x = level.x + level.layout.width - kMenuBorder, y = level.y + r.top - kMenuBorder;
  OpenLevel(*item.subMenu, x, y, owner_);
  if (selectFirst) MoveHot(1);
  return true;
}

void CMenuTracker::Choose(size_t depth, int index) {
  if (depth >= levels_.size()) return;
  Level& level = *levels_[depth];
  if (!Selectable(level, index)) return;
  const OwnerDrawMenuItem& item = *level.menu->Items()[static_cast<size_t>(index)];
  if (item.IsGrayed()) return;  // a grey item may show selected but does nothing
  if (item.subMenu) {
    if (level.hot != index || levels_.size() == depth + 1) {
      level.hot = index;
      CloseLevelsFrom(depth + 1);
      OpenSubMenu(depth, true);
    }
    return;
  }
  Finish(item.commandId);
}

void CMenuTracker::OnKey(guint keyval) {
  if (levels_.empty()) return;
  const size_t deepest = levels_.size() - 1;
  switch (keyval) {
    case GDK_KEY_Down: case GDK_KEY_KP_Down: MoveHot(1); break;
    case GDK_KEY_Up: case GDK_KEY_KP_Up: MoveHot(-1); break;
    case GDK_KEY_Right: case GDK_KEY_KP_Right: OpenSubMenu(deepest, true); break;
    case GDK_KEY_Left: case GDK_KEY_KP_Left:
      if (deepest > 0) CloseLevelsFrom(deepest);
      break;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_space: Choose(deepest, levels_[deepest]->hot); break;
    case GDK_KEY_Escape:
      if (deepest > 0) {
        CloseLevelsFrom(deepest);
      } else {
        Finish(0);
      }
      break;
    default: break;
  }
}

void CMenuTracker::CloseLevelsFrom(size_t depth) {
  while (levels_.size() > depth && !levels_.empty()) {
    Level& level = *levels_.back();
    g_signal_handlers_disconnect_by_data(level.area, this);
    gtk_widget_destroy(level.popup);
    levels_.pop_back();
  }
  if (!levels_.empty()) gtk_widget_queue_draw(levels_.back()->area);
}

void CMenuTracker::Finish(uintptr_t result) {
  if (done_ || levels_.empty()) {
    done_ = true;
    return;
  }
  done_ = true;
  result_ = result;
  gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
  gtk_grab_remove(levels_.front()->area);
  CloseLevelsFrom(0);
}

void CMenuTracker::OpenLevel(const COwnerDrawMenu& menu, int x, int y, GtkWindow* owner) {
  auto level = std::make_unique<Level>();
  level->tracker = this;
  level->menu = &menu;
  level->depth = levels_.size();
  level->layout = LayOutMenu(menu, metrics_);
  level->popup = gtk_window_new(GTK_WINDOW_POPUP);
  if (owner) gtk_window_set_transient_for(GTK_WINDOW(level->popup), owner);
  gtk_window_set_type_hint(GTK_WINDOW(level->popup), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
  level->area = gtk_drawing_area_new();
  gtk_widget_set_size_request(level->area, level->layout.width, level->layout.height);
  gtk_widget_set_can_focus(level->area, TRUE);
  gtk_widget_add_events(level->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                         GDK_KEY_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK);
  gtk_container_add(GTK_CONTAINER(level->popup), level->area);

  // Every level draws itself. Input may arrive at the first level's area (it holds the grab) for
  // any level's window, so the handlers find the level by the event's window.
  g_signal_connect(level->area, "draw", G_CALLBACK((+[](GtkWidget* w, cairo_t* cr, gpointer data) -> gboolean {
                     auto* self = static_cast<CMenuTracker*>(data);
                     for (const auto& l : self->levels_) {
                       if (l->area == w) DrawMenu(cr, *l->menu, l->layout, l->hot);
                     }
                     return TRUE;
                   })),
                   this);
  struct Handlers {
    static gboolean Motion(GtkWidget*, GdkEventMotion* e, gpointer data) {
      auto* self = static_cast<CMenuTracker*>(data);
      Level* l = LevelOf(self, e->window);
      if (!l) return TRUE;
      const int at = MenuItemAt(l->layout, static_cast<int>(e->x), static_cast<int>(e->y));
      // Outside the items (the border, or beyond the window) the hot item stays, so the pointer
      // can travel to an open sub-menu.
      if (at >= 0) self->SetHot(l->depth, Selectable(*l, at) ? at : -1);
      return TRUE;
    }
    static gboolean Press(GtkWidget*, GdkEventButton* e, gpointer data) {
      auto* self = static_cast<CMenuTracker*>(data);
      Level* l = LevelOf(self, e->window);
      if (!l || e->x < 0 || e->y < 0 || e->x >= l->layout.width || e->y >= l->layout.height) self->Finish(0);
      return TRUE;
    }
    static gboolean Release(GtkWidget*, GdkEventButton* e, gpointer data) {
      auto* self = static_cast<CMenuTracker*>(data);
      if (Level* l = LevelOf(self, e->window))
        self->Choose(l->depth, MenuItemAt(l->layout, static_cast<int>(e->x), static_cast<int>(e->y)));
      return TRUE;
    }
    static gboolean Key(GtkWidget*, GdkEventKey* e, gpointer data) {
      static_cast<CMenuTracker*>(data)->OnKey(e->keyval);
      return TRUE;
    }
    static Level* LevelOf(CMenuTracker* self, GdkWindow* window) {
      for (const auto& l : self->levels_) {
        if (AreaWindow(l->area) == window) return l.get();
      }
      return nullptr;
    }
  };
  g_signal_connect(level->area, "motion-notify-event", G_CALLBACK(Handlers::Motion), this);
  g_signal_connect(level->area, "button-press-event", G_CALLBACK(Handlers::Press), this);
  g_signal_connect(level->area, "button-release-event", G_CALLBACK(Handlers::Release), this);
  g_signal_connect(level->area, "key-press-event", G_CALLBACK(Handlers::Key), this);

  // On the screen: flipped to the left or upwards of the point when it would leave the work area;
  // a sub-menu flips to the left of its parent.
  GdkRectangle work{0, 0, 1 << 15, 1 << 15};
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(), x, y))
    gdk_monitor_get_workarea(monitor, &work);
  if (x + level->layout.width > work.x + work.width) {
    const int left = levels_.empty() ? x : levels_.back()->x + kMenuBorder;
    x = std::max(work.x, left - level->layout.width);
  }
  if (y + level->layout.height > work.y + work.height) {
    y = levels_.empty() ? std::max(work.y, y - level->layout.height)
                        : std::max(work.y, work.y + work.height - level->layout.height);
  }
  // A point left or above the work area (a caller that knows no point gives -1, -1) would cut the
  // menu's edge off.
  x = std::max(x, work.x);
  y = std::max(y, work.y);
  level->x = x;
  level->y = y;
  gtk_window_move(GTK_WINDOW(level->popup), x, y);
  GtkWidget* popup = level->popup;
  levels_.push_back(std::move(level));
  gtk_widget_show_all(popup);
}

uintptr_t CMenuTracker::Track(int x, int y, GtkWindow* owner) {
  if (menu_.ItemCount() == 0) return 0;
  done_ = false;
  result_ = 0;
  owner_ = owner;
  OpenLevel(menu_, x, y, owner);
  Level& root = *levels_.front();
  gtk_widget_grab_focus(root.area);
  gdk_seat_grab(gdk_display_get_default_seat(gdk_display_get_default()), gtk_widget_get_window(root.popup),
                GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, nullptr, nullptr, nullptr);
  gtk_grab_add(root.area);
  while (!done_) g_main_context_iteration(nullptr, TRUE);
  return result_;
}

}  // namespace cv::uictl
