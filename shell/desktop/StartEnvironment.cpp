// The start environment: the web engine's compositing switch and the session bus that cannot be.
#include "shell/desktop/StartEnvironment.h"

#include <glib.h>

#include <system_error>

namespace cv::shell {

std::optional<std::string> AbsentSessionBusAddress(const char* configured, const std::filesystem::path& runtimeFolder,
                                                   bool dbusLaunchOnPath) {
  if (configured != nullptr || dbusLaunchOnPath) return std::nullopt;
  // GLib's own look-up order: the variable, then this socket, then dbus-launch.
  const std::filesystem::path socket = runtimeFolder / "bus";
  std::error_code ec;
  if (std::filesystem::exists(socket, ec) || ec) return std::nullopt;
  return "unix:path=" + socket.string();
}

StartEnvironment PrepareStartEnvironment() {
  StartEnvironment prepared;
  if (g_getenv(kEngineCompositingVariable) == nullptr) {
    g_setenv(kEngineCompositingVariable, "1", TRUE);
    prepared.compositingSwitchedOff = true;
  }
  gchar* dbusLaunch = g_find_program_in_path("dbus-launch");
  const bool onPath = dbusLaunch != nullptr;
  g_free(dbusLaunch);
  if (const std::optional<std::string> address =
          AbsentSessionBusAddress(g_getenv("DBUS_SESSION_BUS_ADDRESS"), g_get_user_runtime_dir(), onPath)) {
    // Kept for the whole run: what is started from here finds no bus either, only sooner.
    g_setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), TRUE);
    prepared.sessionBusAddress = *address;
  }
  return prepared;
}

void ForgetEngineSetting(const StartEnvironment& prepared) {
  // Removing a variable frees nothing that another thread's getenv could be reading.
  if (prepared.compositingSwitchedOff) g_unsetenv(kEngineCompositingVariable);
}

}  // namespace cv::shell
