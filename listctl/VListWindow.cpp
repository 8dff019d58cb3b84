// vlist-window: a GTK window hosting the list control, created by class id, with made-up rows.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "listctl/Bv3VList.h"
#include "listctl/CairoListSurface.h"
#include "platform/comreg/comreg.h"
#include "platform/GuardedMain.h"

namespace {

using namespace cv::listctl;

// Shows the list control in a GTK window and prints its clicks. Run parses the arguments,
// registers the control's library if needed, creates the control and connects the signals. GTK
// events go through the free handlers to the list's OnDraw and OnWndMsg; the list calls back into
// Window, as its site for repaints and the client size, and as its event sink for row data and
// clicks. Window lives on Run's stack, so it is attached before the main loop and detached after
// it.
class Window : public ListControlSite, public IBv3VListEvents {
 public:
  Window(IBv3VList& list, int rows) : list_(list), rows_(rows) {}

  GtkWidget* area = nullptr;

  // Only queues a repaint, so several calls during one event end in a single draw. The flag can be
  // ignored because OnDrawArea paints the whole background each time.
  void Invalidate(bool) override {
    if (area) gtk_widget_queue_draw(area);
  }
  void SetCapture() override {}  // GTK keeps sending motion to the pressed widget
  void ReleaseCapture() override {}
  ListRect ClientRect() const override {
    return {0, 0, gtk_widget_get_allocated_width(area), gtk_widget_get_allocated_height(area)};
  }

  void GetItemData(int32_t index, std::string& itemText, std::string&, std::string&, ColorRef& color,
                   int32_t& flag) override {
    // An index outside the rows leaves the outputs as the caller set them.
    if (index < 0 || index >= rows_) return;
    itemText = "Row " + std::to_string(index) + (index % 7 == 0 ? "  Ådventure byline" : "");
    // Red is the low byte, so every fifth row is dark red. Row 15 is red and flagged; row 7 is
    // black and unflagged but has the byline.
    color = index % 5 == 0 ? 0x0000C0 : 0x000000;
    flag = index % 3 == 0;
  }
  void OnItemClicked(int32_t row) override {
    std::printf("OnItemClicked %d\n", row);
    std::fflush(stdout);
    // In CVListEngine, selecting from within the click report keeps a selection built with Shift
    // and clears the click flag.
    list_.SelectItem(row);
  }
  void OnItemRightClicked(int32_t row, const std::vector<int32_t>& selection) override {
    std::printf("OnItemRightClicked %d, %zu selected\n", row, selection.size());
    std::fflush(stdout);
  }
  void OnCustomEvent(int32_t id, const EventParam&, const EventParam&) override { std::printf("OnCustomEvent %d\n", id); }

  IBv3VList& list_;
  int rows_;
};

// GDK reports the state from just before the event: a press does not yet include its own button
// and a release still does. OnButton corrects that after this translation.
unsigned Keys(guint state) {
  unsigned keys = 0;
  if (state & GDK_BUTTON1_MASK) keys |= kKeyLButton;
  if (state & GDK_BUTTON3_MASK) keys |= kKeyRButton;
  if (state & GDK_SHIFT_MASK) keys |= kKeyShift;
  return keys;
}

gboolean OnDrawArea(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* list = static_cast<IBv3VList*>(data);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  CairoListSurface surface(cr);
  list->OnDraw(surface, {0, 0, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget)});
  return TRUE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* list = static_cast<IBv3VList*>(data);
  MouseInput input;
  input.x = static_cast<int>(event->x);
  input.y = static_cast<int>(event->y);
  input.keys = Keys(event->state);
  // GDK sends an extra event of another type for a double click. It falls through to FALSE, so the
  // list sees two plain presses.
  if (event->type == GDK_BUTTON_PRESS && event->button == 1) {
    input.message = MouseMessage::LButtonDown;
    input.keys |= kKeyLButton;
  } else if (event->type == GDK_BUTTON_PRESS && event->button == 3) {
    input.message = MouseMessage::RButtonDown;
    input.keys |= kKeyRButton;
  } else if (event->type == GDK_BUTTON_RELEASE && event->button == 1) {
    input.message = MouseMessage::LButtonUp;
    input.keys &= ~kKeyLButton;
  } else {
    return FALSE;
  }
  list->OnWndMsg(input);
  return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* list = static_cast<IBv3VList*>(data);
  list->OnWndMsg({MouseMessage::Move, static_cast<int>(event->x), static_cast<int>(event->y), Keys(event->state)});
  return TRUE;
}

constexpr char kHelp[] =
    "usage: vlist-window [ROWS] [--category]\n"
    "Shows the book list control in a window of its own, created by its class id, with ROWS made-up\n"
    "rows (200 by default); clicks are printed. The control's library is registered from the\n"
    "program's folder when its class is not yet known.\n"
    "  --category  the category list's look\n"
    "  --help      this text\n";

// Returns 0 after a normal run or the help text, 2 for a bad argument and 1 when the display, the
// registration or the creation fails.
int Run(int argc, char** argv) {
  int rows = 200;
  bool category = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--category") == 0) {
      category = true;
      continue;
    }
    char* end = nullptr;
    const long value = std::strtol(argv[i], &end, 10);
    // Refuses text without digits, trailing characters as in "20x", and values outside 0 to
    // 10000000. The upper limit also catches strtol's overflow result and keeps the cast to int
    // exact.
    if (end == argv[i] || *end != '\0' || value < 0 || value > 10000000) {
      std::fprintf(stderr, "vlist-window: %s is not a row count or an option (see --help)\n", argv[i]);
      return 2;
    }
    rows = static_cast<int>(value);
  }
  // Comes after the argument loop, so --help and argument errors work without a display.
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "vlist-window: cannot open the display\n");
    return 1;
  }

  std::string error;
  if (!cv::comreg::ServerForClass(kBv3VListClassId)) {
    // Taken from the running program's own path, so the current directory does not matter.
    const auto library = std::filesystem::canonical("/proc/self/exe").parent_path() / "libBv3VList.so";
    if (cv::comreg::RegisterServer(library, &error) != cv::comreg::kOk) {
      std::fprintf(stderr, "vlist-window: cannot register %s: %s\n", library.c_str(), error.c_str());
      return 1;
    }
  }
  auto instance = cv::comreg::CreateInstance(kBv3VListClassId, kDBv3VListIid, &error);
  if (!instance) {
    std::fprintf(stderr, "vlist-window: %s\n", error.c_str());
    return 1;
  }
  // The reference points into instance, which must therefore outlive every use of list, the signal
  // handlers included.
  IBv3VList& list = *instance->As<IBv3VList>();
  Window window(list, rows);

  GtkWidget* top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(top), "Bv3VList");
  gtk_window_set_default_size(GTK_WINDOW(top), 300, 600);
  window.area = gtk_drawing_area_new();
  // A drawing area does not receive button or motion events unless they are asked for.
  gtk_widget_add_events(window.area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  gtk_container_add(GTK_CONTAINER(top), window.area);
  g_signal_connect(window.area, "draw", G_CALLBACK(OnDrawArea), &list);
  g_signal_connect(window.area, "button-press-event", G_CALLBACK(OnButton), &list);
  g_signal_connect(window.area, "button-release-event", G_CALLBACK(OnButton), &list);
  g_signal_connect(window.area, "motion-notify-event", G_CALLBACK(OnMotion), &list);
  g_signal_connect(top, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // Connected before the window is shown, so the first draw already has a source of rows, an icon
  // loader and the count.
  list.SetSite(&window);
  list.SetEventSink(&window);
  list.SetIconLoader(std::make_shared<CairoIconLoader>());
  list.SetItemCount(rows);
  if (category) list.SetCategoryMode();
  gtk_widget_show_all(top);
  gtk_main();
  // Window is destroyed before instance, which was declared earlier, so the control is told to let
  // go of it first.
  list.SetSite(nullptr);
  list.SetEventSink(nullptr);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return cv::GuardedMain("vlist-window", 1, [&] { return Run(argc, argv); });
}
