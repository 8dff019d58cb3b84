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

#include "tests/shell/BusStandIn.h"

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

std::vector<std::string> gItems;

void OnMethod(GDBusConnection* connection, const gchar* sender, const gchar* path, const gchar* iface,
              const gchar* method, GVariant* params, GDBusMethodInvocation* invocation, gpointer) {
  if (std::strcmp(method, "RegisterStatusNotifierItem") == 0) {
    const gchar* given = nullptr;
    g_variant_get(params, "(&s)", &given);
    const bool isPath = given[0] == '/';
    const std::string service = isPath ? sender : given;
    const std::string object = isPath ? given : "/StatusNotifierItem";
    gItems.push_back(service + object);
    cv::test::BusRecord("ITEM " + service + "\t" + object);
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
  cv::test::BusRecordFile() = argv[1];
  static const GDBusInterfaceVTable vtable = {OnMethod, OnGetProperty, nullptr, {}};
  return cv::test::ServeOnSessionBus("sni_standin", kIntrospection, "/StatusNotifierWatcher", "org.kde.StatusNotifierWatcher", &vtable);
}
