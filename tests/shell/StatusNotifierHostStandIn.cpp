// A StatusNotifier watcher with a host, for tests: the panel of a desktop that shows items instead of an XEmbed tray.
//
//   sni_standin RECORD_FILE
//
// Owns org.kde.StatusNotifierWatcher on the session bus and says a host is registered. Each
// RegisterStatusNotifierItem appends "ITEM <bus name>\t<object path>" to RECORD_FILE (an item that
// gives only its path is on the caller's bus name, one that gives a bus name is at the path the
// items use, /StatusNotifierItem). "READY" is written once the name is owned.
#include <gio/gio.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

const char kIntrospection[] = R"(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>)";

std::string gRecordFile;
std::vector<std::string> gItems;

void Record(const std::string& line) {
  FILE* f = std::fopen(gRecordFile.c_str(), "a");
  if (!f) return;
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

void OnMethod(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* iface,
              const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* given = nullptr;
    g_variant_get(params, "(&s)", &given);
    const bool isPath = given[0] == '/';
    const std::string service = isPath ? sender : given;
    const std::string object = isPath ? given : "/StatusNotifierItem";
    gItems.push_back(service + object);
    Record("ITEM " + service + "\t" + object);
    g_dbus_method_invocation_return_value(invocation, nullptr);
    g_dbus_connection_emit_signal(connection, nullptr, path, iface, "StatusNotifierItemRegistered",
                                  g_variant_new("(s)", gItems.back().c_str()), nullptr);
  } else if (std::strcmp(method, "RegisterStatusNotifierHost") == 0) {
    g_dbus_method_invocation_return_value(invocation, nullptr);
  } else {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", method);
  }
}

GVariant* OnGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name, GError** error,
                        gpointer) {
  if (std::strcmp(name, "IsStatusNotifierHostRegistered") == 0) return g_variant_new_boolean(TRUE);
  if (std::strcmp(name, "ProtocolVersion") == 0) return g_variant_new_int32(0);
  if (std::strcmp(name, "RegisteredStatusNotifierItems") == 0) {
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (const std::string& item : gItems) g_variant_builder_add(&items, "s", item.c_str());
    return g_variant_builder_end(&items);
  }
  g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "no property %s", name);
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || std::strcmp(argv[1], "--help") == 0) {
    std::fprintf(argc < 2 ? stderr : stdout, "usage: sni_standin RECORD_FILE\n");
    return argc < 2 ? 2 : 0;
  }
  gRecordFile = argv[1];
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, &error);
  GDBusConnection* bus = node ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error) : nullptr;
  if (!bus) {
    std::fprintf(stderr, "sni_standin: %s\n", error ? error->message : "no session bus");
    return 1;
  }
  static const GDBusInterfaceVTable vtable = {OnMethod, OnGetProperty, nullptr, {}};
  if (!g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0], &vtable, nullptr,
                                         nullptr, &error)) {
    std::fprintf(stderr, "sni_standin: %s\n", error->message);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_bus_own_name_on_connection(
      bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
      [](GDBusConnection*, const gchar*, gpointer) { Record("READY"); },
      [](GDBusConnection*, const gchar*, gpointer loop) {
        std::fprintf(stderr, "sni_standin: the name is taken\n");
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
      },
      loop, nullptr);
  g_main_loop_run(loop);
  return 1;
}
