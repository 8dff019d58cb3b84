// The save dialog of the BV3 book as the user meets it: it starts in the folder of the last book,
// else the documents folder, and the question before a file is replaced is about the name that
// will be written, ".bv3" added to a name typed without it.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/desktop/ShellDesktopGtk.h"
#include "tests/support/FramePageGui.h"
#include "tests/support/FrameRoots.h"
#include "tests/support/TestEnv.h"

namespace cv::shell {
namespace {

namespace fs = std::filesystem;

bool HasXdotool() { return std::system("command -v xdotool > /dev/null 2>&1") == 0; }

// The mapped top-level window of that type, or null.
GtkWidget* Mapped(GType type) {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* w = all; w != nullptr; w = w->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
      found = GTK_WIDGET(w->data);
  }
  g_list_free(all);
  return found;
}

// Keys for the window of that title, as the user types them (xdotool gives it the focus first);
// the main loop goes on meanwhile, so the dialogs take the keys.
void KeysTo(GtkWidget* window, const std::vector<std::string>& steps) {
  const std::string title = gtk_window_get_title(GTK_WINDOW(window));
  std::string command = "xdotool search --sync --name '^" + title + "$' windowfocus --sync";
  for (const std::string& step : steps) command += " && xdotool " + step;
  GError* error = nullptr;
  gchar* argv[] = {const_cast<gchar*>("/bin/sh"), const_cast<gchar*>("-c"), const_cast<gchar*>(command.c_str()),
                   nullptr};
  EXPECT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, &error))
      << (error ? error->message : "");
  if (error) g_error_free(error);
}

// What the user met in one use of the dialog, and how they answered.
struct DialogUse {
  DialogUse(std::string typedName, const char* answerKey) : typed(std::move(typedName)), answer(answerKey) {}
  std::string typed;          // typed as the file name, then Return; empty: Escape at once
  const char* answer = "";    // the key that answers the replace question
  std::string startFolder;    // where the dialog started
  std::string question;       // the replace question, primary and secondary text
  bool chosen = false;
  std::string path;
};

// Runs the dialog once, driving it from the main loop it runs while it is open.
void Use(CShellDesktopGtk& desktop, DialogUse* use) {
  enum { kStart, kTyped, kAnswered, kDone } step = kStart;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  std::function<void()> drive = [&] {
    GtkWidget* chooser = Mapped(GTK_TYPE_FILE_CHOOSER_DIALOG);
    GtkWidget* question = Mapped(GTK_TYPE_MESSAGE_DIALOG);
    if (std::chrono::steady_clock::now() > limit) {
      ADD_FAILURE() << "the dialog did not come as expected";
      test::ScreenshotForPeople("book-dialog-stuck");
      if (question) gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_NO);
      if (chooser) gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
      step = kDone;
      return;
    }
    if (step == kStart && chooser) {
      gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
      if (folder == nullptr) return;  // not yet shown
      use->startFolder = folder;
      g_free(folder);
      test::ScreenshotForPeople("book-save-dialog");
      if (use->typed.empty())
        KeysTo(chooser, {"key Escape"});
      else
        KeysTo(chooser, {"key ctrl+a", "type --delay 40 '" + use->typed + "'", "key Return"});
      step = use->typed.empty() ? kDone : kTyped;
    } else if (step == kTyped && question) {
      gchar* primary = nullptr;
      gchar* secondary = nullptr;
      g_object_get(question, "text", &primary, "secondary-text", &secondary, nullptr);
      use->question = std::string(primary ? primary : "") + " " + (secondary ? secondary : "");
      g_free(primary);
      g_free(secondary);
      test::ScreenshotForPeople("book-replace-question");
      KeysTo(question, {std::string("key ") + use->answer});
      step = kAnswered;
    } else if (step == kAnswered && !question && chooser) {
      // Back in the chooser after a No: the user gives up.
      KeysTo(chooser, {"key Escape"});
      step = kDone;
    }
  };
  const guint timer = g_timeout_add(
      100,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_CONTINUE;
      },
      &drive);
  std::string path;
  use->chosen = desktop.ChooseBookFile(&path);
  use->path = path;
  g_source_remove(timer);
}

TEST(BookSaveDialogGui, AsksAboutTheNameItWritesAndStartsInTheLastFolder) {
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
  if (!HasXdotool()) GTEST_SKIP() << "xdotool is not installed";
  test::FrameRoots roots;
  const fs::path documents = roots.Home() / "Documents";
  fs::create_directories(documents / "out");
  const fs::path config = std::getenv("XDG_CONFIG_HOME");
  fs::create_directories(config);
  test::WriteAll(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"" + documents.string() + "\"\n");
  g_reload_user_special_dirs_cache();
  test::WriteAll(documents / "out" / "news.bv3", "the book of last week");
  CShellDesktopGtk desktop([] { return static_cast<GtkWindow*>(nullptr); });

  // "out/news" would write out/news.bv3, which is there: the question names it; No keeps it.
  DialogUse keep{"out/news", "Return"};
  Use(desktop, &keep);
  EXPECT_EQ(keep.startFolder, documents.string()) << "no book yet: the documents folder";
  EXPECT_NE(keep.question.find("news.bv3 already exists"), std::string::npos) << keep.question;
  EXPECT_NE(keep.question.find((documents / "out" / "news.bv3").string()), std::string::npos) << keep.question;
  EXPECT_FALSE(keep.chosen);
  EXPECT_EQ(test::ReadAll(documents / "out" / "news.bv3"), "the book of last week");

  DialogUse replace{"out/news", "alt+y"};
  Use(desktop, &replace);
  EXPECT_NE(replace.question.find("news.bv3 already exists"), std::string::npos) << replace.question;
  EXPECT_TRUE(replace.chosen);
  EXPECT_EQ(replace.path, (documents / "out" / "news.bv3").string());

  // The next book starts where the last one went.
  DialogUse next{"", ""};
  Use(desktop, &next);
  EXPECT_EQ(next.startFolder, (documents / "out").string());
  EXPECT_FALSE(next.chosen);
}

}  // namespace
}  // namespace cv::shell
