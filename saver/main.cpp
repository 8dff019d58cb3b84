// lumasaver3: the newest articles as a screen saver; /c settings, /s full screen, /p WINDOW-ID preview.
#include <gtk/gtk.h>

#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "saver/SaverFrameWnd.h"
#include "saver/SaverSettings.h"
#include "saver/SaverSettingsDialog.h"
#include "platform/GuardedMain.h"

namespace {

// Starts the program: joins the arguments into one line, has it parsed, and then runs either the
// settings dialog or the show. Help is answered before GTK is opened, so it works without a
// display. The exit code is 1 when the display or the preview window is not available, and 0
// otherwise.
const char kHelp[] =
    "Usage: lumasaver3 [/c | /s | /p WINDOW-ID]\n"
    "Shows the newest articles of the articles folder one after another.\n"
    "  /c, or nothing  the settings dialog\n"
    "  /s              the show, full screen; any key other than the arrows ends it, as does a click\n"
    "  /p WINDOW-ID    the show inside the X window with that (decimal) id\n"
    "  --help          show this text\n"
    "The switch may be written with '/' or '-' and in either case.\n";

int Run(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kHelp;
      return 0;
    }
    // Rejoins what the shell split, so "/p" and "123" reach the parser as "/p 123".
    if (i > 1) line += ' ';
    line += argv[i];
  }
  const cv::saver::SaverCommand command = cv::saver::ParseSaverCommandLine(line);
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "lumasaver3: cannot open the display\n";
    return 1;
  }
  if (command.mode == cv::saver::SaverMode::Settings) {
    cv::saver::CSaverSettingsDialog dialog;
    // Runs its own loop, so gtk_main is not needed; OK and Cancel both exit with 0.
    dialog.DoModal();
    return 0;
  }
  cv::saver::CSaverFrameWnd frame(cv::saver::ReadSaverSettings());
  // Closing the frame is what makes gtk_main below return.
  frame.SetOnClosed([] { gtk_main_quit(); });
  if (!frame.CreateSaverWindow(command.preview)) {
    std::cerr << "lumasaver3: there is no window " << command.preview << " to show the preview in\n";
    return 1;
  }
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return cv::GuardedMain("lumasaver3", 1, [&] { return Run(argc, argv); });
}
