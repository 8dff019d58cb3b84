// A desktop-notification service for tests: records every notification in a file, and may click it.
//
//   notify_standin RECORD_FILE [--click]
//
// Owns org.freedesktop.Notifications on the session bus. Each Notify call appends one line
// "NOTIFY <id>\t<app>\t<summary>\t<body>\t<timeout ms>" to RECORD_FILE; with --click it then emits
// ActionInvoked(id, "default") as if the user clicked the notification, and NotificationClosed.
// "READY" is written once the name is owned.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "tests/shell/BusStandIn.h"

namespace {

// This XML is the interface as callers see it, and it is handed to ServeOnSessionBus together with
// the vtable that holds OnMethod. A method therefore needs both an entry here and a branch there.
// The eight arguments of Notify make up the signature susssasa{sv}i, and the g_variant_get format
// in OnMethod must unpack exactly those types.
const char kIntrospection[] = R"(<node>
  <interface name="org.freedesktop.Notifications">
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
    <signal name="NotificationClosed"><arg type="u"/><arg type="u"/></signal>
    <signal name="ActionInvoked"><arg type="u"/><arg type="s"/></signal>
  </interface>
</node>)";

bool gClick = false;
// Ids start at 1 because a replaces value of 0 means that nothing is replaced.
guint32 gNextId = 1;

void OnMethod(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* iface,
              const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "GetCapabilities") == 0) {
    const gchar* caps[] = {"actions", "body", nullptr};
    // "^as" builds the string array from a C array and finds its end by the closing nullptr.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", caps));
  } else if (std::strcmp(method, "GetServerInformation") == 0) {
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(ssss)", "standin", "corvane-tests", "1", "1.2"));
  } else if (std::strcmp(method, "Notify") == 0) {
    const gchar *app = nullptr, *icon = nullptr, *summary = nullptr, *body = nullptr;
    guint32 replaces = 0;
    gint32 timeout = 0;
    GVariant* actions = nullptr;
    GVariant* hints = nullptr;
    // "&s" lends pointers into params, so the strings are not freed here. "@" hands out new
    // references, which is why actions and hints are released below.
    g_variant_get(params, "(&su&s&s&s@as@a{sv}i)", &app, &replaces, &icon, &summary, &body, &actions, &hints,
                  &timeout);
    // A replacement keeps its id and uses up no number: with gNextId at 3, replacing 1 answers 1,
    // and the next new notification still gets 3.
    const guint32 id = replaces != 0 ? replaces : gNextId++;
    cv::test::BusRecord("NOTIFY " + std::to_string(id) + "\t" + app + "\t" + summary + "\t" + body + "\t" + std::to_string(timeout));
    g_variant_unref(actions);
    g_variant_unref(hints);
    // The reply goes out before the signals, so the caller learns the id before a signal names it.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", id));
    if (gClick) {
      // Naming sender as the destination sends the signal to the caller of Notify alone, not to
      // the whole bus.
      g_dbus_connection_emit_signal(connection, sender, path, iface, "ActionInvoked",
                                    g_variant_new("(us)", id, "default"), nullptr);
      g_dbus_connection_emit_signal(connection, sender, path, iface, "NotificationClosed",
                                    g_variant_new("(uu)", id, 2u), nullptr);
    }
  } else if (std::strcmp(method, "CloseNotification") == 0) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // argc is tested first, so strcmp never gets a null argv[1].
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(argc < 2 ? stderr : stdout, "usage: notify_standin RECORD_FILE [--click]\n");
    return argc < 2 ? 2 : 0;
  }
  // Set before serving starts, since the first Notify already records.
  cv::test::BusRecordFile() = argv[1];
  gClick = argc > 2 && std::strcmp(argv[2], "--click") == 0;
  // The property handlers are null because the interface declares no properties.
  static const GDBusInterfaceVTable vtable = {OnMethod, nullptr, nullptr, {}};
  return cv::test::ServeOnSessionBus("notify_standin", kIntrospection, "/org/freedesktop/Notifications", "org.freedesktop.Notifications", &vtable);
}
