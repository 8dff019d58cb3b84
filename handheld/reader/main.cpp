// Corvane: the handheld reader, on the handheld folder that cvdevice serves.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "handheld/reader/ReaderApp.h"
#include "platform/ascii.h"

namespace {

// Starts the reader: it reads the arguments, settles on the handheld folder, opens the display and
// hands over to the application object until the main loop ends. The folder comes from --root or,
// failing that, from where the program itself lies. The exit code is 2 for bad arguments or no
// folder to use, and 1 for a failure after that.
void Usage(FILE* out) {
  std::fprintf(out,
               "usage: Corvane [--root DIR]\n"
               "Reads the articles synchronised to the handheld folder DIR (default: the handheld folder\n"
               "the program was installed into, the parent of its \"Windows\" folder).\n");
}

// The program lies in <handheld>/Windows once the desktop installed it.
std::filesystem::path InstalledRoot() {
  // With an error code the call does not throw; a link that cannot be read gives an empty path,
  // which main reports as not installed.
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  const std::filesystem::path folder = self.parent_path();
  const std::string name = cv::AsciiLowerCopy(folder.filename().string());
  // The case of the folder name does not matter: a program at /data/WINDOWS/Corvane gives /data.
  // Under any other folder name the answer is empty.
  return name == "windows" ? folder.parent_path() : std::filesystem::path();
}

}  // namespace

int main(int argc, char** argv) {
  try {
    std::filesystem::path root;
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      if (arg == "--help" || arg == "-h") {
        Usage(stdout);
        return 0;
      }
      // A --root without a value after it fails this test and is reported as an unknown argument.
      if (arg == "--root" && i + 1 < argc) {
        root = argv[++i];
      } else {
        std::fprintf(stderr, "Corvane: unknown argument \"%s\"\n", arg.c_str());
        Usage(stderr);
        return 2;
      }
    }
    if (root.empty()) root = InstalledRoot();
    if (root.empty()) {
      std::fprintf(stderr, "Corvane: not installed on a handheld folder; name one with --root DIR\n");
      return 2;
    }
    std::error_code ec;
    if (!std::filesystem::is_directory(root, ec)) {
      std::fprintf(stderr, "Corvane: the handheld folder %s does not exist\n", root.c_str());
      return 1;
    }
    // Comes after the arguments, so --help works without a display; for the same reason GTK's own
    // options are refused above as unknown.
    if (!gtk_init_check(&argc, &argv)) {
      std::fprintf(stderr, "Corvane: cannot open the display\n");
      return 1;
    }
    auto& app = cv::reader::TheApp();
    if (!app.InitInstance(std::filesystem::canonical(root, ec))) {
      std::fprintf(stderr, "Corvane: the main window could not be created\n");
      return 1;
    }
    // Asked to close while starting (a start-up message was up): the main loop is not entered.
    if (!app.Closing()) gtk_main();
    // Also runs when the main loop was skipped, since InitInstance has succeeded by then.
    app.ExitInstance();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Corvane: %s\n", e.what());
    return 1;
  }
}
