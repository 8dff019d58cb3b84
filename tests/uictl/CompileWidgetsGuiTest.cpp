// The compile window's widgets under Xvfb: tab pages holding a colour log and option fields; the
// log paints red on yellow where its codes say, and a page gets its focus back when shown again.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>

#include "tests/support/Screenshot.h"
#include "uictl/ColorLogWnd.h"
#include "uictl/PageTabWidget.h"

namespace cv::uictl {
namespace {

// Handles what is pending: a page switch and its focus take effect at once.
void Pump() { test::DrainMainLoop(); }

// Counts the pixels of one colour in a picture.
int CountPixels(GdkPixbuf* p, uint32_t rgb) {
  const int n = gdk_pixbuf_get_n_channels(p), stride = gdk_pixbuf_get_rowstride(p);
  const guchar* px = gdk_pixbuf_get_pixels(p);
  int count = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(p); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(p); ++x) {
      const guchar* c = px + y * stride + x * n;
      if (static_cast<uint32_t>(c[0] << 16 | c[1] << 8 | c[2]) == rgb) ++count;
    }
  }
  return count;
}

TEST(CompileWidgetsGui, TabPagesWithTheColourLog) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(window ? GTK_WINDOW(window) : nullptr, 380, 260);
  CPageTabWidget tabs(380, 260);
  gtk_container_add(GTK_CONTAINER(window), tabs.Widget());

  GtkWidget* sourceBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* sourceEntry = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(sourceEntry), "archive/200412011530_TO_200412091000.txt");
  gtk_box_pack_start(GTK_BOX(sourceBox), sourceEntry, FALSE, FALSE, 0);
  CColorLogWnd log;
  gtk_box_pack_start(GTK_BOX(sourceBox), log.Widget(), TRUE, TRUE, 0);
  GtkWidget* optionsBox = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
  GtkWidget* segmentation = gtk_entry_new();
  GtkWidget* logPath = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(segmentation), "1024");
  gtk_box_pack_start(GTK_BOX(optionsBox), segmentation, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(optionsBox), logPath, FALSE, FALSE, 0);
  ASSERT_EQ(tabs.AddPage("Source", sourceBox), 0);
  ASSERT_EQ(tabs.AddPage("Import Options", optionsBox), 1);
  gtk_widget_show_all(window);
  ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(window); }));
  tabs.Select(0);

  log.AddLine("Reading the book source...");
  log.AddLine("\x03" "4,8Bad file format!\x03" "1 07,00");
  log.AddLine("\x03" "3The book was compiled successfully.");
  log.AddLine("A long line of words that the log breaks at its spaces when the window is too narrow for it.");
  ASSERT_TRUE(test::WaitDrawn(window));
  EXPECT_EQ(log.Log().GetCurrentLine(), 3);
  GdkWindow* w = gtk_widget_get_window(window);
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
  ASSERT_NE(shot, nullptr);
  EXPECT_GT(CountPixels(shot, 0xFFFF00), 50) << "the yellow background of the coded run";
  EXPECT_GT(CountPixels(shot, 0xFF0000), 5) << "its red text";
  test::SaveScreenshot(shot, "compile_window_tabs_log");
  g_object_unref(shot);

  // The focus goes back where it was when a page is shown again.
  tabs.Select(1);
  Pump();
  gtk_widget_grab_focus(logPath);
  tabs.Select(0);
  Pump();
  gtk_widget_grab_focus(sourceEntry);
  tabs.Select(1);
  Pump();
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), logPath);
  EXPECT_FALSE(gtk_widget_get_visible(sourceBox));
  tabs.Select(0);
  Pump();
  EXPECT_EQ(gtk_window_get_focus(GTK_WINDOW(window)), sourceEntry);
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace cv::uictl
