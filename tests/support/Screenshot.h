// Saves a window's picture as a PNG under the build folder's "screenshots", for people to look at.
#pragma once

#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace cv::test {

inline std::filesystem::path SaveScreenshot(GtkWidget* widget, const std::string& name) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return {};
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  const std::filesystem::path folder = std::filesystem::path(bin ? bin : "build/bin") / ".." / "screenshots";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  if (!shot) return {};
  gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return file;
}

// Saves the top-left corner of the screen (width x height), for pictures made of several windows.
inline std::filesystem::path SaveRootScreenshot(const std::string& name, int width = 480, int height = 360) {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  const std::filesystem::path folder = std::filesystem::path(bin ? bin : "build/bin") / ".." / "screenshots";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / (name + ".png");
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, width, height);
  if (!shot) return {};
  gdk_pixbuf_save(shot, file.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return file;
}

// Runs the main loop until done() or the limit in milliseconds has passed; done()'s last answer.
template <typename Done>
bool PumpUntil(Done done, int limitMs = 10000) {
  bool late = false;
  const guint timer = g_timeout_add(static_cast<guint>(limitMs), +[](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &late);
  // A tick wakes the loop, so that conditions outside it (a file, another process) are seen.
  const guint tick = g_timeout_add(50, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && !late) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  if (!late) g_source_remove(timer);
  return done();
}

}  // namespace cv::test
