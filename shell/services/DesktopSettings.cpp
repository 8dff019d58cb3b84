// The desktop settings: the settings table read in its order, and the exit save.
#include "shell/services/DesktopSettings.h"

#include <glib.h>

#include <algorithm>

#include "platform/RegistryKey.h"
#include "platform/paths.h"
#include "shell/services/SecretProtector.h"
#include "update/UpdateHost.h"

using cv::store::kSettingsKeyPath;
using cv::update::ReadUpdateSettings;
using cv::update::UpdateSettings;

namespace cv::shell {

// Loads the frame's settings into one struct and writes part of them back at exit.
// ReadDesktopSettings resets the struct first, takes the values shared with the news update from
// ReadUpdateSettings and reads the rest from the settings key. The FTP password is plain in the
// struct and passes through ProtectedOrEmpty on both paths that store it. The read can flag a
// password found unprotected, which SealStoredFtpPassword then replaces with its sealed form.
DWORD ValidTimout(DWORD stored) { return stored >= 1 && stored <= kTimoutLongest ? stored : 30; }

namespace {

// A stored articles folder in the Windows form ("c:\articles") names the same place here.
std::string NativeFolder(const std::string& stored) {
  // A colon in second place marks a drive letter. If the mapping gives nothing, the stored text is
  // used unchanged, as is a path without a drive.
  if (stored.size() >= 2 && stored[1] == ':') {
    const auto mapped = paths::MapWindowsPath(stored);
    if (!mapped.empty()) return mapped.string();
  }
  return stored;
}

// An empty result means either that there was no password or that protecting it failed; the
// failure is told apart only by the warning in the log.
std::string ProtectedOrEmpty(const std::string& plain) {
  if (plain.empty()) return {};
  std::string out, error;
  if (!ProtectSecret(plain, &out, &error)) {
    // Never store the password in the clear: without a key it is not stored at all.
    g_warning("the FTP password is not saved: %s", error.c_str());
    return {};
  }
  return out;
}

}  // namespace

std::filesystem::path ReadArticlesFolderSetting() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  if (!key.IsOpen()) return paths::ArticlesFolder();
  return NativeFolder(key.ReadString("ArticlesFolder", paths::ArticlesFolder().string()));
}

void ReadDesktopSettings(DesktopSettings* s, bool* ftpPassNeedsProtecting) {
  *s = DesktopSettings{};
  // Cleared before the key is checked, so the caller gets a definite false even when the read ends
  // early.
  if (ftpPassNeedsProtecting != nullptr) *ftpPassNeedsProtecting = false;
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  CRegistryKey ce(HKEY_LOCAL_MACHINE, kCeServicesKeyPath);
  // Only the settings key decides whether to go on; the other key may be missing, which is checked
  // where its value is read.
  if (!key.IsOpen()) return;

  // The settings a news update reads, read as it reads them.
  const UpdateSettings update = ReadUpdateSettings();
  s->scriptErrors = update.scriptErrors;
  s->showBalloons = update.showBalloons;
  s->baloonBeep = update.balloonBeep;
  s->jumpToTop = update.jumpToTop;
  s->purgeVal = update.purgeAge;
  s->ftpIsValid = update.ftpIsValid;
  s->ftpIsEnabled = update.ftpIsEnabled;
  s->firstTime = key.ReadDWord("FirstTime", 1);
  s->autoUpdate = key.ReadDWord("AutoUpdate", 1);
  // A stored 45 stays 45 although the preferences do not offer it; 0 and 10081 both become 30,
  // since the longest interval is 10080 minutes.
  s->timout = ValidTimout(key.ReadDWord("Timout", 30));
  s->animateMenus = key.ReadDWord("AnimateMenus", 0);
  s->saveImages = key.ReadDWord("SaveImages", 1);
  s->winStart = key.ReadDWord("WinStart", 1);
  s->miniBarPos = key.ReadDWord("MiniBarPos", 59422);
  s->dayView = key.ReadDWord("DayView", 1);
  s->newsLogos = key.ReadDWord("NewsLogos", 1);
  s->totalSubjectClicks = key.ReadDWord("totalSubjectClicks", 0);
  s->ppc.articleCount = key.ReadDWord("ppcArticleCount", 20);
  s->ppc.syncImages = key.ReadDWord("ppcSyncImages", 1);
  s->ppc.syncRange = key.ReadDWord("ppcSyncRange", 0);
  s->ppc.inMemory = key.ReadDWord("ppcInMemory", 1);
  s->updateppctime = key.ReadDWord("updateppctime", 0);
  s->lupdateppctime = key.ReadDWord("lupdateppctime", 0);
  s->articleListWidth = key.ReadDWord("articleListWidth", 200);
  // The open check comes first so that a closed key is not read. A missing value reads as "none"
  // and therefore also counts as not installed.
  s->connectionManagerInstalled = ce.IsOpen() && ce.ReadString("InstalledDir", "none") != "none";
  s->palm.syncImages = key.ReadDWord("palmSyncImages", 1);
  s->palm.enabled = key.ReadDWord("palmIsEnabled", 1);
  s->palm.articleCount = key.ReadDWord("palmArticleCount", 10);
  s->ftpLastDate = key.ReadDWord("ftpLastDate", 0);
  s->ftpLastUpCount = key.ReadDWord("ftpLastUpCount", 0);
  s->ftpHomePage = key.ReadString("ftpHomePage", "");
  s->ftpHostName = key.ReadString("ftpHostName", "");
  s->ftpRemoteDir = key.ReadString("ftpRemoteDir", "");
  s->ftpUser = key.ReadString("ftpUser", "");
  const std::string stored = key.ReadString("ftpPass", "");
  // The stored form alone decides the path: a protected value is opened into the struct, and a
  // failure to do so is logged without stopping the rest of the read.
  if (IsProtectedSecret(stored)) {
    std::string error;
    if (!UnprotectSecret(stored, &s->ftpPass, &error)) g_warning("the FTP password cannot be read: %s", error.c_str());
  } else {
    // A password from before protection: used as it is, and stored protected from now on.
    s->ftpPass = stored;
    // An empty value is not flagged, because there is nothing to protect. The pointer is optional
    // and may be null.
    if (!stored.empty() && ftpPassNeedsProtecting != nullptr) *ftpPassNeedsProtecting = true;
  }
  s->ftpCVFolder = key.ReadString("ftpCVFolder", "cv");
  s->ftpArticleCount = key.ReadDWord("ftpArticleCount", 20);
  s->ftpLastID = key.ReadDWord("ftpLastID", 0);
  s->showScriptCategories = key.ReadDWord("ShowScriptCategories", 1);
}

// Writes only the values listed here; other settings, such as the update interval, keep what the
// key already holds. Without an open key nothing is written.
void WriteExitSettings(const DesktopSettings& s, bool missingArticle) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  if (!key.IsOpen()) return;
  key.WriteDWord("totalSubjectClicks", s.totalSubjectClicks);
  key.WriteDWord("updateppctime", s.updateppctime);
  key.WriteDWord("lupdateppctime", s.lupdateppctime);
  key.WriteDWord("compactMode", missingArticle ? 1 : 0);
  key.WriteString("ftpHomePage", s.ftpHomePage);
  key.WriteString("ftpHostName", s.ftpHostName);
  key.WriteString("ftpRemoteDir", s.ftpRemoteDir);
  key.WriteString("ftpUser", s.ftpUser);
  // When protecting fails, an empty string goes into the key, so the plain text does not reach it.
  key.WriteString("ftpPass", ProtectedOrEmpty(s.ftpPass));
  key.WriteDWord("ftpArticleCount", s.ftpArticleCount);
  key.WriteDWord("ftpIsValid", s.ftpIsValid);
  key.WriteString("ftpCVFolder", s.ftpCVFolder);
  key.WriteDWord("ftpIsEnabled", s.ftpIsEnabled);
  // ftpLastID, ftpLastDate and ftpLastUpCount are stored by the news update as they change; the
  // frame's copies may be older, so they are not written back here.
  key.WriteDWord("articleListWidth", s.articleListWidth);
  key.WriteDWord("fstime", 0);
}

bool SealStoredFtpPassword(const std::string& plain) {
  const std::string sealed = ProtectedOrEmpty(plain);
  // Returning before the write leaves the stored value untouched. An empty password ends here too
  // and gives false, without a warning.
  if (sealed.empty()) return false;
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("ftpPass", sealed);
  return true;
}

}  // namespace cv::shell
