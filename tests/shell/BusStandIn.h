// What the session-bus stand-ins of the tests share: the record file they append to, and serving
// one object under a well-known name until the bus goes away.
#pragma once

#include <gio/gio.h>

#include <cstdio>
#include <string>

namespace cv::test {

// The file every line of the stand-in's record is appended to (the first argument).
inline std::string& BusRecordFile() {
  static std::string file;
  return file;
}

inline void BusRecord(const std::string& line) {
  FILE* f = std::fopen(BusRecordFile().c_str(), "a");
  if (!f) return;
  std::fprintf(f, "%s\n", line.c_str());
  std::fclose(f);
}

// Registers the first interface of introspection at objectPath, owns busName and runs until the name
// is lost; "READY" goes to the record once the name is owned. The exit status for main: 1, as the
// stand-in only ends when something went wrong.
inline int ServeOnSessionBus(const char* program, const char* introspection, const char* objectPath,
                             const char* busName, const GDBusInterfaceVTable* vtable) {
  GError* error = nullptr;
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(introspection, &error);
  GDBusConnection* bus = node ? g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error) : nullptr;
  if (!bus) {
    std::fprintf(stderr, "%s: %s\n", program, error ? error->message : "no session bus");
    return 1;
  }
  if (!g_dbus_connection_register_object(bus, objectPath, node->interfaces[0], vtable, nullptr, nullptr, &error)) {
    std::fprintf(stderr, "%s: %s\n", program, error->message);
    return 1;
  }
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  static const char* name = nullptr;
  name = program;
  g_bus_own_name_on_connection(
      bus, busName, G_BUS_NAME_OWNER_FLAGS_NONE, [](GDBusConnection*, const gchar*, gpointer) { BusRecord("READY"); },
      [](GDBusConnection*, const gchar*, gpointer loop) {
        std::fprintf(stderr, "%s: the name is taken\n", name);
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
      },
      loop, nullptr);
  g_main_loop_run(loop);
  return 1;
}

}  // namespace cv::test
