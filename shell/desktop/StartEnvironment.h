// The environment CVNewUI settles for itself before anything starts a thread: answers the web engine
// and GLib would otherwise work out slowly, at every start, on the way to the first window.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace cv::shell {

// The program's pages never composite (their views draw without acceleration), so the web engine
// need not probe the graphics stack when its context is made; that probe makes and drops a GL
// context before the web process can start. The variable the engine reads for it:
inline constexpr char kEngineCompositingVariable[] = "WEBKIT_DISABLE_COMPOSITING_MODE";

// The session bus address to give the process when it has none and none can come about: no address
// configured, no socket where one would be ("<runtime>/bus"), and no dbus-launch to start one. Every
// library that asks for the bus (the toolkit's portals, the web engine's accessibility, the balloons)
// then fails at once on the missing socket instead of each trying to run dbus-launch. Empty otherwise:
// whatever is configured, or could be started, is left to be found as before.
std::optional<std::string> AbsentSessionBusAddress(const char* configured, const std::filesystem::path& runtimeFolder,
                                                   bool dbusLaunchOnPath);

// What PrepareStartEnvironment set, so that ForgetEngineSetting can take back what was only meant
// for this process's web engine.
struct StartEnvironment {
  bool compositingSwitchedOff = false;  // set here, not by the user
  std::string sessionBusAddress;        // set here; empty when left alone
};

// Call first in main, while the process has one thread (setenv is not safe beside others). A value
// the user set is kept.
StartEnvironment PrepareStartEnvironment();

// Once the web context exists (it reads the variable when it is made and never again): programs the
// user starts from the window, a browser for a link, do not inherit it.
void ForgetEngineSetting(const StartEnvironment& prepared);

}  // namespace cv::shell
