// The web engine's context of the program's windows: its cache and its stored data live in a
// "corvane" folder inside the user's XDG cache and data folders, whichever program (desktop,
// screen saver, a test) opens the first page.
#pragma once

#include <glib.h>
#include <webkit2/webkit2.h>

#include <string>

namespace cv::pagehost {

// "<XDG data>/corvane/webkit" and "<XDG cache>/corvane/webkit".
inline std::string ProgramWebDataFolder() {
  gchar* folder = g_build_filename(g_get_user_data_dir(), "corvane", "webkit", nullptr);
  std::string path(folder);
  g_free(folder);
  return path;
}
inline std::string ProgramWebCacheFolder() {
  gchar* folder = g_build_filename(g_get_user_cache_dir(), "corvane", "webkit", nullptr);
  std::string path(folder);
  g_free(folder);
  return path;
}

// One context for the process, made at the first call and kept to its end (the web processes
// and the network process belong to it). Main thread only.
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
