// The splash's show and close decisions.
#include "shell/services/SplashDecision.h"

#include "shell/services/CommandLine.h"

namespace cv::shell {

bool ShouldShowSplash(const std::vector<std::string>& args, const std::string& pendingFolder, unsigned flags) {
  CSwitchCommandLineInfo switches;
  ParseCommandLine(args, switches);
  if ((flags & kSplashSkipChecks) == 0) {
    std::string value;
    if (!switches.m_bShowSplash) return false;
    if (switches.LookupSwitch("nologo", value)) return false;
    // A folder move at this start: the move runs before anything shows.
    if (pendingFolder != "None") return false;
  }
  // Started by another program rather than by the user: nobody is there to see it.
  return !switches.m_bRunEmbedded && !switches.m_bRunAutomated;
}

SplashTick OnSplashTimer(bool mainWindowExists, unsigned flags) {
  if ((flags & kSplashNoWaitForMain) == 0 && !mainWindowExists) return SplashTick::WaitForMainWindow;
  return SplashTick::Close;
}

}  // namespace cv::shell
