// Keys and pointer events delivered straight to a widget, as the window system would deliver
// them, for GUI tests that need no input tool and no focus; and the pop-up a test waits for.
#pragma once

#include <gtk/gtk.h>

namespace cv::test {

// A key press; whether the widget handled it.
inline bool SendKey(GtkWidget* widget, guint keyval) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  event->key.keyval = keyval;
  gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  const bool handled = gtk_widget_event(widget, event);
  gdk_event_free(event);
  return handled;
}

// A pointer motion (GDK_MOTION_NOTIFY) or a press or release of the first button at x, y of the
// widget's window.
inline void SendPointer(GdkEventType type, GtkWidget* widget, int x, int y) {
  GdkEvent* event = gdk_event_new(type);
  gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
  GdkWindow* window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(widget)));
  if (type == GDK_MOTION_NOTIFY) {
    event->motion.window = window;
    event->motion.x = x;
    event->motion.y = y;
  } else {
    event->button.window = window;
    event->button.x = x;
    event->button.y = y;
    event->button.button = 1;
  }
  gtk_widget_event(widget, event);
  gdk_event_free(event);
}

// The last mapped pop-up window (a menu or a tip), or null.
inline GtkWidget* MappedPopup() {
  GtkWidget* popup = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    if (gtk_widget_get_mapped(w) && gtk_window_get_window_type(GTK_WINDOW(w)) == GTK_WINDOW_POPUP) popup = w;
  }
  g_list_free(all);
  return popup;
}

}  // namespace cv::test
