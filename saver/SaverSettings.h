// The screen saver's nine settings and its command line.
#pragma once

#include <cstdint>
#include <string>

namespace cv::saver {

inline constexpr char kSaverSettingsKey[] = "Software\\Veltrane Ltd.\\CVSaver";

struct SaverSettings {
  std::string articlePath;  // "articlepath": the articles folder whose lists, "aml", "logos" are shown
  uint32_t timeout = 5;     // "timeout": seconds per article (5, 10, 30 or 60 offered)
  uint32_t fntSize = 2;     // "fntSize": 0 small, 1 medium, 2 large
  uint32_t expiration = 2;  // "expiration": 0 today, 1 last 2 days, 2 last 3 days, 3 all
  uint32_t random = 0;
  uint32_t mouseExit = 0;
  uint32_t autoscroll = 1;
  uint32_t shownew = 0;
  uint32_t autoscrollspeed = 9;
};

// The default articles folder, the fixed "c:\articles".
std::string DefaultArticlePath();
// Reads the nine values from the settings key (created when missing); a missing value is stored
// with its default. A Windows path of a fixed place ("c:\articles") reads as its place here.
SaverSettings ReadSaverSettings();
// Writes the nine values in the order the settings dialog always has.
void WriteSaverSettings(const SaverSettings& settings);

// The list entries of the settings dialog and the values behind them.
int TimeoutToIndex(uint32_t seconds);  // -1 for a value the list does not offer
uint32_t IndexToTimeout(int index, uint32_t keep);  // keep for no selection

enum class SaverMode { Settings, Show };

struct SaverCommand {
  SaverMode mode = SaverMode::Settings;
  bool owned = false;         // settings asked for by "c": owned by the active window
  unsigned long preview = 0;  // the window to show inside; 0 = full screen
};

// The screen-saver command line: the letter after the first '/' or '-' picks the mode ("c" or
// none: settings; anything else: the show), "p" followed by a window number the preview.
SaverCommand ParseSaverCommandLine(const std::string& commandLine);

}  // namespace cv::saver
