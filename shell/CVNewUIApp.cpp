// CCVNewUIApp: start-up and tear-down of CVNewUI.
#include "shell/CVNewUIApp.h"

#include <gtk/gtk.h>

#include "shell/CommandLine.h"

namespace cv::shell {

// Brings the program up step by step and takes it down again. InitInstance claims the single
// instance, opens the display and creates the frame; a step that ends the start sets exitCode_,
// which ExitInstance returns after releasing both objects.
CCVNewUIApp::~CCVNewUIApp() = default;

BOOL CCVNewUIApp::InitInstance(const std::vector<std::string>& args) {
  CSwitchCommandLineInfo switches;
  ParseCommandLine(args, switches);
  std::string value;
  if (switches.LookupSwitch("nologo", value)) g_message("start without the splash (nologo)");

  // The single-instance check comes before anything needs a display: a second start only
  // talks to the first.
  std::string commandLine;
  // Joined with single spaces: "-nologo" and "a" give "-nologo a".
  for (const std::string& a : args) commandLine += (commandLine.empty() ? "" : " ") + a;
  instance_ = std::make_unique<SingleInstance>(kInstanceName);
  switch (instance_->Start(commandLine, [this](const std::string& text) { OnAnotherInstance(text); })) {
    case SingleInstance::Result::First:
      break;
    case SingleInstance::Result::HandedOver:
      exitCode_ = 0;
      return FALSE;
    case SingleInstance::Result::Failed:
      g_warning("cannot tell whether CVNewUI runs already; not starting");
      exitCode_ = 1;
      return FALSE;
  }

  gdk_set_program_class("Corvane");  // the window class of the main window
  // Unlike gtk_init, this check returns on failure, so the exit code can still be set.
  if (!gtk_init_check(nullptr, nullptr)) {
    g_warning("cannot open the display");
    exitCode_ = 1;
    return FALSE;
  }

  // Parsed again with the plain class, whose file name is the first parameter that is no switch;
  // the literal below is one backslash and "min".
  CCommandLineInfo plain;
  ParseCommandLine(args, plain);
  const bool startInTray = plain.m_strFileName == "\\min";

  frame_ = std::make_unique<BasicFrame>();
  if (!frame_->Create(startInTray)) {
    g_warning("cannot create the main window");
    exitCode_ = 1;
    return FALSE;
  }
  return TRUE;
}

int CCVNewUIApp::ExitInstance() {
  frame_.reset();
  instance_.reset();
  return exitCode_;
}

BOOL CCVNewUIApp::OnAnotherInstance(const std::string& commandLine) {
  g_message("another instance: \"%s\"", commandLine.c_str());
  // There is no frame before InitInstance makes it or after ExitInstance; a call then is only
  // logged.
  if (frame_) frame_->BringToFront();
  return TRUE;
}

}  // namespace cv::shell
