// CFODropColorButton: the swatch button, its pop-up palette window and the colour chooser for "Custom...".
#include "uictl/DropColorButton.h"

#include <optional>

#include "uictl/PaletteDraw.h"

namespace cv::uictl {

namespace {

// Shows a colour swatch on a GTK button, drops a palette window from it and turns the palette's
// notices into messages for the owner. DropDown builds the window, starts the palette from the
// current colour and grabs the input. The area's handlers then feed mouse and keys to palette_,
// whose notices come back through OnPalette, which updates colour_ and calls Send. The custom
// entry leads to ChooseCustom and GTK's own colour dialog. popup_ and area_ are non-null only
// while the window exists, so ClosePopup runs before a new one is built and before the object
// dies.
constexpr int kPopupWidth = 200;
constexpr int kPopupHeight = 150;

GdkRGBA ToRgba(Rgb c) { return {((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0, 1.0}; }

// Adding 0.5 rounds to the nearest step, so a colour survives the trip through ToRgba: channel 128
// becomes 0.50196, then 128.5, which truncates back to 128. Alpha is dropped.
Rgb FromRgba(const GdkRGBA& c) {
  auto channel = [](double v) { return static_cast<Rgb>(v * 255.0 + 0.5) & 0xFF; };
  return channel(c.red) << 16 | channel(c.green) << 8 | channel(c.blue);
}

std::optional<PaletteKey> KeyOf(const GdkEventKey* event) {
  switch (event->keyval) {
    case GDK_KEY_Left: return PaletteKey::Left;
    case GDK_KEY_Right: return PaletteKey::Right;
    case GDK_KEY_Up: return PaletteKey::Up;
    case GDK_KEY_Down: return PaletteKey::Down;
    case GDK_KEY_Return: case GDK_KEY_KP_Enter: return PaletteKey::Enter;
    case GDK_KEY_Escape: case GDK_KEY_Break: return PaletteKey::Escape;
    case GDK_KEY_Tab: return PaletteKey::Tab;
    // GTK reports Shift+Tab as a key value of its own, so the modifier state need not be looked
    // at.
    case GDK_KEY_ISO_Left_Tab: return PaletteKey::ShiftTab;
    default: return std::nullopt;
  }
}

}  // namespace

CFODropColorButton::CFODropColorButton(int controlId) : controlId_(controlId) {
  button_ = gtk_button_new();
  // Turns the floating reference into one this object owns, so the button outlives its removal
  // from a container until the destructor lets go.
  g_object_ref_sink(button_);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 4);
  swatch_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(swatch_, 32, 14);
  g_signal_connect(swatch_, "draw", G_CALLBACK((+[](GtkWidget* w, cairo_t* cr, gpointer data) -> gboolean {
                     auto* self = static_cast<CFODropColorButton*>(data);
                     const int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
                     FillRect(cr, {0, 0, width, height}, self->colour_);
                     FrameRect(cr, {0, 0, width, height}, 0x808080);
                     return TRUE;
                   })),
                   this);
  gtk_box_pack_start(GTK_BOX(box), swatch_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(box), gtk_image_new_from_icon_name("pan-down-symbolic", GTK_ICON_SIZE_BUTTON), FALSE,
                     FALSE, 0);
  gtk_container_add(GTK_CONTAINER(button_), box);
  g_signal_connect_swapped(button_, "clicked", G_CALLBACK((+[](CFODropColorButton* self) { self->DropDown(); })), this);
  g_signal_connect(button_, "key-press-event", G_CALLBACK((+[](GtkWidget*, GdkEventKey* e, gpointer data) -> gboolean {
                     // Other keys return FALSE and keep GTK's own handling, such as Space clicking
                     // the button. Down returns TRUE, so it does not also move the focus.
                     if (e->keyval != GDK_KEY_Down && e->keyval != GDK_KEY_KP_Down) return FALSE;
                     static_cast<CFODropColorButton*>(data)->DropDown();
                     return TRUE;
                   })),
                   this);
}

// The popup goes first, since its handlers hold this pointer and it holds the input grabs. The
// button's handlers are cut before it is destroyed, and the unref gives back the reference taken
// in the constructor.
CFODropColorButton::~CFODropColorButton() {
  ClosePopup();
  g_signal_handlers_disconnect_by_data(button_, this);
  gtk_widget_destroy(button_);
  g_object_unref(button_);
}

// Repaints the swatch but sends nothing; the callers in this class send their messages themselves,
// so an owner that sets the colour hears no echo.
void CFODropColorButton::SetColor(Rgb colour) {
  colour_ = colour;
  gtk_widget_queue_draw(swatch_);
}

void CFODropColorButton::Send(ColorMessage message, Rgb colour, long lParam) {
  if (notify_) notify_(message, colour, lParam);
}

void CFODropColorButton::DropDown() {
  // Dropping down twice replaces the open window instead of leaking it along with its grabs.
  ClosePopup();
  popup_ = gtk_window_new(GTK_WINDOW_POPUP);
  GtkWidget* toplevel = gtk_widget_get_toplevel(button_);
  if (GTK_IS_WINDOW(toplevel)) gtk_window_set_transient_for(GTK_WINDOW(popup_), GTK_WINDOW(toplevel));
  area_ = gtk_drawing_area_new();
  gtk_widget_set_size_request(area_, kPopupWidth, kPopupHeight);
  // Without this flag the focus request further down has no effect, and the keys would not reach
  // the area.
  gtk_widget_set_can_focus(area_, TRUE);
  // A plain drawing area does not ask for button, motion or key events, so they have to be
  // requested here.
  gtk_widget_add_events(area_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                   GDK_KEY_PRESS_MASK);
  gtk_container_add(GTK_CONTAINER(popup_), area_);
  palette_.Initialize(colour_, {0, 0, kPopupWidth, kPopupHeight}, true,
                      [this](PaletteNotice notice, Rgb colour) { OnPalette(notice, colour); });

  g_signal_connect(area_, "draw", G_CALLBACK((+[](GtkWidget*, cairo_t* cr, gpointer data) -> gboolean {
                     DrawPalette(cr, static_cast<CFODropColorButton*>(data)->palette_);
                     return TRUE;
                   })),
                   this);
  g_signal_connect(area_, "button-press-event", G_CALLBACK((+[](GtkWidget* w, GdkEventButton* e, gpointer data) -> gboolean {
                     auto* self = static_cast<CFODropColorButton*>(data);
                     const int width = gtk_widget_get_allocated_width(w), height = gtk_widget_get_allocated_height(w);
                     // The test uses the unrounded coordinates, because the cast below truncates
                     // towards zero: a press at -0.5 would become 0 and count as inside.
                     if (e->x < 0 || e->y < 0 || e->x >= width || e->y >= height) {
                       // A press outside the palette: it loses its activation and keeps the colour.
                       self->OnPalette(PaletteNotice::Selected, self->palette_.Colour());
                       return TRUE;
                     }
                     self->palette_.OnMouseDown(static_cast<int>(e->x), static_cast<int>(e->y));
                     gtk_widget_queue_draw(w);
                     return TRUE;
                   })),
                   this);
  g_signal_connect(area_, "motion-notify-event", G_CALLBACK((+[](GtkWidget* w, GdkEventMotion* e, gpointer data) -> gboolean {
                     static_cast<CFODropColorButton*>(data)->palette_.OnMouseMove(static_cast<int>(e->x), static_cast<int>(e->y));
                     gtk_widget_queue_draw(w);
                     return TRUE;
                   })),
                   this);
  g_signal_connect(area_, "button-release-event", G_CALLBACK((+[](GtkWidget*, GdkEventButton* e, gpointer data) -> gboolean {
                     static_cast<CFODropColorButton*>(data)->palette_.OnMouseUp(static_cast<int>(e->x), static_cast<int>(e->y));
                     return TRUE;
                   })),
                   this);
  g_signal_connect(area_, "key-press-event", G_CALLBACK((+[](GtkWidget* w, GdkEventKey* e, gpointer data) -> gboolean {
                     auto* self = static_cast<CFODropColorButton*>(data);
                     const auto key = KeyOf(e);
                     if (!key) return FALSE;
                     const bool handled = self->palette_.OnKey(*key);
                     // OnKey may have ended in ClosePopup, which destroys this widget and nulls
                     // area_. The comparison keeps the redraw to a widget that is still the
                     // popup's.
                     if (self->area_ == w) gtk_widget_queue_draw(w);
                     return handled;
                   })),
                   this);

  // Below the button, left-aligned, inside the work area.
  Rect place{0, 0, kPopupWidth, kPopupHeight};
  // An unrealized button has no window to measure from, so the popup then stays at 0, 0.
  if (GdkWindow* window = gtk_widget_get_window(button_)) {
    GtkAllocation a;
    gtk_widget_get_allocation(button_, &a);
    int x = 0, y = 0;
    gdk_window_get_origin(window, &x, &y);
    // A widget without its own window reports its parent's, so its offset in that window must be
    // added. A widget with its own window already has its corner at the origin found above.
    if (!gtk_widget_get_has_window(button_)) {
      x += a.x;
      y += a.y;
    }
    GdkRectangle work{0, 0, 1 << 15, 1 << 15};
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_display_get_default(), window))
      gdk_monitor_get_workarea(monitor, &work);
    // Work areas come as position and size, while Rect holds edges: a 60 by 26 button at 100, 200
    // becomes 100, 200, 160, 226.
    place = PlacePopup({x, y, x + a.width, y + a.height}, kPopupWidth, kPopupHeight,
                       {work.x, work.y, work.x + work.width, work.y + work.height});
  }
  gtk_window_move(GTK_WINDOW(popup_), place.left, place.top);
  // Must precede the seat grab, which needs the popup's GDK window to exist and be visible.
  gtk_widget_show_all(popup_);
  gtk_widget_grab_focus(area_);
  // The palette takes every key and click until it closes, as a dropped-down list does.
  gdk_seat_grab(gdk_display_get_default_seat(gdk_display_get_default()), gtk_widget_get_window(popup_),
                GDK_SEAT_CAPABILITY_ALL, TRUE, nullptr, nullptr, nullptr, nullptr);
  // The seat grab covers the display; this one routes events inside the program to the area rather
  // than to other widgets.
  gtk_grab_add(area_);
}

void CFODropColorButton::ClosePopup() {
  if (!popup_) return;
  gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
  gtk_grab_remove(area_);
  // Cut before the destroy, so that tearing the widget down cannot call back into this object.
  g_signal_handlers_disconnect_by_data(area_, this);
  gtk_widget_destroy(popup_);
  popup_ = nullptr;
  area_ = nullptr;
}

// The old colour is read before SetColor overwrites it, so WM_COLOR_CHANGED goes out only for a
// real difference. Final notices close the popup before sending, so the owner's callback already
// sees PopupOpen() as false. palette_ is a member and outlives the window, which lets this run
// from inside a palette method.
void CFODropColorButton::OnPalette(PaletteNotice notice, Rgb colour) {
  const Rgb before = colour_;
  switch (notice) {
    case PaletteNotice::Moved:
      SetColor(colour);
      Send(WM_COLOR_SELECTED, colour, 100);
      if (colour != before) Send(WM_COLOR_CHANGED, colour, controlId_);
      break;
    case PaletteNotice::Selected:
      SetColor(colour);
      ClosePopup();
      Send(WM_COLOR_SELECTED, colour, controlId_);
      if (colour != before) Send(WM_COLOR_CHANGED, colour, controlId_);
      break;
    case PaletteNotice::Cancelled:
      SetColor(colour);
      ClosePopup();
      Send(WM_COLOR_CANCELLED, colour, controlId_);
      break;
    case PaletteNotice::Custom:
      ChooseCustom(colour);
      break;
  }
}

void CFODropColorButton::ChooseCustom(Rgb colour) {
  // The popup's grabs would otherwise keep input from the dialog.
  ClosePopup();
  const Rgb before = colour_;
  GtkWidget* toplevel = gtk_widget_get_toplevel(button_);
  GtkWidget* chooser = gtk_color_chooser_dialog_new("Custom...", GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr);
  g_object_set(chooser, "show-editor", TRUE, nullptr);  // fully expanded
  const GdkRGBA start = ToRgba(colour);
  gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(chooser), &start);
  gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(chooser), FALSE);
  if (gtk_dialog_run(GTK_DIALOG(chooser)) == GTK_RESPONSE_OK) {
    GdkRGBA chosen;
    gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(chooser), &chosen);
    SetColor(FromRgba(chosen));
  }
  gtk_widget_destroy(chooser);
  // Sent after a cancelled dialog too, then with the unchanged colour_. The colour parameter only
  // sets the dialog's starting point.
  Send(WM_COLOR_SELECTED, colour_, controlId_);
  if (colour_ != before) Send(WM_COLOR_CHANGED, colour_, controlId_);
}

}  // namespace cv::uictl
