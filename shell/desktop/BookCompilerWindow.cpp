// The status strip of the book exports: shown along the main window while the export and compile run.
#include "shell/desktop/BookCompilerWindow.h"

#include <gtk/gtk.h>

#include "platform/msgloop.h"
#include "shell/desktop/BookCompilerService.h"
#include "uictl/ProgressBarGtk.h"

namespace cv::shell {

namespace {

constexpr int kStripHeight = 26;

// The visible top-level window of the program (the main window), or null.
GtkWindow* MainWindow(GtkWindow* except) {
  GtkWindow* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l != nullptr && found == nullptr; l = l->next) {
    GtkWindow* w = GTK_WINDOW(l->data);
    if (w != except && gtk_widget_get_visible(GTK_WIDGET(w)) &&
        gtk_window_get_window_type(w) == GTK_WINDOW_TOPLEVEL) {
      found = w;
    }
  }
  g_list_free(all);
  return found;
}

class StatusStripCompiler final : public IBookCompiler {
 public:
  StatusStripCompiler() {
    strip_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_decorated(strip_, FALSE);
    gtk_window_set_skip_taskbar_hint(strip_, TRUE);
    gtk_window_set_type_hint(strip_, GDK_WINDOW_TYPE_HINT_UTILITY);
    gtk_window_set_title(strip_, "Corvane - compiling");
    gtk_container_add(GTK_CONTAINER(strip_), pane_.Widget());
    progress_ = std::make_shared<uictl::CProgressBar>();
    BookCompilerSetup setup;
    setup.progress = progress_;
    inner_ = MakeBookCompiler(setup);
  }
  ~StatusStripCompiler() override {
    progress_->Detach();
    gtk_container_remove(GTK_CONTAINER(strip_), pane_.Widget());
    gtk_widget_destroy(GTK_WIDGET(strip_));
  }

  // The main loop runs inside each of these: one asked for while another runs is refused at once,
  // so that its end neither hides the strip nor clears the compiler's running flag, which is one
  // for the process and would stop the first.
  BOOL ExportAllArticles(const std::filesystem::path& articlesFolder, int period) override {
    if (running_) return FALSE;
    running_ = true;
    Show();
    const BOOL ok = inner_->ExportAllArticles(articlesFolder, period);
    if (!ok) Hide();
    running_ = false;
    return ok;
  }
  BOOL CompileExport(const std::string& bookPath) override {
    if (running_) return FALSE;
    running_ = true;
    Show();
    const BOOL ok = inner_->CompileExport(bookPath);
    Hide();
    running_ = false;
    return ok;
  }
  BOOL CompileArchive(const std::string& sourceFile, const std::string& bookPath) override {
    if (running_) return FALSE;
    running_ = true;
    Show();
    const BOOL ok = inner_->CompileArchive(sourceFile, bookPath);
    Hide();
    running_ = false;
    return ok;
  }
  void StopCompile() override { inner_->StopCompile(); }

 private:
  void Show() {
    if (shown_) return;
    GtkWindow* main = MainWindow(strip_);
    int x = 0, y = 0, width = 640, height = 480;
    if (main != nullptr) {
      gtk_window_get_position(main, &x, &y);
      gtk_window_get_size(main, &width, &height);
      gtk_window_set_transient_for(strip_, main);
    }
    gtk_window_resize(strip_, width, kStripHeight);
    gtk_window_move(strip_, x, y + height - kStripHeight);
    gtk_widget_show_all(GTK_WIDGET(strip_));
    cv::PumpWaitingMessages();
    progress_->Create(&pane_, 0, 50);
    shown_ = true;
  }
  void Hide() {
    if (!shown_) return;
    progress_->Detach();
    gtk_widget_hide(GTK_WIDGET(strip_));
    shown_ = false;
  }

  GtkWindow* strip_ = nullptr;
  uictl::CStatusProgressPane pane_{kStripHeight};
  std::shared_ptr<uictl::CProgressBar> progress_;
  std::shared_ptr<IBookCompiler> inner_;
  bool shown_ = false;
  bool running_ = false;
};

}  // namespace

std::shared_ptr<IBookCompiler> MakeDesktopBookCompiler() { return std::make_shared<StatusStripCompiler>(); }

}  // namespace cv::shell
