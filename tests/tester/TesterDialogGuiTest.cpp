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

class TesterDialog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)"; }
};

TEST_F(TesterDialog, RunsTheChosenScriptAndShowsItsMessagesAndArticles) {
  test::TempRoots roots;
  const fs::path folder = roots.Home() / "articles/scripts/test";
  test::TesterSite site(folder);
  test::WriteAll(folder / "Other_HARVO.TXT", "BEGIN_DEF\nEND\n");
  test::WriteAll(folder / "readme.txt", "not a script");

  CHarvoScriptTesterDlg dialog;
  std::vector<std::string> boxes;
  dialog.SetMessageBox([&](const std::string& text) { boxes.push_back(text); });
  gtk_widget_show_all(dialog.Window());
  ASSERT_TRUE(test::PumpUntil([&] { return gtk_widget_get_mapped(dialog.Window()); }));
  EXPECT_EQ(dialog.ScriptRows(), (Rows{"LoopNews_harvo.txt", "Other_HARVO.TXT"}));

  dialog.SelectScript(-1);
  dialog.OnTestScript();  // nothing chosen
  EXPECT_EQ(boxes, Rows{"No items were selected!"});
  EXPECT_TRUE(dialog.OutputRows().empty());

  dialog.SelectScript(0);
  bool sawRunning = false;
  // The dialog keeps dispatching events during the run: a timer fires while it lasts.
  g_timeout_add(0, +[](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &sawRunning);
  dialog.OnTestScript();
  EXPECT_TRUE(sawRunning);
  EXPECT_EQ(boxes, (Rows{"No items were selected!", "Done !"}));
  const Rows rows = dialog.OutputRows();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows.front(), "Processing script - " + (folder / "LoopNews_harvo.txt").string() + " ...");
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Storm hits coast"), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Harbour reopens"), rows.end());
  EXPECT_EQ(rows.back(), "Done !");
  test::PumpUntil([] { return false; }, 300);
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
  EXPECT_TRUE(closed);
  EXPECT_EQ(dialog.OutputRows().back(), "Done !");
}

}  // namespace
}  // namespace cv::tester
