// CVNewUI: the desktop program.
#include <gtk/gtk.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "shell/desktop/CVNewUIApp.h"
#include "shell/desktop/StartEnvironment.h"

namespace {

// Runs the program from its arguments to its exit code: help is answered before any setup,
// otherwise InitInstance decides whether the GTK main loop is entered, and a caught exception ends
// in a line on stderr and code 1.
constexpr char kHelp[] =
    "usage: CVNewUI [\\min]\n"
    "The desktop news reader: updates the news from the site scripts, shows the articles, compiles\n"
    "books and syncs them to a handheld. A second start hands its command line to the running one.\n"
    "  \\min     start in the tray\n"
    "  --help   this text\n";

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Help counts only as the sole argument; "\min --help" goes on to InitInstance.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kHelp, stdout);
    return 0;
  }
  try {
    cv::shell::CCVNewUIApp app(cv::shell::PrepareStartEnvironment());
    // False ends the program here with the app's own code, without the main loop or ExitInstance.
    if (!app.InitInstance(args)) return app.ExitCode();
    gtk_main();
    return app.ExitInstance();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "CVNewUI: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "CVNewUI: unexpected error\n");
  }
  return 1;
}
