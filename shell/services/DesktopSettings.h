// The desktop settings: every value under the program's settings key, with its default, read once and written back.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/wintypes.h"
#include "store/ArticleStore.h"

namespace cv::shell {

// The frame's copies of the settings, each with the default the first read stores. The articles
// folder is not among them: the article store holds it (ReadArticlesFolderSetting).
struct DesktopSettings {
  DWORD firstTime = 1;
  DWORD autoUpdate = 1;
  DWORD timout = 30;  // minutes between automatic updates: 15, 30, 60, 120 or 360
  DWORD scriptErrors = 0;
  DWORD animateMenus = 0;
  DWORD showBalloons = 1;
  DWORD baloonBeep = 0;
  DWORD jumpToTop = 0;
  DWORD saveImages = 1;  // read and created only: each script's own setting decides on its pictures
  DWORD winStart = 1;
  DWORD miniBarPos = 59422;
  DWORD dayView = 1;
  DWORD newsLogos = 1;
  DWORD totalSubjectClicks = 0;
  store::PpcTransferSettings ppc{1, 1, 20, 0};  // ppcSyncImages, ppcInMemory, ppcArticleCount, ppcSyncRange
  DWORD updateppctime = 0;
  DWORD lupdateppctime = 0;
  DWORD purgeVal = 2;
  DWORD articleListWidth = 200;
  store::PalmTransferSettings palm{1, 10, 1, 0};  // palmSyncImages, palmArticleCount, palmIsEnabled
  DWORD ftpLastDate = 0;
  DWORD ftpLastUpCount = 0;
  std::string ftpHomePage, ftpHostName, ftpRemoteDir, ftpUser;
  std::string ftpPass;  // in the clear in memory only; stored protected
  std::string ftpCVFolder = "cv";
  DWORD ftpArticleCount = 20;
  DWORD ftpIsValid = 0;
  DWORD ftpIsEnabled = 0;
  DWORD ftpLastID = 0;
  DWORD showScriptCategories = 1;
  // InstalledDir under the Windows CE Services key is not "none".
  bool connectionManagerInstalled = false;
  // Fixed, not stored.
  std::string articleFontFace = "Times New Roman";
  int articleFontSize = 12;
};

// The update intervals the preferences offer. A stored interval is used as stored, in minutes,
// from 1 to kTimoutLongest (a week); 0, which would update without pause, and anything longer,
// which would overflow the timer's milliseconds long before it made sense, read as 30.
inline constexpr std::array<DWORD, 5> kTimoutChoices = {15, 30, 60, 120, 360};
inline constexpr DWORD kTimoutLongest = 7 * 24 * 60;
DWORD ValidTimout(DWORD stored);

inline constexpr std::string_view kCeServicesKeyPath = "Software\\Microsoft\\Windows CE Services";
inline constexpr char kAutoRunName[] = "CVNewUI";

// The articles folder as stored ("ArticlesFolder", the Windows form mapped to the data root); the
// data root's articles folder when none is stored or the settings key cannot be opened.
std::filesystem::path ReadArticlesFolderSetting();

// Reads every value after the articles folder in the order of the settings table (creating the
// missing ones with their defaults). A stored FTP password that is not in protected form is taken
// as it is and marked, so that the next save stores it protected. A settings key that cannot be
// opened leaves the defaults and stores nothing.
void ReadDesktopSettings(DesktopSettings* settings, bool* ftpPassNeedsProtecting = nullptr);

// A password found stored in the clear, written back sealed; false (and a warning saying why) when
// it cannot be sealed: it then stays as it is until the next save, which never stores it in the clear.
bool SealStoredFtpPassword(const std::string& plain);

// The values the frame writes at exit (the counters, the handheld times, the FTP values with
// the password protected, the list width, compactMode); fstime is cleared.
void WriteExitSettings(const DesktopSettings& settings, bool missingArticle);

}  // namespace cv::shell
