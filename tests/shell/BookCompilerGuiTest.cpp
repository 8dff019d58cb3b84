// The frame's book compiler under Xvfb: articles exported and compiled through the service while
// the status bar's progress control shows how far the compile is; a picture is taken midway.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/msgloop.h"
#include "shell/desktop/BookCompilerService.h"
#include "tests/bookc/Bv3Reader.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"
#include "uictl/ProgressBarGtk.h"

namespace cv::shell {
namespace {

namespace fs = std::filesystem;

// Builds a set of article files in a temporary folder, has the compiler service export and compile
// them into one book, and reads that book back. The control flow runs through the pump callback in
// the setup: it drains the GTK events, samples the shared progress control, and takes one picture
// with its layout checks. Results gathered there are judged after the compile, when the bar must
// be hidden again.
void MakeArticles(const fs::path& aml, int count) {
  fs::create_directories(aml);
  char name[96];
  for (int i = 0; i < count; ++i) {
    // The day stops at 28 so that each month has it, and the running number keeps the names
    // unique. For i = 13 this gives "200402141313_Source 6_00013.aml".
    std::snprintf(name, sizeof name, "2004%02d%02d%02d%02d_Source %d_%05d.aml", 1 + i % 12, 1 + i % 28, i % 24,
                  i % 60, i % 7, i);
    std::string text = "<new>Article number " + std::to_string(i) + "\r\n<catset>Source=Source " +
                       std::to_string(i % 7) + "</catset><catset>Year=2004</catset>\r\n\r\n";
    for (int p = 0; p < 6; ++p) {
      text += "<p>Paragraph " + std::to_string(p) + " of article " + std::to_string(i) +
              " tells of harbours, markets and the weather in words enough to fill a line.</p>\r\n";
    }
    test::WriteAll(aml / name, text);
  }
}

TEST(BookCompilerGui, CompileShowsItsProgressInTheStatusBar) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
  cv::SetMainThread();
  test::TempDir dir;
  MakeArticles(dir / "aml", 1500);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 120);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* page = gtk_label_new("Export: All articles to news.bv3");
  gtk_box_pack_start(GTK_BOX(box), page, TRUE, TRUE, 0);
  uictl::CStatusProgressPane pane;
  gtk_box_pack_end(GTK_BOX(box), pane.Widget(), FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show_all(window);
  while (gtk_events_pending()) gtk_main_iteration();

  auto progress = std::make_shared<uictl::CProgressBar>();
  ASSERT_TRUE(progress->Create(&pane, 0, 50));
  bool pictured = false;
  // Kept only for the failure message: it tells whether the progress fell short of the range for
  // the picture or the bar was not visible in it.
  int highest = 0;
  BookCompilerSetup setup;
  setup.progress = progress;
  setup.pump = [&] {
    while (gtk_events_pending()) gtk_main_iteration();
    highest = std::max(highest, progress->GetPos());
    // A range, not one exact position, since a pump call may find the position already several
    // steps further on.
    if (!pictured && progress->GetPos() >= 30 && progress->GetPos() <= 80 && pane.IsBarVisible()) {
      GdkWindow* w = gtk_widget_get_window(window);
      GdkPixbuf* shot =
          gdk_pixbuf_get_from_window(w, 0, 0, gdk_window_get_width(w), gdk_window_get_height(w));
      EXPECT_FALSE(test::SaveScreenshot(shot, "book_compile_progress").empty());
      // The pixbuf is a new reference owned by this callback, or null if the window could not be
      // read.
      if (shot) g_object_unref(shot);
      // The bar is drawn where the layout put it, right of the label, and partly filled.
      EXPECT_GT(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(pane.Bar())), 0.25);
      GtkAllocation a;
      gtk_widget_get_allocation(pane.Bar(), &a);
      EXPECT_GT(a.x, pane.MeasureText(progress->GetLabel()));
      pictured = true;
    }
    return true;
  };
  const std::shared_ptr<IBookCompiler> compiler = MakeBookCompiler(setup);
  ASSERT_TRUE(compiler->ExportAllArticles(dir.Path(), 0));
  EXPECT_EQ(progress->GetUpper(), 1500) << "one step per article file";
  const fs::path book = dir / "news.bv3";
  ASSERT_TRUE(compiler->CompileExport(book.string()));
  EXPECT_TRUE(pictured) << "highest position " << highest;
  EXPECT_FALSE(pane.IsBarVisible()) << "the bar goes away when the compile ends";
  EXPECT_EQ(pane.GetPaneText(0), "Ready");

  bookc::test::Bv3Book read;
  std::string error;
  ASSERT_TRUE(bookc::test::ReadBv3(book.string(), read, error)) << error;
  // Each article holds six <p> blocks, yet the count expected is one per article.
  EXPECT_EQ(read.paragraphs, 1500u);
  // Detached while the pane's widgets still exist; destroying the window takes them down with it.
  progress->Detach();
  gtk_widget_destroy(window);
}

}  // namespace
}  // namespace cv::shell
