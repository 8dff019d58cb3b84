// The UI controls under Xvfb: the folder chooser returning a typed folder; screenshots.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestEnv.h"
#include "tests/tester/Screenshot.h"
#include "uictl/XFolderDialog.h"

namespace cv::uictl {
namespace {

namespace fs = std::filesystem;

class UiControlsGui : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)"; }
};

// Plays the user inside the chooser's modal loop: each step runs once the dialog is up.
struct Script {
  CXFolderDialog* dialog;
  std::vector<std::function<void()>> steps;
  size_t next = 0;
};

void Play(Script* script) {
  g_timeout_add(300, +[](gpointer data) -> gboolean {
    auto* s = static_cast<Script*>(data);
    if (!gtk_widget_get_mapped(s->dialog->Dialog())) return G_SOURCE_CONTINUE;
    if (s->next < s->steps.size()) s->steps[s->next++]();
    return s->next < s->steps.size() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }, script);
}

TEST_F(UiControlsGui, FolderChooserReturnsTheTypedFolderAfterRefusingAMissingOne) {
  test::TempRoots roots;
  const fs::path start = roots.Dir() / "start", typed = roots.Dir() / "typed here";
  fs::create_directories(start);
  fs::create_directories(typed);
  CXFolderDialog dialog(start.string(), 0, nullptr);
  dialog.SetTitle("Select Article Folder");
  std::vector<std::string> boxes;
  dialog.SetMessageBox([&](const std::string& text) { boxes.push_back(text); });
  const std::string missing = (roots.Dir() / "missing").string();
  Script script{&dialog, {}};
  script.steps = {
      [&] {
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog.Dialog())), "Select Article Folder");
        gtk_entry_set_text(dialog.FolderEntry(), missing.c_str());
        gtk_dialog_response(GTK_DIALOG(dialog.Dialog()), GTK_RESPONSE_OK);
      },
      [&] {
        gtk_entry_set_text(dialog.FolderEntry(), typed.c_str());
        test::SaveScreenshot(dialog.Dialog(), "folder-chooser");
        gtk_dialog_response(GTK_DIALOG(dialog.Dialog()), GTK_RESPONSE_OK);
      },
  };
  Play(&script);
  EXPECT_EQ(dialog.DoModal(), IDOK);
  EXPECT_EQ(boxes, std::vector<std::string>{"The folder '" + missing + "' isn't accessible."});
  EXPECT_EQ(dialog.GetPath(), typed.string());

  // The next chooser offers it first.
  CXFolderDialog again(start.string(), 0, nullptr);
  Script cancel{&again, {}};
  std::string offered;
  cancel.steps = {[&] {
    offered = gtk_entry_get_text(again.FolderEntry());
    gtk_dialog_response(GTK_DIALOG(again.Dialog()), GTK_RESPONSE_CANCEL);
  }};
  Play(&cancel);
  EXPECT_EQ(again.DoModal(), IDCANCEL);
  EXPECT_EQ(offered, typed.string());
}

}  // namespace
}  // namespace cv::uictl
