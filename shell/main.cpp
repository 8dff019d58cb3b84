// CVNewUI: the desktop program.
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "shell/CVNewUIApp.h"

// Runs the GTK main loop between InitInstance and ExitInstance; when InitInstance fails, ExitCode
// is returned without entering it.
int main(int argc, char** argv) {
  cv::shell::CCVNewUIApp app;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (!app.InitInstance(args)) return app.ExitCode();
  gtk_main();
  return app.ExitInstance();
}
