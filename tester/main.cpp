// HarvoScriptTester: the script writers' test dialog, or with --run one test run on standard output.
#include <gtk/gtk.h>

#include <cstring>
#include <exception>
#include <iostream>

#include "platform/paths.h"
#include "tester/HarvoScriptTesterDlg.h"
#include "tester/HarvoTester.h"
#include "platform/GuardedMain.h"

namespace {

// Chooses from the arguments between the help text, a run on the console and the GTK dialog. A
// console run sends its rows through PrintingOutput to standard output, while complaints go to
// standard error. The dialog path stays in gtk_main until the window reports that it has closed.
// The exit code is 0 for success, 1 for a failed run or display and 2 for wrong arguments.
const char kHelp[] =
    "Usage: HarvoScriptTester [--run SCRIPT]\n"
    "Lists the site scripts (*harvo.txt) of the test folder and runs the chosen one in the engine's\n"
    "test state, showing its messages and the titles of the articles it writes.\n"
    "  --run SCRIPT  run the named script of the test folder without a window and print every row\n"
    "  --help        show this text\n"
    "The test folder is <articles folder>/scripts/test; the run leaves ARTICLE_TEST_OUTPUT.txt and\n"
    "DEBUG_TEST_OUTPUT.txt there.\n";

struct PrintingOutput : cv::tester::ITesterOutput {
  void AppendRow(const std::string& text) override { std::cout << text << '\n' << std::flush; }
};

int Run(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::cout << kHelp;
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--run") == 0) {
    if (argc != 3) {
      std::cerr << "HarvoScriptTester: --run needs the name of one script of the test folder\n";
      return 2;
    }
    // The name is joined to the folder path as it stands, so it is checked before the engine
    // starts.
    if (!cv::paths::IsSafeFileName(argv[2])) {
      std::cerr << "HarvoScriptTester: \"" << argv[2] << "\" is not a file name of the test folder\n";
      return 2;
    }
    PrintingOutput output;
    // Every non-zero engine result becomes 1, which keeps 2 for wrong arguments.
    return cv::tester::RunTestScript(cv::tester::TestFolder(), argv[2], &output) == 0 ? 0 : 1;
  }
  if (argc >= 2) {
    std::cerr << "HarvoScriptTester: unknown argument \"" << argv[1] << "\" (see --help)\n";
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::cerr << "HarvoScriptTester: cannot open the display\n";
    return 1;
  }
  cv::tester::CHarvoScriptTesterDlg dialog;
  // Without this, gtk_main would go on after the window has closed.
  dialog.SetOnClosed([] { gtk_main_quit(); });
  gtk_widget_show_all(dialog.Window());
  gtk_main();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  return cv::GuardedMain("HarvoScriptTester", 1, [&] { return Run(argc, argv); });
}
