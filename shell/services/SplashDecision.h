// When the splash shows and when it closes: the decisions of CSplash, without a window.
#pragma once

#include <string>
#include <vector>

namespace cv::shell {

// Splash flags.
constexpr unsigned kSplashCloseOnInput = 1;   // a key or a click closes it
constexpr unsigned kSplashSkipChecks = 2;     // no command-line or pending-folder check
constexpr unsigned kSplashNoWaitForMain = 4;  // closes when its time is up, main window or not

constexpr int kSplashPictureId = 171;
constexpr unsigned kSplashTimeMs = 3000;
constexpr unsigned kSplashRecheckMs = 100;
constexpr unsigned kSplashNoTimer = 0xFFFFFFFFu;

// CSplash::InitInstance's decision: no splash with the switch "nologo" (as /nologo or -nologo,
// exact case), for a start by another program (the switch "Embedding" or "Automation"), or when
// an articles-folder move is pending (pendingFolder not "None"), unless the flags skip those
// checks.
bool ShouldShowSplash(const std::vector<std::string>& args, const std::string& pendingFolder, unsigned flags);

// What the splash does when its timer fires: close, or look again in kSplashRecheckMs because
// the main window does not exist yet.
enum class SplashTick { Close, WaitForMainWindow };
SplashTick OnSplashTimer(bool mainWindowExists, unsigned flags);

}  // namespace cv::shell
