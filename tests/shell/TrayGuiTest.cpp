// The tray icon in a real tray host, its menu, minimise-to-tray without a host, and balloons on a private bus.
#include <gtest/gtest.h>

#include <glib.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/desktop/SystemTray.h"
#include "shell/desktop/TrayService.h"
#include "shell/view/TrayMenu.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/MainLoopWait.h"
#include "tests/support/TestEnv.h"

#include <gdk/gdkx.h>  // last: the X headers' macros would clash with the headers above

using cv::store::CArticleStore;

namespace cv::shell {
namespace {

namespace fs = std::filesystem;

// A helper process started by the test and stopped by it.
class Child {
 public:
  explicit Child(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, args.data(), nullptr,
                       GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL),
                       nullptr, nullptr, &pid_, &error)) {
      ADD_FAILURE() << "cannot start " << argv[0] << ": " << error->message;
      g_clear_error(&error);
      pid_ = 0;
    }
  }
  ~Child() { Stop(); }
  void Stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    g_spawn_close_pid(pid_);
    pid_ = 0;
  }
  bool Running() const { return pid_ > 0; }

 private:
  GPid pid_ = 0;
};

using test::WaitFor;

// Waits until the X server has answered everything sent to it and what came back is handled.
void Settle() {
  test::DrainMainLoop();
  gdk_display_sync(gdk_display_get_default());
  test::DrainMainLoop();
}

// Whether a tray host has started: it owns the screen's system-tray selection and its window is
// on the screen, so that an icon created now embeds at once.
bool TrayHostReady() {
  GdkDisplay* display = gdk_display_get_default();
  const std::string name =
      "_NET_SYSTEM_TRAY_S" + std::to_string(gdk_x11_screen_get_screen_number(gdk_display_get_default_screen(display)));
  return XGetSelectionOwner(GDK_DISPLAY_XDISPLAY(display), gdk_x11_get_xatom_by_name_for_display(display, name.c_str())) !=
             None &&
         std::system("xdotool search --onlyvisible --class trayer > /dev/null 2>&1") == 0;
}

int Xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()); }

// Saves the screen for a person to look at when CORVANE_SCREENSHOTS names a folder.
void Screenshot(const std::string& name) {
  const char* dir = std::getenv("CORVANE_SCREENSHOTS");
  if (!dir) return;
  EXPECT_EQ(std::system(("import -window root " + (fs::path(dir) / (name + ".png")).string()).c_str()), 0);
}

std::string BinDir() {
  const char* dir = std::getenv("CORVANE_BIN_DIR");
  return dir ? dir : ".";
}

class TrayGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)"; }
  void SetUp() override {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
    gtk_widget_show_all(window_);
    ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(window_); }));
  }
  void TearDown() override {
    if (window_) gtk_widget_destroy(window_);
    Settle();
  }
  GtkWidget* window_ = nullptr;
};

TEST_F(TrayGui, WithoutATrayHostTheWindowStaysReachable) {
  CSystemTray tray;
  ASSERT_TRUE(tray.Create(nullptr, 0, "Corvane", 152, kTrayIconId, FALSE, "", "", 0, 10));
  Settle();
  EXPECT_FALSE(tray.IsEmbedded());
  tray.MinimiseToTray(GTK_WINDOW(window_), FALSE, FALSE);
  Settle();
  EXPECT_TRUE(gtk_widget_get_visible(window_)) << "not hidden into a tray nobody shows";
  EXPECT_FALSE(tray.WindowInTray());
  tray.MaximiseFromTray(GTK_WINDOW(window_), FALSE, FALSE);
  Settle();
  EXPECT_TRUE(gtk_widget_get_visible(window_));
}

TEST_F(TrayGui, IconEmbedsInATrayHostAndItsMenuListsArticlesAndRestores) {
  Child host({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
              "--transparent", "false", "--SetDockType", "false"});
  ASSERT_TRUE(host.Running());
  ASSERT_TRUE(WaitFor(TrayHostReady)) << "the tray host never took the tray";

  CSystemTray tray;
  ASSERT_TRUE(tray.Create(nullptr, 0, "Corvane", 152, kTrayIconId, FALSE, "", "", 0, 10));
  ASSERT_TRUE(WaitFor([&] { return tray.IsEmbedded(); })) << "the tray host never embedded the icon";
  EXPECT_EQ(tray.IconResource(), 152);

  CArticleStore store;
  for (int i = 0; i < 25; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "202401%02d1200_Alpha_x%d.aml", 1 + i, i);
    store.AddArticle(storetest::MakeRecord(name, "Article " + std::to_string(i), 100 + i));
  }
  int snapshots = 0;
  std::vector<UINT> commands;
  tray.SetMenuHooks([&] { ++snapshots; }, [&] { return TrayRecentArticles(store); });
  tray.SetCommandHandler([&](UINT id) {
    commands.push_back(id);
    if (id == kTrayRestore) tray.MaximiseFromTray(GTK_WINDOW(window_), FALSE, FALSE);
  });

  tray.MinimiseToTray(GTK_WINDOW(window_), FALSE, FALSE);
  Settle();
  EXPECT_FALSE(gtk_widget_get_visible(window_)) << "in the tray, off the task bar";
  EXPECT_TRUE(tray.WindowInTray());

  // A right click on the icon where the tray host shows it. The host may still be laying itself
  // out after the icon embedded: once the click has been handled and no menu opened, the icon
  // had moved, and the user clicks where it is now.
  GdkRectangle area{};
  int x = 0, y = 0;
  ASSERT_TRUE(WaitFor([&] {
    if (tray.Menu() && gtk_widget_get_mapped(tray.Menu())) return true;
    if (!tray.IconArea(&area)) return false;
    x = area.x + area.width / 2, y = area.y + area.height / 2;
    if (Xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 3") != 0) return false;
    Settle();
    return tray.Menu() && gtk_widget_get_mapped(tray.Menu());
  })) << "no menu opened at the icon";
  EXPECT_EQ(snapshots, 1);
  Settle();
  Screenshot("tray-menu");

  std::vector<std::string> labels;
  GList* children = gtk_container_get_children(GTK_CONTAINER(tray.Menu()));
  for (GList* c = children; c; c = c->next)
    labels.push_back(GTK_IS_SEPARATOR_MENU_ITEM(c->data) ? "-" : gtk_menu_item_get_label(GTK_MENU_ITEM(c->data)));
  g_list_free(children);
  ASSERT_EQ(labels.size(), 24u);
  EXPECT_EQ(labels[0], "Article 24");
  EXPECT_EQ(labels[19], "Article 5");
  EXPECT_EQ(std::vector<std::string>(labels.begin() + 20, labels.end()),
            (std::vector<std::string>{"-", "Restore", "-", "Exit"}));

  // From the bottom: Exit, then Restore (the separator is skipped).
  ASSERT_EQ(Xdotool("key Up Up Return"), 0);
  ASSERT_TRUE(WaitFor([&] { return !commands.empty(); }));
  EXPECT_EQ(commands, std::vector<UINT>{kTrayRestore});
  EXPECT_TRUE(WaitFor([&] { return gtk_widget_get_visible(window_) != FALSE; }));
  EXPECT_FALSE(tray.WindowInTray());

  // A left click restores too; an article of the menu is its command.
  ASSERT_EQ(Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 0);
  ASSERT_TRUE(WaitFor([&] { return commands.size() == 2; }));
  EXPECT_EQ(commands[1], kTrayRestore);

  // The tray host goes away with the window in it: the window comes back.
  tray.MinimiseToTray(GTK_WINDOW(window_), FALSE, FALSE);
  Settle();
  ASSERT_FALSE(gtk_widget_get_visible(window_));
  host.Stop();
  EXPECT_TRUE(WaitFor([&] { return gtk_widget_get_visible(window_) != FALSE; }));
}

// Receives the tray service's commands as the frame does.
class CommandTarget : public MessageTarget {
 public:
  std::vector<UINT> commands;
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM) override {
    if (msg == WM_TRAY_COMMAND) commands.push_back(static_cast<UINT>(wParam));
    return 0;
  }
};

TEST_F(TrayGui, FrameServiceGoesToTheTrayOnlyWhenATrayHostRuns) {
  CommandTarget target;
  {
    CTrayService service([this] { return GTK_WINDOW(window_); });
    ASSERT_TRUE(service.Create(&target, 0, "Corvane", kTrayIconId));
    EXPECT_FALSE(service.MinimiseToTray(TRUE)) << "no tray host: the frame iconifies the window instead";
    Settle();
    EXPECT_TRUE(gtk_widget_get_visible(window_));
  }

  Child host({"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
              "--transparent", "false", "--SetDockType", "false"});
  ASSERT_TRUE(WaitFor(TrayHostReady)) << "the tray host never took the tray";
  CTrayService service([this] { return GTK_WINDOW(window_); });
  ASSERT_TRUE(service.Create(&target, 0, "Corvane", kTrayIconId));
  service.SetIcon(152);
  // At start-up the window goes to the tray right after the icon was created, before it embeds.
  EXPECT_TRUE(service.MinimiseToTray(TRUE));
  ASSERT_TRUE(WaitFor([&] { return service.Tray().IsEmbedded(); }));
  EXPECT_TRUE(WaitFor([&] { return !gtk_widget_get_visible(window_); })) << "in the tray once the icon embedded";

  // As above: a click the host took while it still laid itself out missed the icon; the user
  // clicks again where it is now.
  GdkRectangle area{};
  ASSERT_TRUE(WaitFor([&] {
    if (!target.commands.empty()) return true;
    if (!service.Tray().IconArea(&area)) return false;
    if (Xdotool("mousemove --sync " + std::to_string(area.x + area.width / 2) + " " +
                std::to_string(area.y + area.height / 2) + " click 1") != 0)
      return false;
    Settle();
    return !target.commands.empty();
  })) << "the click never reached the icon";
  EXPECT_EQ(target.commands, std::vector<UINT>{kTrayRestore}) << "posted to the frame";
  service.MaximiseFromTray(FALSE);
  EXPECT_TRUE(WaitFor([&] { return gtk_widget_get_visible(window_) != FALSE; }));
}

TEST_F(TrayGui, ABalloonReachesTheNotificationServiceAndItsClickStopsTheNext) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
  test::TempDir dir;
  const fs::path record = dir.Path() / "notifications.txt";
  Child daemon({BinDir() + "/../tests/notify_standin", record.string(), "--click"});
  ASSERT_TRUE(WaitFor([&] { return test::ReadAll(record).find("READY") != std::string::npos; }));

  CSystemTray tray;
  ASSERT_TRUE(tray.Create(nullptr, 0, "Corvane", 152, kTrayIconId, FALSE, "", "", 0, 10));
  ASSERT_TRUE(tray.BalloonsSupported());
  const std::string longText(300, 'n');
  EXPECT_TRUE(tray.ShowBalloon("3 new news added", "ignored title", 0, 10, FALSE));
  ASSERT_TRUE(WaitFor([&] { return test::ReadAll(record).find("NOTIFY 1") != std::string::npos; }));
  EXPECT_NE(test::ReadAll(record).find("NOTIFY 1\tCorvane\t3 new news added\t\t10000"), std::string::npos)
      << test::ReadAll(record);
  // The stand-in clicked it: no further balloon until the next update enables them.
  ASSERT_TRUE(WaitFor([&] { return !tray.BalloonsEnabled(); }));
  EXPECT_FALSE(tray.ShowBalloon("5 new news added", "", 0, 10, FALSE));
  tray.EnableBalloons(true);
  EXPECT_TRUE(tray.ShowBalloon(longText, "", NIIF_WARNING, 4, TRUE));
  ASSERT_TRUE(WaitFor([&] { return test::ReadAll(record).find("NOTIFY 2") != std::string::npos; }));
  const std::string all = test::ReadAll(record);
  EXPECT_EQ(all.find("5 new news added"), std::string::npos);
  EXPECT_NE(all.find("NOTIFY 2\tCorvane\t" + std::string(255, 'n') + "\t\t4000"), std::string::npos)
      << "cut to 255 characters";
}

// One method call on the session bus, answered while this thread's main loop runs (the item
// called may live in this very process); the reply, or null.
GVariant* Call(const std::string& service, const std::string& path, const char* iface, const char* method,
               GVariant* params) {
  struct Reply {
    GVariant* value = nullptr;
    bool done = false;
  } reply;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (!bus) return nullptr;
  g_dbus_connection_call(
      bus, service.c_str(), path.c_str(), iface, method, params, nullptr, G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* r = static_cast<Reply*>(data);
        r->value = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, nullptr);
        r->done = true;
      },
      &reply);
  WaitFor([&] { return reply.done; });
  g_object_unref(bus);
  return reply.value;
}

// A property of the StatusNotifier item, as text ("" when it has none).
std::string ItemProperty(const std::string& service, const std::string& path, const char* name) {
  GVariant* reply = Call(service, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!reply) return "";
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  std::string text = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
                             g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)
                         ? g_variant_get_string(value, nullptr)
                         : "";
  g_variant_unref(value);
  g_variant_unref(reply);
  return text;
}

// The labels and ids of the menu's top-level entries as the host reads them (separators aside).
std::vector<std::pair<std::string, int>> MenuEntries(const std::string& service, const std::string& menuPath) {
  std::vector<std::pair<std::string, int>> entries;
  const gchar* none[] = {nullptr};
  GVariant* reply = Call(service, menuPath, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, 1, none));
  if (!reply) return entries;
  guint revision = 0;
  GVariant* layout = nullptr;
  g_variant_get(reply, "(u@(ia{sv}av))", &revision, &layout);
  GVariant* children = g_variant_get_child_value(layout, 2);
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    gint32 id = 0;
    GVariant* props = nullptr;
    g_variant_get_child(child, 0, "i", &id);
    props = g_variant_get_child_value(child, 1);
    const gchar* label = nullptr;
    if (g_variant_lookup(props, "label", "&s", &label)) entries.emplace_back(label, id);
    g_variant_unref(props);
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(children);
  g_variant_unref(layout);
  g_variant_unref(reply);
  return entries;
}

// A desktop whose panel shows StatusNotifier items and has no XEmbed tray: the icon is such an
// item, its menu lists the newest articles, Restore and Exit, and a choice in it reaches the
// frame; the window goes to the tray once the host has the item.
TEST_F(TrayGui, OnAStatusNotifierHostTheIconIsAnItemWithItsMenu) {
  ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under dbus-run-session";
  test::TempDir dir;
  const fs::path record = dir.Path() / "items.txt";
  Child watcher({BinDir() + "/../tests/sni_standin", record.string()});
  ASSERT_TRUE(WaitFor([&] { return test::ReadAll(record).find("READY") != std::string::npos; }));

  CommandTarget target;
  CTrayService service([this] { return GTK_WINDOW(window_); });
  service.SetMenuSource([] {}, [] {
    return std::vector<TrayArticle>{{"a.html", "Harbour reopens"}, {"b.html", "Council budget agreed"}};
  });
  ASSERT_TRUE(service.Create(&target, 0, "Corvane", kTrayIconId));
  service.SetIcon(152);
  ASSERT_TRUE(service.Tray().UsesIndicator());
  EXPECT_TRUE(service.MinimiseToTray(TRUE)) << "a host is there: the window goes to the tray";
  ASSERT_TRUE(WaitFor([&] { return test::ReadAll(record).find("ITEM ") != std::string::npos; }))
      << test::ReadAll(record);
  ASSERT_TRUE(WaitFor([&] { return service.Tray().IsEmbedded(); }));
  EXPECT_TRUE(WaitFor([&] { return !gtk_widget_get_visible(window_); }));

  const std::string line = test::ReadAll(record).substr(test::ReadAll(record).find("ITEM ") + 5);
  const std::string item = line.substr(0, line.find('\t'));
  const std::string path = line.substr(line.find('\t') + 1, line.find('\n') - line.find('\t') - 1);
  EXPECT_EQ(ItemProperty(item, path, "Status"), "Active");
  const std::string icon = ItemProperty(item, path, "IconName");
  EXPECT_EQ(icon, "corvane-tray-152");
  EXPECT_TRUE(fs::exists(fs::path(ItemProperty(item, path, "IconThemePath")) / (icon + ".svg")))
      << "the host finds the picture";
  const std::string menu = ItemProperty(item, path, "Menu");
  ASSERT_FALSE(menu.empty());
  const auto entries = MenuEntries(item, menu);
  std::vector<std::string> labels;
  for (const auto& e : entries) labels.push_back(e.first);
  EXPECT_EQ(labels, (std::vector<std::string>{"Harbour reopens", "Council budget agreed", "Restore", "Exit"}));

  // The user chooses Restore in the host's menu.
  int restore = -1;
  for (const auto& e : entries)
    if (e.first == "Restore") restore = e.second;
  ASSERT_GE(restore, 0);
  GVariant* done = Call(item, menu, "com.canonical.dbusmenu", "Event",
                        g_variant_new("(isvu)", restore, "clicked", g_variant_new_int32(0), 0u));
  if (done) g_variant_unref(done);
  ASSERT_TRUE(WaitFor([&] { return !target.commands.empty(); }));
  EXPECT_EQ(target.commands, std::vector<UINT>{kTrayRestore});
}

}  // namespace
}  // namespace cv::shell
