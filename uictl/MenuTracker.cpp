// CMenuTracker: the pop-up window, its pointer and key handling, and the nested loop that waits.
#include "uictl/MenuTracker.h"

#include <algorithm>

namespace cv::uictl {

CMenuTracker::CMenuTracker(const COwnerDrawMenu& menu) : menu_(menu) {}

CMenuTracker::~CMenuTracker() { Finish(0); }

bool CMenuTracker::Selectable(int index) const {
  return index >= 0 && index < static_cast<int>(menu_.ItemCount()) && !menu_.Items()[static_cast<size_t>(index)]->IsSeparator();
}

void CMenuTracker::MoveHot(int step) {
  const int count = static_cast<int>(menu_.ItemCount());
  int at = hot_;
  for (int tries = 0; tries < count; ++tries) {
    at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
    if (Selectable(at)) {
      hot_ = at;
      break;
    }
  }
  if (area_) gtk_widget_queue_draw(area_);
}

void CMenuTracker::Choose(int index) {
  if (!Selectable(index)) return;
  const OwnerDrawMenuItem& item = *menu_.Items()[static_cast<size_t>(index)];
  if (item.IsGrayed() || item.subMenu) return;  // a grey item may show selected but does nothing
  Finish(item.commandId);
}

void CMenuTracker::Finish(uintptr_t result) {
  if (done_ || !popup_) {
    done_ = true;
    return;
  }
  done_ = true;
  result_ = result;
  gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
  gtk_grab_remove(area_);
  g_signal_handlers_disconnect_by_data(area_, this);
  gtk_widget_destroy(popup_);
  popup_ = nullptr;
  area_ = nullptr;
}

uintptr_t CMenuTracker::Track(int x, int y, GtkWindow* owner) {
  if (menu_.ItemCount() == 0) return 0;
  layout_ = LayOutMenu(menu_, metrics_);
  done_ = false;
  result_ = 0;
  hot_ = -1;
  popup_ = gtk_window_new(GTK_WINDOW_POPUP);
  if (owner) gtk_window_set_transient_for(GTK_WINDOW(popup_), owner);
  gtk_window_set_type_hint(GTK_WINDOW(popup_), GDK_WINDOW_TYPE_HINT_POPUP_MENU);
  area_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(area_, layout_.width, layout_.height);
  gtk_widget_set_can_focus(area_, TRUE);
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                   GDK_KEY_PRESS_MASK | GDK_LEAVE_NOTIFY_MASK);
  gtk_container_add(GTK_CONTAINER(popup_), area_);

  g_signal_connect(area_, "draw", G_CALLBACK((+[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
                     auto* self = static_cast<CMenuTracker*>(data);
                     DrawMenu(cr, self->menu_, self->layout_, self->hot_);
                     return TRUE;
                   })),
                   this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK((+[](GtkWidget* w, GdkEventMotion* e, gpointer data) -> gboolean {
                     auto* self = static_cast<CMenuTracker*>(data);
                     const int at = MenuItemAt(self->layout_, static_cast<int>(e->x), static_cast<int>(e->y));
                     const int hot = self->Selectable(at) ? at : -1;
                     if (hot != self->hot_) {
                       self->hot_ = hot;
                       gtk_widget_queue_draw(w);
                     }
                     return TRUE;
                   })),
                   this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK((+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                     auto* self = static_cast<CMenuTracker*>(data);
                     if (MenuItemAt(self->layout_, static_cast<int>(e->x), static_cast<int>(e->y)) < 0 &&
                         (e->x < 0 || e->y < 0 || e->x >= self->layout_.width || e->y >= self->layout_.height))
                       self->Finish(0);  // a click outside closes the menu
                     return TRUE;
                   })),
                   this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK((+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                     auto* self = static_cast<CMenuTracker*>(data);
                     self->Choose(MenuItemAt(self->layout_, static_cast<int>(e->x), static_cast<int>(e->y)));
                     return TRUE;
                   })),
                   this);
  g_signal_connect(area_, "key-press-event", G_CALLBACK((+[](GtkWidget*, GdkEventKey* e, gpointer data) -> gboolean {
                     auto* self = static_cast<CMenuTracker*>(data);
                     switch (e->keyval) {
                       case GDK_KEY_Down: case GDK_KEY_KP_Down: self->MoveHot(1); break;
                       case GDK_KEY_Up: case GDK_KEY_KP_Up: self->MoveHot(-1); break;
                       case GDK_KEY_Return: case GDK_KEY_KP_Enter: case GDK_KEY_space: self->Choose(self->hot_); break;
                       case GDK_KEY_Escape: self->Finish(0); break;
                       default: break;
                     }
                     return TRUE;
                   })),
                   this);

  // On the screen: flipped to the left or upwards of the point when it would leave the work area.
  GdkRectangle work{0, 0, 1 << 15, 1 << 15};
  if (GdkMonitor* monitor = gdk_display_get_monitor_at_point(gdk_display_get_default(), x, y))
    gdk_monitor_get_workarea(monitor, &work);
  if (x + layout_.width > work.x + work.width) x = std::max(work.x, x - layout_.width);
  if (y + layout_.height > work.y + work.height) y = std::max(work.y, y - layout_.height);
  gtk_window_move(GTK_WINDOW(popup_), x, y);
  gtk_widget_show_all(popup_);
  gtk_widget_grab_focus(area_);
  gdk_seat_grab(gdk_display_get_default_seat(gdk_display_get_default()), gtk_widget_get_window(popup_),
                GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, nullptr, nullptr, nullptr);
  gtk_grab_add(area_);
  while (!done_) g_main_context_iteration(nullptr, TRUE);
  return result_;
}

}  // namespace cv::uictl
