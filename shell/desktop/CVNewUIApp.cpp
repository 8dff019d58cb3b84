// CCVNewUIApp: start-up and tear-down of CVNewUI.
#include "shell/desktop/CVNewUIApp.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>

#include "platform/msgloop.h"
#include "shell/services/CommandLine.h"
#include "shell/desktop/DesktopServices.h"
#include "shell/desktop/ProgramStyle.h"
#include "shell/desktop/ShellDesktopGtk.h"
#include "shell/desktop/TrayService.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageResources.h"
#include "shell/services/ProgramState.h"
#include "store/ArticleStore.h"

using cv::store::kSettingsKeyPath;
using cv::update::kAnswerNo;
using cv::update::kAnswerYes;

namespace cv::shell {

namespace {
constexpr guint kPageLoadLimitSeconds = 60;

int AskWithDialog(GtkWindow* parent, const std::string& text, const std::string& caption) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO,
                                             "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  const int response = gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  return response == GTK_RESPONSE_YES ? kAnswerYes : kAnswerNo;
}

void TellWithDialog(GtkWindow* parent, const std::string& text) {
  GtkWidget* dialog =
      gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, GTK_MESSAGE_INFO, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Corvane");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}
}  // namespace

CCVNewUIApp::~CCVNewUIApp() { ExitInstance(); }

BOOL CCVNewUIApp::InitInstance(const std::vector<std::string>& args) {
  // The program's name for GLib (the page host keeps the web engine's folders under it as well).
  g_set_prgname("corvane");
  gdk_set_program_class("Corvane");  // the window class of the main window
  if (!gtk_init_check(nullptr, nullptr)) {
    g_warning("cannot open the display");
    exitCode_ = 1;
    return FALSE;
  }

  // The splash starts first, as its own thread would; its window comes once this thread gets to it.
  // A second start shows it before it hands over and ends. The first start shows it once the web
  // process is on its way: drawing it (the toolkit's theme, the fonts) would otherwise hold the
  // web process back.
  const std::string pending =
      CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadString("ArticlesFolderPending", "None");
  splash_ = std::make_unique<CSplash>(kSplashPictureId, kSplashTimeMs, kSplashCloseOnInput);
  bool splashDecided = false;
  const auto showSplash = [&] {
    if (!splashDecided) splash_->InitInstance(args, pending);
    splashDecided = true;
  };

  CCommandLineInfo plain;
  ParseCommandLine(args, plain);
  // Only a plain start (with or without a file parameter such as "\min") hands over to a running
  // instance; a start that asks for printing, registration or the like runs as one of its own.
  const bool handOver =
      plain.m_nShellCommand == CCommandLineInfo::FileNew || plain.m_nShellCommand == CCommandLineInfo::FileOpen;
  std::string commandLine;
  for (const std::string& a : args) commandLine += (commandLine.empty() ? "" : " ") + a;
  instance_ = std::make_unique<SingleInstance>(kInstanceName);
  const auto onAnother = [this](const std::string& text) { OnAnotherInstance(text); };
  SingleInstance::Result started = instance_->Start(commandLine, onAnother, false);
  if (started == SingleInstance::Result::AnotherRuns && handOver) {
    showSplash();
    // Asked again: the other instance may have ended meanwhile, and this one is the first now.
    started = instance_->Start(commandLine, onAnother, true);
  }
  switch (started) {
    case SingleInstance::Result::First:
      break;
    case SingleInstance::Result::AnotherRuns:
      g_message("another instance runs; this start runs on its own");
      instance_.reset();
      break;
    case SingleInstance::Result::HandedOver:
      g_message("handed over to the running instance");
      exitCode_ = 0;
      return FALSE;
    case SingleInstance::Result::Failed:
      g_warning("cannot tell whether CVNewUI runs already; not starting");
      exitCode_ = 1;
      return FALSE;
  }

  startInTray_ = plain.m_strFileName == "\\min";

  host_ = std::make_unique<pagehost::WebKitPageHost>([this](const std::string& url) {
    // Before the frame exists and after it is gone, no articles are served.
    return LoadPageResource(url, frame_ ? frame_->ArticlesFolder() : std::filesystem::path());
  });
  ForgetEngineSetting(environment_);
  // The web process takes longest to start: it starts with the main page now, while the window and
  // the frame are built; the frame's navigation to the page takes this load over.
  host_->LoadEarly(kMainPageUrl);
  // The web process's first messages leave from the main loop: they go now, not after the splash
  // and the frame have kept this thread busy.
  cv::PumpWaitingMessages();
  showSplash();
  // The dialogs' and drawn menus' look is first needed once the window is up: reading it from the
  // page's style sheet (and the theme it brings in) waits until the web process is on its way.
  ApplyProgramStyle();
  window_ = std::make_unique<GtkFrameWindow>(host_->Widget());
  const auto mainWindow = [this]() -> GtkWindow* { return window_ ? window_->Window() : nullptr; };
  frame_ = std::make_unique<CMainFrame>(host_.get(), window_.get(),
                                        MakeDesktopServices(mainWindow, [this] { return frame_.get(); }));
  ConnectDesktopServices(*frame_, mainWindow);
  window_->SetFrame(frame_.get());
  window_->WatchMouse(GTK_WIDGET(host_->View()));
  frame_->SetStartInTray(startInTray_);
  GtkWindow* main = window_->Window();
  frame_->SetQuestionAsker([main](const std::string& text, const std::string& caption) {
    return AskWithDialog(main, text, caption);
  });
  frame_->SetNoticeShower([main](const std::string& text) { TellWithDialog(main, text); });
  g_signal_connect(host_->View(), "load-failed", G_CALLBACK(&CCVNewUIApp::OnLoadFailed), this);
  if (frame_->OnCreate() != 0) {
    g_warning("cannot create the main window");
    exitCode_ = 1;
    return FALSE;
  }
  g_timeout_add_seconds(kPageLoadLimitSeconds, &CCVNewUIApp::OnPageLoadTimeout, this);
  splash_->SetMainWindow(
      [this] { return window_ && (window_->IsVisible() || frame_->IsInTray() || startInTray_); },
      [this] {
        if (window_->IsVisible()) gtk_window_present(window_->Window());
      });
  g_unix_signal_add(SIGTERM, &CCVNewUIApp::OnTerminateSignal, this);
  return TRUE;
}

int CCVNewUIApp::ExitInstance() {
  splash_.reset();
  frame_.reset();
  window_.reset();
  host_.reset();
  instance_.reset();
  return exitCode_;
}

BOOL CCVNewUIApp::OnAnotherInstance(const std::string& commandLine) {
  g_message("another instance: \"%s\"", commandLine.c_str());
  if (frame_) {
    if (frame_->IsInTray()) frame_->RestoreFromTray();
    window_->Present();
  }
  return TRUE;
}

void CCVNewUIApp::OnTerminate() {
  if (!frame_ || frame_->IsClosingDown()) return;
  g_message("terminate: saving and closing");
  frame_->SaveAndClose(FALSE);
  // The start-up purge and a folder move queue the close and carry it out when they end; an
  // export holds it back: try again shortly.
  if (!frame_->IsClosingDown() && !frame_->IsCloseQueued()) g_timeout_add(200, &CCVNewUIApp::OnRetryTerminate, this);
}

gboolean CCVNewUIApp::OnTerminateSignal(gpointer self) {
  static_cast<CCVNewUIApp*>(self)->OnTerminate();
  return G_SOURCE_CONTINUE;
}

gboolean CCVNewUIApp::OnRetryTerminate(gpointer self) {
  static_cast<CCVNewUIApp*>(self)->OnTerminate();
  return G_SOURCE_REMOVE;
}

gboolean CCVNewUIApp::OnPageLoadTimeout(gpointer data) {
  auto* self = static_cast<CCVNewUIApp*>(data);
  if (self->frame_) self->frame_->OnPageLoadFailed();
  return G_SOURCE_REMOVE;
}

gboolean CCVNewUIApp::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer data) {
  auto* self = static_cast<CCVNewUIApp*>(data);
  g_warning("the page %s did not load: %s", uri != nullptr ? uri : "", error != nullptr ? error->message : "");
  if (self->frame_ && uri != nullptr && std::string(uri).find("GUIMaster") != std::string::npos)
    self->frame_->OnPageLoadFailed();
  return FALSE;
}

}  // namespace cv::shell
