// The reader's six preferences: five in its profile section "Prefs", OnCard in the handheld registry.
#pragma once

#include <cstdint>

namespace cv::reader {

struct ReaderPreferences {
  uint32_t NewsStackStart = 0;
  uint32_t HideTaskBar = 0;
  uint32_t FullScreenExit = 1;
  uint32_t TapScroll = 1;
  uint32_t PageDragging = 1;
  uint32_t OnCard = 0;
  bool operator==(const ReaderPreferences&) const = default;
};

// The program-wide values, loaded at start and changed only by the options dialog.
ReaderPreferences& ThePreferences();

// Reads the five profile values and OnCard (a missing OnCard is written back with its default
// when the key exists), then loads the key map.
void LoadReaderPreferences();
void SaveReaderPreferences();

// The profile section: HKCU "Software\<maker>\<program>\Prefs", as the class library derives it.
constexpr const char* kProfileSection = "Software\\Veltrane Ltd.\\Corvane\\Prefs";

}  // namespace cv::reader
