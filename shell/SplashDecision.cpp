// The splash's show and close decisions.
#include "shell/SplashDecision.h"

#include "shell/CommandLine.h"

namespace cv::shell {

bool ShouldShowSplash(const std::vector<std::string>& args, const std::string& pendingFolder, unsigned flags) {
  if (flags & kSplashSkipChecks) return true;
  CSwitchCommandLineInfo switches;
  ParseCommandLine(args, switches);
  std::string value;
  if (switches.LookupSwitch("nologo", value)) return false;
  // A folder move at this start: the move runs before anything shows.
  if (pendingFolder != "None") return false;
  return true;
}

SplashTick OnSplashTimer(bool mainWindowExists, unsigned flags) {
  if ((flags & kSplashNoWaitForMain) == 0 && !mainWindowExists) return SplashTick::WaitForMainWindow;
  return SplashTick::Close;
}

}  // namespace cv::shell
