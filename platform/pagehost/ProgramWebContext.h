// The web engine's context of the program's windows: its cache and its stored data live in a
// "corvane" folder inside the user's XDG cache and data folders, one folder per program (the desktop,
// the screen saver, a test), since two processes must not share the engine's stored data.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <string>

namespace cv::pagehost {

namespace detail {
inline std::string WebFolder(const char* xdgFolder) {
  const char* program = g_get_prgname();
  gchar* folder = g_build_filename(xdgFolder, "corvane", "webkit", program && *program ? program : "corvane", nullptr);
  std::string path(folder);
  g_free(folder);
  return path;
}
}  // namespace detail

// "<XDG data>/corvane/webkit/<program>" and "<XDG cache>/corvane/webkit/<program>", the program
// being GLib's program name ("corvane" for the desktop).
inline std::string ProgramWebDataFolder() { return detail::WebFolder(g_get_user_data_dir()); }
inline std::string ProgramWebCacheFolder() { return detail::WebFolder(g_get_user_cache_dir()); }

// One context for the process, made at the first call and kept to its end (the web processes
// and the network process belong to it). Main thread only, after the program's name is set.
inline WebKitWebContext* ProgramWebContext() {
  static WebKitWebContext* const context = [] {
    const std::string data = ProgramWebDataFolder();
    const std::string cache = ProgramWebCacheFolder();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    WebKitWebContext* made = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    return made;
  }();
  return context;
}

}  // namespace cv::pagehost
