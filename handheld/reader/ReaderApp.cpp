// The reader's start-up, its screen window, message boxes and the message pump.
#include "handheld/reader/ReaderApp.h"

#include <glib-unix.h>

#include <cstdio>

#include "handheld/reader/MainFrame.h"
#include "handheld/reader/PocketLayout.h"
#include "handheld/reader/ReaderPreferences.h"

namespace cv::reader {

namespace {

// A small font and compact controls, as on the handheld's screen.
constexpr const char* kScreenStyle =
    "* { font-family: Sans; font-size: 8pt; }"
    "button { padding: 0 2px; min-height: 0; }"
    "check { min-width: 12px; min-height: 12px; }"
    ".cv-bar { background-color: #2A4C86; color: #FFFFFF; font-weight: bold; padding: 0 4px; }";

}  // namespace

// Builds the window from the outside in: a vertical box holds the bar at its fixed height, and the
// stack takes what is left. Nothing is shown yet; InitInstance does that once the frame is ready.
ReaderScreen::ReaderScreen(int width, int height, int barHeight)
    : width_(width), height_(height), barHeight_(barHeight) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
  // A window that cannot be resized takes its size from what is requested, not from the default
  // size, so this request is what holds the dimensions. SetSize must renew it too.
  gtk_widget_set_size_request(window_, width, height);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kScreenStyle, -1, nullptr);
  // Added for the whole GDK screen, so the style also reaches message boxes, which are windows of
  // their own. The screen keeps its own reference, which allows the unref below.
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  bar_ = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "cv-bar");
  gtk_widget_set_size_request(bar_, width, barHeight);
  title_ = gtk_label_new("Corvane");
  gtk_label_set_xalign(GTK_LABEL(title_), 0);
  gtk_label_set_ellipsize(GTK_LABEL(title_), PANGO_ELLIPSIZE_END);
  gtk_container_add(GTK_CONTAINER(bar_), title_);
  gtk_widget_set_no_show_all(bar_, FALSE);
  stack_ = gtk_stack_new();
  gtk_stack_set_transition_type(GTK_STACK(stack_), GTK_STACK_TRANSITION_TYPE_NONE);
  gtk_box_pack_start(GTK_BOX(box), bar_, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), stack_, TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window_), box);
  g_signal_connect(window_, "key-press-event", G_CALLBACK(&ReaderScreen::OnKey), this);
  gtk_window_set_title(GTK_WINDOW(window_), "Corvane");
}

// Pages still in the stack are destroyed with the window, so ExitInstance releases the frame
// first.
ReaderScreen::~ReaderScreen() { gtk_widget_destroy(window_); }

void ReaderScreen::SetSize(int width, int height) {
  width_ = width;
  height_ = height;
  gtk_widget_set_size_request(window_, width, height);
  gtk_widget_set_size_request(bar_, width, barHeight_);
  gtk_window_resize(GTK_WINDOW(window_), width, height);
}

void ReaderScreen::AddPage(GtkWidget* page) {
  // A page that already has a parent is left where it is, so adding it twice does no harm.
  if (!gtk_widget_get_parent(page)) gtk_stack_add_named(GTK_STACK(stack_), page, nullptr);
}

void ReaderScreen::ShowPage(GtkWidget* page) {
  // The stack only switches to a child that is itself visible, so showing comes first. The bar is
  // not part of the page and stays hidden if it was.
  gtk_widget_show_all(page);
  gtk_stack_set_visible_child(GTK_STACK(stack_), page);
}

void ReaderScreen::RemovePage(GtkWidget* page) {
  // Removal drops the stack's reference; a page that nobody else holds is destroyed by it.
  if (gtk_widget_get_parent(page) == stack_) gtk_container_remove(GTK_CONTAINER(stack_), page);
}

void ReaderScreen::SetTitle(const std::string& title) {
  gtk_label_set_text(GTK_LABEL(title_), title.c_str());
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

std::string ReaderScreen::Title() const { return gtk_label_get_text(GTK_LABEL(title_)); }

void ReaderScreen::ShowBar(bool show) { gtk_widget_set_visible(bar_, show); }
bool ReaderScreen::BarShown() const { return gtk_widget_get_visible(bar_); }

// True ends the key's handling here. False, also the answer when no handler is set, lets GTK pass
// the key on to the focused widget.
gboolean ReaderScreen::OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  auto* self = static_cast<ReaderScreen*>(data);
  return self->keyHandler_ && self->keyHandler_(event->keyval);
}

CReaderApp& TheApp() {
  static CReaderApp app;
  return app;
}

int CReaderApp::Scale() const { return ScaleFactor(logPixelsX_); }

// The order matters: the registry is switched before the preferences are loaded, the resolution is
// known before the bar height is computed from it, and the screen exists before the frame's page
// is added.
bool CReaderApp::InitInstance(const std::filesystem::path& root) {
  device_ = std::make_unique<handheld::DeviceRoot>(root);
  device_->UseRegistry();
  const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
  // GDK reports -1 when no resolution is set, which gives 96 here. Otherwise the value is rounded:
  // 95.6 becomes 96.
  logPixelsX_ = resolution > 0 ? int(resolution + 0.5) : 96;
  LoadReaderPreferences();
  screen_ = std::make_unique<ReaderScreen>(240, 320, BarHeight(logPixelsX_));
  frame_ = std::make_unique<CMainFrame>(*device_);
  screen_->AddPage(frame_->Page());
  closing_ = false;
  // The frame's window exists from here on, also while a start-up message waits for an answer.
  ShowFrameWindow();
  // On failure only the announced window is withdrawn; the frame, screen and device remain until
  // ExitInstance.
  if (!frame_->OnCreate()) {
    DestroyFrameWindow();
    return false;
  }
  gtk_widget_show_all(screen_->Window());
  screen_->ShowPage(frame_->Page());
  screen_->SetKeyHandler(nullptr);
  g_signal_connect(screen_->Window(), "delete-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                     TheApp().Quit();
                     // TRUE keeps GTK from destroying the window itself; ReaderScreen's destructor
                     // still needs it.
                     return TRUE;
                   }),
                   nullptr);
  // The first activation may open the News Stand.
  g_idle_add(
      [](gpointer) -> gboolean {
        // The callback waits for a running main loop, and by then ExitInstance may have released
        // the frame.
        if (TheApp().frame_) TheApp().frame_->OnFirstActivation();
        return G_SOURCE_REMOVE;
      },
      nullptr);
  return true;
}

// Users go before what they use: the announced window and the frame were both created from the
// device, and the frame's page sits in the screen.
void CReaderApp::ExitInstance() {
  DestroyFrameWindow();
  frame_.reset();
  screen_.reset();
  device_.reset();
}

void CReaderApp::ShowFrameWindow() {
  DestroyFrameWindow();
  frameWindow_ = handheld::DeviceWindow::Create(*device_, "Corvane");
  if (!frameWindow_) {
    std::fprintf(stderr, "Corvane: the window cannot be announced on the handheld; an installation will not close it\n");
    return;
  }
  frameWindowSource_ = g_unix_fd_add(frameWindow_->Fd(), G_IO_IN, &CReaderApp::OnFrameMessages, this);
}

void CReaderApp::DestroyFrameWindow() {
  // The watch is removed before the window whose descriptor it polls. Id 0 stands for no watch.
  if (frameWindowSource_ != 0) g_source_remove(frameWindowSource_);
  frameWindowSource_ = 0;
  frameWindow_.reset();
}

gboolean CReaderApp::OnFrameMessages(gint, GIOCondition, gpointer self) {
  auto* app = static_cast<CReaderApp*>(self);
  for (uint32_t message : app->frameWindow_->TakeMessages()) {
    if (message != handheld::WM_CLOSE) continue;
    // Closing destroys the frame's window at once, so nobody finds it while the program ends,
    // and with it a message box standing over it.
    app->frameWindowSource_ = 0;
    app->frameWindow_.reset();
    // Set before the box is answered, so that MessageBox, on waking, passes the dismissal on to
    // the box beneath it.
    app->closing_ = true;
    if (app->activeBox_ != nullptr) gtk_dialog_response(GTK_DIALOG(app->activeBox_), GTK_RESPONSE_DELETE_EVENT);
    app->Quit();
    // Returning this removes the watch, which is why its id was zeroed above: DestroyFrameWindow
    // must not remove it a second time.
    return G_SOURCE_REMOVE;
  }
  return G_SOURCE_CONTINUE;
}

// An installed handler answers before anything else is looked at, even after the frame has closed.
int CReaderApp::MessageBox(const std::string& text, const std::string& caption, int flags) {
  if (messageBox_) return messageBox_(text, caption, flags);
  // The low four bits choose the buttons and the next four the icon: 0x24 is Yes/No with a
  // question mark. The icon bits are compared as a whole because 0x30 also contains 0x20.
  const bool yesNo = (flags & 0xF) == kMbYesNo;
  // A closed frame asks nothing more: every question is answered as if it were dismissed.
  if (closing_) return yesNo ? kIdNo : kIdOk;
  const GtkMessageType type = (flags & 0xF0) == kMbQuestion      ? GTK_MESSAGE_QUESTION
                              : (flags & 0xF0) == kMbExclamation ? GTK_MESSAGE_WARNING
                                                                 : GTK_MESSAGE_INFO;
  // The text is passed through "%s", so a percent sign in it is shown as it is.
  GtkWidget* box = gtk_message_dialog_new(screen_ ? GTK_WINDOW(screen_->Window()) : nullptr, GTK_DIALOG_MODAL, type,
                                          yesNo ? GTK_BUTTONS_YES_NO : GTK_BUTTONS_OK, "%s", text.c_str());
  if (!caption.empty()) gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  // A message box fits the handheld's screen: its text wraps within the screen's width.
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER_ON_PARENT);
  GList* labels = gtk_container_get_children(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(box))));
  for (GList* l = labels; l; l = l->next)
    if (GTK_IS_LABEL(l->data)) gtk_label_set_max_width_chars(GTK_LABEL(l->data), 26);
  g_list_free(labels);
  // gtk_dialog_run keeps handling events, so a second box can open over this one. The outer box is
  // remembered and restored, leaving activeBox_ on the innermost one.
  GtkWidget* outer = activeBox_;
  activeBox_ = box;
  const int response = gtk_dialog_run(GTK_DIALOG(box));
  activeBox_ = outer;
  if (closing_ && outer != nullptr) gtk_dialog_response(GTK_DIALOG(outer), GTK_RESPONSE_DELETE_EVENT);
  gtk_widget_destroy(box);
  // Closing the box without choosing counts as No; a box with only OK returns kIdOk however it
  // ends.
  if (yesNo) return response == GTK_RESPONSE_YES ? kIdYes : kIdNo;
  return kIdOk;
}

// gtk_main_quit is valid only inside gtk_main. gtk_dialog_run has a loop of its own, so during a
// start-up message the level is 0 and only closing_ records the request.
void CReaderApp::Quit() {
  if (quit_)
    quit_();
  else if (gtk_main_level() > 0)
    gtk_main_quit();
}

}  // namespace cv::reader
