// The skin's painting and presses, the pages' screen modes, the exit button, and the two control layouts.
#include "handheld/reader/PocketDialog.h"

#include "handheld/reader/ReaderApp.h"
#include "handheld/reader/ReaderPreferences.h"

namespace cv::reader {

// ---- CDialogSkin

CDialogSkin::CDialogSkin() {
  // Takes over the floating reference, so the surface stays valid until the destructor drops it,
  // even after a container has let it go.
  surface_ = gtk_drawing_area_new();
  g_object_ref_sink(surface_);
  // A drawing area receives no button events unless they are added to its mask, and without this
  // line OnButton would not run.
  gtk_widget_add_events(surface_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(surface_, "draw", G_CALLBACK(&CDialogSkin::OnDraw), this);
  g_signal_connect(surface_, "button-press-event", G_CALLBACK(&CDialogSkin::OnButton), this);
  g_signal_connect(surface_, "button-release-event", G_CALLBACK(&CDialogSkin::OnButton), this);
  g_signal_connect(surface_, "size-allocate", G_CALLBACK(&CDialogSkin::OnAllocate), this);
  strip_.SetOwner(this);
}

// The handlers hold a raw pointer to the skin, so they are cut first: a container may keep the
// surface alive past the unref, and a late draw would reach a dead object.
CDialogSkin::~CDialogSkin() {
  g_signal_handlers_disconnect_by_data(surface_, this);
  g_object_unref(surface_);
}

// Must run before Art() is used, since that dereferences art_. Until then OnDraw paints nothing
// and BorderWidth is 0.
void CDialogSkin::Setup(int scale) {
  art_ = &ArtworkFor(scale);
  const std::vector<int>& edges = StripSegmentEdges(scale);
  strip_.SetSegments(edges.data(), edges.size());
  strip_.SetHeight(art_->stripHeight);
}

Rect CDialogSkin::ClientRect() const {
  return {0, 0, gtk_widget_get_allocated_width(surface_), gtk_widget_get_allocated_height(surface_)};
}

// The strip is cut off before the border is deducted, because the border surrounds just the area
// above the strip. With a client of 240 by 268, the strip's top at 242 and a border of 2, the
// content gets {2, 2, 238, 240}.
Rect CDialogSkin::ContentRect() const {
  Rect client = ClientRect();
  client.bottom = strip_.GetRect(client).top;
  return client.Deflated(BorderWidth());
}

gboolean CDialogSkin::OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<CDialogSkin*>(data);
  if (!self->art_) return FALSE;
  // A paintFrame_ that answers false suppresses border, fill and strip together; when none is set,
  // painting goes ahead.
  if (self->paintFrame_ && !self->paintFrame_()) return TRUE;
  const Rect client = self->ClientRect();
  Rect above = client;
  above.bottom = self->strip_.GetRect(client).top;
  CBorderPainter(*self->art_).Paint(cr, above);
  SetColour(cr, kStaticColour);
  const Rect inside = above.Deflated(self->BorderWidth());
  cairo_rectangle(cr, inside.left, inside.top, inside.Width(), inside.Height());
  cairo_fill(cr);
  PaintToolStrip(cr, self->strip_, *self->art_, client, false);
  return TRUE;
}

// Other buttons are passed on. The extra double-click event GTK sends for the first button matches
// neither branch but is still consumed, so it can't press the strip twice.
gboolean CDialogSkin::OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<CDialogSkin*>(data);
  if (event->button != 1) return FALSE;
  if (event->type == GDK_BUTTON_PRESS)
    self->Press(int(event->x), int(event->y));
  else if (event->type == GDK_BUTTON_RELEASE)
    self->Release(int(event->x), int(event->y));
  return TRUE;
}

void CDialogSkin::OnAllocate(GtkWidget*, GdkRectangle*, gpointer data) {
  auto* self = static_cast<CDialogSkin*>(data);
  // The strip is fitted to the new width before the sink runs, as the sink may place content by
  // ContentRect, which depends on the strip.
  self->strip_.EnsureLayout(self->ClientRect().Width());
  if (self->resizeSink_) self->resizeSink_();
}

bool CDialogSkin::Press(int x, int y) {
  pressing_ = strip_.OnPress(ClientRect(), x, y);
  return pressing_;
}

void CDialogSkin::Release(int x, int y) {
  strip_.OnRelease(ClientRect(), x, y);
  pressing_ = false;
}

// A command may end the dialog that owns this skin. Queuing it keeps the strip from being
// destroyed inside its own press or release handling.
void CDialogSkin::PostCommand(int command) {
  struct Posted {
    CDialogSkin* skin;
    std::weak_ptr<bool> alive;
    int command;
  };
  // Posted, as a window message would be: the command runs after the press handling ends.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto* posted = static_cast<Posted*>(data);
        // The alive test has to come first, because posted->skin dangles once the skin is gone.
        // The command itself may destroy the skin too; the packet is unaffected, since the idle
        // source's destroy notifier frees it.
        if (!posted->alive.expired() && posted->skin->commandSink_) posted->skin->commandSink_(posted->command);
        return G_SOURCE_REMOVE;
      },
      new Posted{this, alive_, command}, [](gpointer data) { delete static_cast<Posted*>(data); });
}

// Unlike PostCommand this calls the sink at once, inside the stylus handling; with no sink the
// request is dropped.
void CDialogSkin::RequestMenu(int x, int top, int command) {
  if (menuSink_) menuSink_(x, top, command);
}

void CDialogSkin::RepaintStrip() { gtk_widget_queue_draw(surface_); }

// ---- CFullScreenExitButton

CFullScreenExitButton::CFullScreenExitButton(std::function<void()> onExit) : onExit_(std::move(onExit)) {
  widget_ = gtk_drawing_area_new();
  g_object_ref_sink(widget_);
  gtk_widget_add_events(widget_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK);
  g_signal_connect(widget_, "draw", G_CALLBACK(&CFullScreenExitButton::OnDraw), this);
  g_signal_connect(widget_, "button-press-event", G_CALLBACK(&CFullScreenExitButton::OnButton), this);
  g_signal_connect(widget_, "button-release-event", G_CALLBACK(&CFullScreenExitButton::OnButton), this);
  // Keeps the gtk_widget_show_all in Run from revealing the button; PlaceExitButton alone decides
  // when it shows.
  gtk_widget_set_no_show_all(widget_, TRUE);
}

// The surfaces are borrowed without a reference, so their owner must outlive the button's use of
// them. The normal bitmap sets the size for both states.
void CFullScreenExitButton::SetBitmaps(cairo_surface_t* normal, cairo_surface_t* pressed) {
  normal_ = normal;
  pressed_ = pressed;
  gtk_widget_set_size_request(widget_, cairo_image_surface_get_width(normal), cairo_image_surface_get_height(normal));
}

gboolean CFullScreenExitButton::OnDraw(GtkWidget*, cairo_t* cr, gpointer data) {
  auto* self = static_cast<CFullScreenExitButton*>(data);
  if (cairo_surface_t* bitmap = self->down_ ? self->pressed_ : self->normal_) {
    cairo_set_source_surface(cr, bitmap, 0, 0);
    cairo_paint(cr);
  }
  return TRUE;
}

// A release counts only after a press on this button, and down_ is cleared before the callback
// runs, so one press gives one exit.
gboolean CFullScreenExitButton::OnButton(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<CFullScreenExitButton*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    self->down_ = true;
  } else if (event->type == GDK_BUTTON_RELEASE && self->down_) {
    self->down_ = false;
    if (self->onExit_) self->onExit_();
  }
  gtk_widget_queue_draw(widget);
  return TRUE;
}

// ---- CPocketDialog

CPocketDialog::CPocketDialog(int templateId) : templateId_(templateId) {
  // The skin's surface becomes the overlay's main child and fills the page; whatever AddOverlay
  // adds later floats above it.
  page_ = gtk_overlay_new();
  g_object_ref_sink(page_);
  gtk_container_add(GTK_CONTAINER(page_), skin_.Surface());
  skin_.SetCommandSink([this](int command) { OnCommand(command); });
  skin_.SetResizeSink([this] {
    // The mode is reapplied first, then derived classes place their content, and the exit button
    // is updated last.
    SetFullScreen(fullScreen_);
    OnSize();
    PlaceExitButton();
  });
}

// Destroying a running dialog takes its page off the screen but doesn't call onEnd_. The skin is a
// member and goes after this body, still holding its own reference to the surface.
CPocketDialog::~CPocketDialog() {
  if (running_) TheApp().Screen().RemovePage(page_);
  gtk_widget_destroy(page_);
  g_object_unref(page_);
}

// Start alignment on both axes pins the child to the top left corner, which lets Place use margins
// as coordinates.
void CPocketDialog::AddOverlay(GtkWidget* child) {
  gtk_overlay_add_overlay(GTK_OVERLAY(page_), child);
  gtk_widget_set_halign(child, GTK_ALIGN_START);
  gtk_widget_set_valign(child, GTK_ALIGN_START);
}

void CPocketDialog::Place(GtkWidget* child, const Rect& r, const Rect&) {
  gtk_widget_set_margin_start(child, r.left);
  gtk_widget_set_margin_top(child, r.top);
  // A page still too small can yield a zero or negative size, which the floor turns into 1: left
  // 10 and right 5 give a width of 1, not -5.
  gtk_widget_set_size_request(child, std::max(r.Width(), 1), std::max(r.Height(), 1));
}

void CPocketDialog::OnInitDialog() {
  // Setup comes first because the bitmaps below are read through Art().
  skin_.Setup(TheApp().Scale());
  exitButton_ = std::make_unique<CFullScreenExitButton>([this] { OnCommand(kExitFullScreenCommand); });
  exitButton_->SetBitmaps(skin_.Art().exitNormal.get(), skin_.Art().exitPressed.get());
  AddOverlay(exitButton_->Widget());
}

// Content is built before the page is shown, so show_all covers it. running_ must be set before
// the final SetFullScreen, which leaves the navigation bar alone for a dialog that isn't running.
void CPocketDialog::Run(std::function<void(int)> onEnd) {
  onEnd_ = std::move(onEnd);
  OnInitDialog();
  running_ = true;
  ReaderScreen& screen = TheApp().Screen();
  screen.AddPage(page_);
  gtk_widget_show_all(page_);
  screen.ShowPage(page_);
  screen.SetKeyHandler([this](guint keyval) { return OnKey(keyval); });
  SetFullScreen(fullScreen_);
}

void CPocketDialog::EndDialog(int result) {
  // Clearing running_ up front makes a second call, even one from OnDestroy, return without
  // effect, so onEnd_ runs at most once.
  if (!running_) return;
  running_ = false;
  OnDestroy();
  ReaderScreen& screen = TheApp().Screen();
  screen.RemovePage(page_);
  screen.ShowBar(true);
  screen.SetKeyHandler(nullptr);
  // The callback is moved to a local and called last, so it may destroy this dialog: no member is
  // touched afterwards.
  if (auto onEnd = std::move(onEnd_)) onEnd(result);
}

int CPocketDialog::SetFullScreen(bool on) {
  // Changing the bar can resize the page, and the resize sink calls back here. The nested call
  // returns 0 instead of recursing.
  if (busy_) return 0;
  busy_ = true;
  fullScreen_ = on;
  ReaderScreen& screen = TheApp().Screen();
  // Before Run the mode is merely remembered; Run applies it.
  if (running_) {
    const ScreenPlacement place = PlaceDialog(on, hideTaskBar_, screen.Height(), screen.BarHeight());
    screen.ShowBar(place.showBar);
  }
  busy_ = false;
  return 1;
}

void CPocketDialog::PlaceExitButton() {
  if (!exitButton_) return;
  if (fullScreen_ && ThePreferences().FullScreenExit)
    gtk_widget_show(exitButton_->Widget());
  else
    gtk_widget_hide(exitButton_->Widget());
}

// The base handles OK alone. A derived page must override this to act on kExitFullScreenCommand,
// which the exit button sends here.
void CPocketDialog::OnCommand(int command) {
  if (command == kOkCommand) EndDialog(kIdOk);
}

bool CPocketDialog::OnKey(guint) { return false; }

// ---- CDualLayoutDialog

CDualLayoutDialog::CDualLayoutDialog(int portraitId, int landscapeId)
    : CPocketDialog(portraitId), portraitId_(portraitId), landscapeId_(landscapeId) {}

// Returns null for an id that has no control, so callers have to check.
GtkWidget* CDualLayoutDialog::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

void CDualLayoutDialog::OnInitDialog() {
  CPocketDialog::OnInitDialog();
  fixed_ = gtk_fixed_new();
  AddOverlay(fixed_);
  // Controls are created once, from the portrait template; an id found only in the landscape one
  // would get no control and Relayout would skip it.
  for (const ControlPlace& place : DialogTemplate(portraitId_)) {
    GtkWidget* control = nullptr;
    switch (place.kind) {
      case ControlKind::kCheckBox: control = gtk_check_button_new_with_label(place.text); break;
      case ControlKind::kGroupBox: control = gtk_frame_new(place.text); break;
      case ControlKind::kButton: control = gtk_button_new_with_label(place.text); break;
      case ControlKind::kLabel:
        control = gtk_label_new(place.text);
        gtk_label_set_xalign(GTK_LABEL(control), 0);
        gtk_label_set_ellipsize(GTK_LABEL(control), PANGO_ELLIPSIZE_END);
        break;
      case ControlKind::kPicture: control = gtk_drawing_area_new(); break;
    }
    gtk_widget_set_name(control, std::to_string(place.id).c_str());
    gtk_fixed_put(GTK_FIXED(fixed_), control, 0, 0);
    controls_[place.id] = control;
  }
  // No template has id 0, so the Relayout below can't take its early return and moves the controls
  // away from 0, 0.
  inForce_ = 0;
  Relayout();
}

void CDualLayoutDialog::OnSize() {
  // A resize can arrive before OnInitDialog has made fixed_.
  if (fixed_) Place(fixed_, skin_.ContentRect(), skin_.ClientRect());
  Relayout();
}

void CDualLayoutDialog::Relayout() {
  if (!fixed_) return;
  ReaderScreen& screen = TheApp().Screen();
  const int wanted = WantedTemplate(portraitId_, landscapeId_, screen.Width(), screen.Height());
  // Resizes that keep the orientation stop here. For the options dialog, turning 240 by 320 into
  // 320 by 240 changes the wanted template from 140 to 142, and check box 1000 moves from 6, 2 to
  // 4, 6.
  if (wanted == inForce_) return;
  for (const ControlPlace& place : DialogTemplate(wanted)) {
    GtkWidget* control = Control(place.id);
    if (!control) continue;
    gtk_fixed_move(GTK_FIXED(fixed_), control, place.rect.left, place.rect.top);
    gtk_widget_set_size_request(control, place.rect.Width(), place.rect.Height());
    if (place.kind == ControlKind::kCheckBox) {
      // A new text gives the button a new label: a text longer than its place ends in an
      // ellipsis rather than running under a neighbour.
      gtk_button_set_label(GTK_BUTTON(control), place.text);
      if (GtkWidget* label = gtk_bin_get_child(GTK_BIN(control))) gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    }
  }
  inForce_ = wanted;
}

}  // namespace cv::reader
