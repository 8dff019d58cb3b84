// FlashTrustWriter: lets the Flash player trust local content under the path given by the installation.
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

#include "flashtrust/FlashTrust.h"
#include "platform/paths.h"

// Passes the first argument to WriteTrustFile and returns its result as the exit code; failures
// and exceptions print to stderr and give 1.
int main(int argc, char** argv) {
  try {
    // Tested before anything is written, so asking for help leaves the trust file as it was.
    if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
      std::cout << "Usage: FlashTrustWriter PATH\n"
                   "Writes PATH into the Flash player's trust file CVNewUI_FlashTrust.txt in the folder\n"
                   "Macromed/Flash/FlashPlayerTrust of the system folder. Exit code 0 when it was written,\n"
                   "1 otherwise. Arguments after PATH are ignored.\n";
      return 0;
    }
    // Counts arguments only: an empty PATH ("") gets through, and WriteTrustFile then empties the
    // file and returns 1.
    if (argc < 2) {
      std::cerr << "FlashTrustWriter: give the path to trust (see --help)\n";
      return 1;
    }
    std::string error;
    const int code = cv::flashtrust::WriteTrustFile(cv::paths::SystemFolder(), argv[1], &error);
    if (code != 0) std::cerr << "FlashTrustWriter: " << error << '\n';
    return code;
  } catch (const std::exception& e) {
    std::cerr << "FlashTrustWriter: " << e.what() << '\n';
    return 1;
  } catch (...) {
    // Without this handler, an exception of another type would end in std::terminate instead of
    // exit code 1.
    std::cerr << "FlashTrustWriter: unexpected failure\n";
    return 1;
  }
}
