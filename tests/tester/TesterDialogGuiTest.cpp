// The tester's dialog under Xvfb: the script list, a run against the loopback site, Clear, and a screenshot.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tester/HarvoScriptTesterDlg.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Screenshot.h"
#include "tests/tester/TesterFixture.h"

namespace cv::tester {
namespace {

namespace fs = std::filesystem;
using Rows = std::vector<std::string>;

// Drives the tester's dialog on a real display by calling its handlers directly. Each test creates
// TempRoots before the dialog, and those that run a script put it in the test folder below that
// home. OnTestScript and OnAbout return only when the run or the box has ended, but events are
// dispatched meanwhile. So a test that must act in between sets a timer first, passes it a local
// struct or flag, and checks the results after the call returns.
class TesterDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)"; }
};

TEST_F(TesterDialog, RunsTheChosenScriptAndShowsItsMessagesAndArticles) {
  test::TempRoots roots;
  const fs::path folder = roots.Home() / "articles/scripts/test";
  test::TesterSite site(folder);
  // The capital ending must be listed too, while readme.txt must not.
  test::WriteAll(folder / "Other_HARVO.TXT", "BEGIN_DEF\nEND\n");
  test::WriteAll(folder / "readme.txt", "not a script");

  CHarvoScriptTesterDlg dialog;
  std::vector<std::string> boxes;
  // Takes the place of the real message box, so the texts can be checked and nobody has to press a
  // button.
  dialog.SetMessageBox([&](const std::string& text) { boxes.push_back(text); });
  gtk_widget_show_all(dialog.Window());
  ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(dialog.Window()); }));
  EXPECT_EQ(dialog.ScriptRows(), (Rows{"LoopNews_harvo.txt", "Other_HARVO.TXT"}));

  // Index -1 leaves no row selected, so the test button has nothing to run.
  dialog.SelectScript(-1);
  dialog.OnTestScript();  // nothing chosen
  EXPECT_EQ(boxes, Rows{"No items were selected!"});
  EXPECT_TRUE(dialog.OutputRows().empty());

  dialog.SelectScript(0);
  bool sawRunning = false;
  // The dialog keeps dispatching events during the run: a timer fires while it lasts.
  g_timeout_add(0, +[](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    // The timer fires once and is then gone, so it cannot write to the local flag after the test
    // has ended.
    return G_SOURCE_REMOVE;
  }, &sawRunning);
  dialog.OnTestScript();
  // Nothing between setting the timer and this check runs the main loop except OnTestScript, so
  // the flag can only have been set during the run.
  EXPECT_TRUE(sawRunning);
  // The first text is still there from the attempt without a selection; the run added just one
  // box.
  EXPECT_EQ(boxes, (Rows{"No items were selected!", "Done !"}));
  const Rows rows = dialog.OutputRows();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows.front(), "Processing script - " + (folder / "LoopNews_harvo.txt").string() + " ...");
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Storm hits coast"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Harbour reopens"), rows.end());
  EXPECT_EQ(rows.back(), "Done !");
  // The screenshot reads the window from the X server, so the new rows must have been painted
  // first.
  ASSERT_TRUE(test::WaitDrawn(dialog.Window()));
  EXPECT_FALSE(test::SaveScreenshot(dialog.Window(), "tester").empty());

  dialog.OnClear();
  EXPECT_TRUE(dialog.OutputRows().empty());
}

TEST_F(TesterDialog, ClosingDuringARunWaitsForItsEnd) {
  test::TempRoots roots;
  const fs::path folder = roots.Home() / "articles/scripts/test";
  test::TesterSite site(folder);
  CHarvoScriptTesterDlg dialog;
  dialog.SetMessageBox([](const std::string&) {});
  bool closed = false;
  dialog.SetOnClosed([&] { closed = true; });
  gtk_widget_show_all(dialog.Window());
  dialog.SelectScript(0);
  // A lambda passed as a C callback cannot capture anything, so what it needs travels through this
  // struct's address. closed is a pointer because the dialog's callback sets the flag outside the
  // struct.
  struct Probe {
    CHarvoScriptTesterDlg* dialog;
    bool closedDuringRun = false;
    bool* closed;
  } probe{&dialog, false, &closed};
  g_timeout_add(0, +[](gpointer data) {
    auto* p = static_cast<Probe*>(data);
    gtk_window_close(GTK_WINDOW(p->dialog->Window()));  // the user closes the window mid-run
    p->closedDuringRun = *p->closed;
    return G_SOURCE_REMOVE;
  }, &probe);
  dialog.OnTestScript();
  EXPECT_FALSE(probe.closedDuringRun);
  // The main loop does not run between the end of OnTestScript and this check, so the close asked
  // for during the run has been carried out by the time the call returns.
  EXPECT_TRUE(closed);
  // Closing the window leaves the dialog object usable: its rows can still be read.
  EXPECT_EQ(dialog.OutputRows().back(), "Done !");
}

TEST_F(TesterDialog, DuringARunClearEmptiesTheListAndASecondTestStartsNothing) {
  test::TempRoots roots;
  const fs::path folder = roots.Home() / "articles/scripts/test";
  test::TesterSite site(folder);
  CHarvoScriptTesterDlg dialog;
  std::vector<std::string> boxes;
  dialog.SetMessageBox([&](const std::string& text) { boxes.push_back(text); });
  gtk_widget_show_all(dialog.Window());
  dialog.SelectScript(0);
  struct Probe {
    CHarvoScriptTesterDlg* dialog;
    Rows rowsBeforeClear;
    bool running = false;
  } probe{&dialog, {}, false};
  // Runs at the first row the engine reports, while the run is in progress.
  g_timeout_add(0, +[](gpointer data) {
    auto* p = static_cast<Probe*>(data);
    // The state and the rows are recorded before OnClear, which would empty the list.
    p->running = p->dialog->Running();
    p->rowsBeforeClear = p->dialog->OutputRows();
    p->dialog->OnClear();
    p->dialog->OnTestScript();  // a second click: no run inside the run
    return G_SOURCE_REMOVE;
  }, &probe);
  dialog.OnTestScript();
  ASSERT_TRUE(probe.running);
  ASSERT_FALSE(probe.rowsBeforeClear.empty());
  EXPECT_EQ(probe.rowsBeforeClear.front(), "Processing script - " + (folder / "LoopNews_harvo.txt").string() + " ...");
  // The rows after the clear are the rest of the one run, ending with its "Done !".
  const Rows rows = dialog.OutputRows();
  ASSERT_FALSE(rows.empty());
  // The clear took away only the "Processing script" row, since the timer fired before the first
  // page was reported.
  EXPECT_EQ(rows.front(), "Processing page - " + site.Url("/news/index.html") + "...");
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "Done !"), 1);
  EXPECT_EQ(rows.back(), "Done !");
  // One box and, below, one request for the index page show that the second click neither started
  // a run nor put up a message.
  EXPECT_EQ(boxes, Rows{"Done !"});
  EXPECT_EQ(site.Server().CountRequests("/news/index.html"), 1);
}

TEST_F(TesterDialog, AboutBoxNamesTheProgramAndItsVersion) {
  test::TempRoots roots;
  CHarvoScriptTesterDlg dialog;
  gtk_widget_show_all(dialog.Window());
  ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(dialog.Window()); }));
  struct Seen {
    std::string title;
    std::vector<std::string> labels;
    bool shot = false;
  } seen;
  // The About box is modal: look at it from inside its own loop, then press its OK.
  g_timeout_add(200, +[](gpointer data) -> gboolean {
    auto* s = static_cast<Seen*>(data);
    // The caller owns the list but not the windows in it, so only the list is freed afterwards.
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
      GtkWindow* window = GTK_WINDOW(w->data);
      // Passes over windows that are not GTK dialogs, and dialogs not yet on screen.
      if (!GTK_IS_DIALOG(window) || !gtk_widget_get_mapped(GTK_WIDGET(window))) continue;
      // A window without a title gives null, which a std::string must not be built from.
      s->title = gtk_window_get_title(window) ? gtk_window_get_title(window) : "";
      // Walks the widget tree with a stack of its own instead of recursion. Labels inside buttons
      // are reached too, which is how "OK" gets into the list.
      std::vector<GtkWidget*> todo{GTK_WIDGET(window)};
      while (!todo.empty()) {
        GtkWidget* widget = todo.back();
        todo.pop_back();
        if (GTK_IS_LABEL(widget)) s->labels.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
        if (GTK_IS_CONTAINER(widget)) {
          GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
          for (GList* c = children; c; c = c->next) todo.push_back(GTK_WIDGET(c->data));
          g_list_free(children);
        }
      }
      // The picture is taken before the response, because the response ends the box's modal loop.
      s->shot = !test::SaveScreenshot(GTK_WIDGET(window), "tester-about").empty();
      gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_OK);
    }
    g_list_free(windows);
    // An empty title means the box was not found yet, so the timer tries again after another 200
    // ms.
    return s->title.empty() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;  // until the box is on screen
  }, &seen);
  // Blocks in the box's own loop until the timer answers it, so seen is filled when the call
  // returns.
  dialog.OnAbout();
  EXPECT_EQ(seen.title, "About HarvoScriptTester");
  EXPECT_NE(std::find(seen.labels.begin(), seen.labels.end(), "HarvoScriptTester Version 1.0"), seen.labels.end());
  EXPECT_NE(std::find(seen.labels.begin(), seen.labels.end(), "OK"), seen.labels.end());
  EXPECT_TRUE(seen.shot);
}

}  // namespace
}  // namespace cv::tester
