// Pictures of windows for the GUI tests: read a pixel to check what is shown, and keep the picture
// as a PNG under the build folder's "screenshots" for people to look at.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/MainLoopWait.h"

namespace cv::test {

// Waits until the widget's window has painted a frame with what the widget holds now, and the X
// server has the result: a picture or a pixel read afterwards sees it. False when the widget is
// not shown or the guard ran out.
inline bool WaitDrawn(GtkWidget* widget) {
  GdkWindow* window = gtk_widget_get_window(widget);
  GdkFrameClock* clock = window != nullptr ? gdk_window_get_frame_clock(window) : nullptr;
  if (clock == nullptr || !gtk_widget_get_mapped(widget)) return false;
  bool painted = false;
  const gulong id = g_signal_connect(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer flag) {
                                       *static_cast<bool*>(flag) = true;
                                     }),
                                     &painted);
  gtk_widget_queue_draw(widget);
  const bool ok = PumpUntil([&] { return painted; });
  g_signal_handler_disconnect(clock, id);
  gdk_display_sync(gtk_widget_get_display(widget));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  return ok;
}

// <build>/screenshots, made when missing.
inline std::filesystem::path ScreenshotFolder() {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  const std::filesystem::path folder = std::filesystem::path(bin ? bin : "build/bin").parent_path() / "screenshots";
  std::filesystem::create_directories(folder);
  return folder;
}

// Saves the picture there as name (".png" added when it has no extension); the file, or empty when
// it could not be written.
inline std::filesystem::path SaveScreenshot(GdkPixbuf* picture, const std::string& name) {
  if (!picture) return {};
  std::filesystem::path file = ScreenshotFolder() / name;
  if (!file.has_extension()) file += ".png";
  if (!gdk_pixbuf_save(picture, file.c_str(), "png", nullptr, nullptr)) return {};
  return file;
}

// Saves a shown widget's window as the X server has it.
inline std::filesystem::path SaveScreenshot(GtkWidget* widget, const std::string& name) {
  GdkWindow* window = gtk_widget_get_window(widget);
  if (!window) return {};
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(window, 0, 0, gdk_window_get_width(window), gdk_window_get_height(window));
  const std::filesystem::path file = SaveScreenshot(shot, name);
  if (shot) g_object_unref(shot);
  return file;
}

// The colour of one pixel as 0xRRGGBB.
inline uint32_t PixelAt(GdkPixbuf* picture, int x, int y) {
  const guchar* px =
      gdk_pixbuf_get_pixels(picture) + y * gdk_pixbuf_get_rowstride(picture) + x * gdk_pixbuf_get_n_channels(picture);
  return uint32_t(px[0]) << 16 | uint32_t(px[1]) << 8 | px[2];
}

// Saves the top-left corner of the screen (width x height), for pictures made of several windows.
inline std::filesystem::path SaveRootScreenshot(const std::string& name, int width = 480, int height = 360) {
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), 0, 0, width, height);
  const std::filesystem::path file = SaveScreenshot(shot, name);
  if (shot) g_object_unref(shot);
  return file;
}

}  // namespace cv::test
