// The main frame's Palm book export with the desktop's book compiler, under Xvfb: the export-period
// panel's OK exports the articles and compiles them while the status strip shows the progress
// along the main window; the screen is pictured midway and the book read back.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bookc/BookCompileJob.h"
#include "platform/msgloop.h"
#include "platform/pagehost/FakePageHost.h"
#include "shell/desktop/BookCompilerWindow.h"
#include "shell/frame/MainFrame.h"
#include "shell/services/ProgramState.h"
#include "tests/bookc/Bv3Reader.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnv.h"

namespace cv::shell {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The date parts wrap inside ranges every month allows (day at most 28), and the counter at the
// end keeps names unique once they repeat. For i = 13 the name is "200402141313_Wire_00013.aml".
void MakeArticles(const fs::path& aml, int count) {
  fs::create_directories(aml);
  char name[96];
  for (int i = 0; i < count; ++i) {
    std::snprintf(name, sizeof name, "2004%02d%02d%02d%02d_Wire_%05d.aml", 1 + i % 12, 1 + i % 28, i % 24, i % 60, i);
    std::string text = "<new>Story " + std::to_string(i) + "\r\n<catset>Source=Wire</catset><catset>Year=2004</catset>\r\n\r\n";
    for (int p = 0; p < 6; ++p) text += "<p>Line " + std::to_string(p) + " of story " + std::to_string(i) + " about the harbour and the markets.</p>\r\n";
    test::WriteAll(aml / name, text);
  }
}

// The strip window of the compile, when shown.
GtkWidget* VisibleStrip() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l && !found; l = l->next) {
    GtkWidget* w = GTK_WIDGET(l->data);
    const char* title = gtk_window_get_title(GTK_WINDOW(w));
    // A strip that exists but is hidden doesn't count. The title is checked for null before a
    // std::string is built from it.
    if (gtk_widget_get_mapped(w) && title && std::string(title) == "Corvane - compiling") found = w;
  }
  // GTK hands over the list but not references to its windows, so only the list is freed and the
  // found widget stays valid.
  g_list_free(all);
  return found;
}

// Searches depth first and returns the first progress bar, or null when a branch ends in a widget
// that is no container.
GtkWidget* FindBar(GtkWidget* w) {
  if (GTK_IS_PROGRESS_BAR(w)) return w;
  if (!GTK_IS_CONTAINER(w)) return nullptr;
  GtkWidget* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(w));
  for (GList* l = children; l && !found; l = l->next) found = FindBar(GTK_WIDGET(l->data));
  g_list_free(children);
  return found;
}

// Shared by the test and its timer through a raw pointer to the test's stack, so the timer has to
// be removed before this goes out of scope.
struct Watch {
  GtkWidget* main = nullptr;
  bool pictured = false;
  double fraction = 0;
};

// Runs from the main loop, so during a compile it gets its turn only when the compiler pumps that
// loop.
gboolean TakePictureMidway(gpointer data) {
  auto* watch = static_cast<Watch*>(data);
  GtkWidget* strip = VisibleStrip();
  GtkWidget* bar = strip ? FindBar(strip) : nullptr;
  if (bar && gtk_widget_get_visible(bar)) {
    const double f = gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(bar));
    // The flag limits the test to one picture, and the range keeps it to a bar visibly part way.
    // If no tick lands between 0.3 and 0.9, nothing is taken and the test fails on the flag.
    if (!watch->pictured && f >= 0.3 && f <= 0.9) {
      GdkWindow* root = gdk_get_default_root_window();
      // Taken from the root window so that the main window and the strip, two separate toplevels,
      // appear together. The area covers a main window placed at 20,20 with 760 by 480: it reaches
      // to 780 and 500.
      GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, 800, 560);
      EXPECT_FALSE(test::SaveScreenshot(shot, "frame_palm_export_progress").empty());
      if (shot) g_object_unref(shot);
      watch->fraction = f;
      watch->pictured = true;
    }
  }
  return G_SOURCE_CONTINUE;
}

TEST(FrameBookExportGui, PalmExportCompilesWithItsProgressShown) {
  // The checking form of the init returns false without a display, where gtk_init would end the
  // whole test process.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
  cv::SetMainThread();
  Program().Reset();
  test::TempRoots roots;
  MakeArticles(roots.Home() / "articles" / "aml", 1500);

  GtkWidget* main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(main), "Corvane");
  gtk_window_set_default_size(GTK_WINDOW(main), 760, 480);
  gtk_window_move(GTK_WINDOW(main), 20, 20);
  gtk_container_add(GTK_CONTAINER(main), gtk_label_new("Corvane: Export for Palm, period All"));
  gtk_widget_show_all(main);
  // The picture is copied from the screen, so the window must be mapped and drawn before the
  // export starts.
  ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(main); }));
  ASSERT_TRUE(test::WaitDrawn(main));

  pagehost::FakePageHost host;
  host.AddElement("IDButtonExportTime");
  host.DefineFunction("CV_GetDropDownSelection", [](const Args&) { return pagehost::PageCallResult{true, "0"}; });
  FrameServices services = FrameServices::Absent();
  services.bookCompiler = MakeDesktopBookCompiler();
  {
    // The inner scope destroys the frame while the page host it points to still exists, and before
    // the services and the main window go.
    CMainFrame frame(&host, nullptr, services);
    ASSERT_EQ(frame.OnCreate(), 0);
    host.SimulateDocumentComplete("res://CVNewUI.exe/GUIMaster.htm");
    cv::PumpWaitingMessages();

    Watch watch;
    const guint timer = g_timeout_add(20, &TakePictureMidway, &watch);
    frame.ExportForPalm();
    ASSERT_EQ(host.Fire("IDButtonExportTime", pagehost::ElementEvent::Click), 1);
    // The book is read right after this, so the click's compile has to be finished when the pump
    // returns.
    cv::PumpWaitingMessages();
    g_source_remove(timer);
    EXPECT_TRUE(watch.pictured);
    EXPECT_EQ(VisibleStrip(), nullptr) << "the strip goes when the compile ends";

    const fs::path book = roots.Home() / "articles" / "Bv3News.BV3";
    bookc::test::Bv3Book read;
    std::string error;
    ASSERT_TRUE(bookc::test::ReadBv3(book.string(), read, error)) << error;
    // Each article has six text lines but adds one to this count, so it equals the number of files
    // made.
    EXPECT_EQ(read.paragraphs, 1500u);
  }
  services = FrameServices::Absent();
  gtk_widget_destroy(main);
  Program().Reset();
}

// The strip's compiler is asked for a second compile while the first pumps the main loop (by a
// source of the loop, as a window's command would be): the second is refused at once, the strip
// stays up for the first, and the first makes its book. Begun, the second's end hid the strip and
// cleared the compiler's running flag, which stopped the first.
TEST(FrameBookExportGui, ASecondCompileWhileOneRunsIsRefusedAndTheFirstMakesItsBook) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
  cv::SetMainThread();
  Program().Reset();
  test::TempRoots roots;
  const fs::path articles = roots.Home() / "articles";
  MakeArticles(articles / "aml", 300);
  // The second compile gets a source that exists, so its refusal can't be put down to a missing
  // file.
  test::WriteAll(articles / "archive" / "other.txt", "<new>Other\r\n");

  GtkWidget* main = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(main), "Corvane");
  gtk_window_set_default_size(GTK_WINDOW(main), 760, 480);
  gtk_container_add(GTK_CONTAINER(main), gtk_label_new("Corvane: Export BV3 Book, period All"));
  gtk_widget_show_all(main);
  ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(main); }));

  const std::shared_ptr<IBookCompiler> compiler = MakeDesktopBookCompiler();
  ASSERT_TRUE(compiler->ExportAllArticles(articles, 0));
  // The starting values are the opposite of what the test expects, so a callback that never ran
  // can't pass for a refusal.
  struct Second {
    IBookCompiler* compiler;
    fs::path archive;
    int asked = 0;
    BOOL made = TRUE;
    bool stripShown = false;
  } second{compiler.get(), articles / "archive"};
  // The plus turns the captureless lambda into the plain function pointer GLib takes; its state
  // travels through the data pointer.
  const guint timer = g_timeout_add(
      1,
      +[](gpointer data) -> gboolean {
        auto* s = static_cast<Second*>(data);
        // A tick before the first compile has begun asks for nothing and waits for the next one.
        if (!bookc::CBookCompileJob::IsCompileRunning()) return G_SOURCE_CONTINUE;
        s->made = s->compiler->CompileArchive((s->archive / "other.txt").string(), (s->archive / "other.bv3").string());
        // Read inside the callback, while the first compile is still on the stack below it; after
        // that compile returns, the strip would be gone anyway.
        s->stripShown = VisibleStrip() != nullptr;
        ++s->asked;
        return G_SOURCE_REMOVE;
      },
      &second);
  const fs::path book = roots.Home() / "news.bv3";
  EXPECT_TRUE(compiler->CompileExport(book.string())) << "the first compile was stopped";
  // A callback that has asked removed its own source by its return value, and removing that id
  // again would make GLib complain. Only a timer that never asked is still there to remove.
  if (second.asked == 0) g_source_remove(timer);
  ASSERT_EQ(second.asked, 1);
  EXPECT_FALSE(second.made);
  EXPECT_TRUE(second.stripShown) << "the second's end hid the first's strip";
  EXPECT_FALSE(fs::exists(articles / "archive" / "other.bv3"));
  bookc::test::Bv3Book read;
  std::string error;
  ASSERT_TRUE(bookc::test::ReadBv3(book.string(), read, error)) << error;
  EXPECT_EQ(read.paragraphs, 300u);
  gtk_widget_destroy(main);
  Program().Reset();
}

}  // namespace
}  // namespace cv::shell
