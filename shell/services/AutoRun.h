// Start with the session: an XDG autostart entry per user in place of the Run value.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace cv::shell {

// The autostart folder: $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
std::filesystem::path AutostartFolder();

// Writes <autostart>/<valueName>.desktop that starts commandLine (program path first, one
// element per argument). allUsers is accepted for the callers' sake: the entry is always the
// user's own, nothing is written for other users. FALSE when the file cannot be written or an
// argument cannot be expressed (a line break).
BOOL SetAutoRun(const std::string& valueName, const std::vector<std::string>& commandLine, BOOL allUsers);
// Removes that entry; TRUE when it was there and is gone.
BOOL RemoveAutoRun(const std::string& valueName, BOOL allUsers);

// The Exec value for the arguments, quoted and escaped as desktop entries require.
std::string DesktopExecValue(const std::vector<std::string>& commandLine);

}  // namespace cv::shell
