// Reading and writing the FTP publishing settings.
#include "publish/FtpSettings.h"

#include "platform/RegistryKey.h"
#include "platform/protect.h"
#include "store/ArticleStore.h"

using cv::store::kSettingsKeyPath;

namespace cv::publish {

// Compares exactly the six values that Publish hands to the uploader's Configure. Counters, flags
// and the article count do not make a different connection.
bool FtpSettings::SameConnection(const FtpSettings& o) const {
  return homeUrl == o.homeUrl && hostName == o.hostName && remoteRoot == o.remoteRoot && userName == o.userName &&
         password == o.password && newsFolder == o.newsFolder;
}

// Gives the position in the list of offered counts, or -1 for a count not in it. It must stay in
// step with ArticleCountOfIndex: 50 gives 2 here, and 2 gives 50 there.
int ArticleCountIndex(DWORD count) {
  switch (count) {
    case 10: return 0;
    case 20: return 1;
    case 50: return 2;
    case 10000: return 3;
    default: return -1;
  }
}

// An index outside 0 to 3, including the -1 from above, gives 0, which is not an offered count.
DWORD ArticleCountOfIndex(int index) {
  static const DWORD kCounts[] = {10, 20, 50, 10000};
  return index >= 0 && index < 4 ? kCounts[index] : 0;
}

// With nothing stored, both flags are 0 and Publish stops as not set up.
FtpSettings LoadFtpSettings() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  FtpSettings s;
  s.lastDate = key.ReadDWord("ftpLastDate", 0);
  s.lastUpCount = key.ReadDWord("ftpLastUpCount", 0);
  s.homeUrl = key.ReadString("ftpHomePage", "");
  s.hostName = key.ReadString("ftpHostName", "");
  s.remoteRoot = key.ReadString("ftpRemoteDir", "");
  s.userName = key.ReadString("ftpUser", "");
  const std::string stored = key.ReadString("ftpPass", "");
  // A stored password that cannot be unsealed is treated as empty; the other settings still load.
  if (!cv::protect::UnprotectText(stored, &s.password)) s.password.clear();
  s.newsFolder = key.ReadString("ftpCVFolder", "cv");
  s.articleCount = key.ReadDWord("ftpArticleCount", 20);
  s.isValid = key.ReadDWord("ftpIsValid", 0);
  s.isEnabled = key.ReadDWord("ftpIsEnabled", 0);
  // Publish takes only ids above this one, so 0 holds back no article with a nonzero id.
  s.lastId = key.ReadDWord("ftpLastID", 0);
  return s;
}

// Writes the preferences and the progress values; the result tells only whether the password was
// stored.
bool SaveFtpSettings(const FtpSettings& s) {
  const bool sealed = SaveFtpPreferences(s);
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  key.WriteDWord("ftpLastDate", s.lastDate);
  key.WriteDWord("ftpLastUpCount", s.lastUpCount);
  key.WriteDWord("ftpLastID", s.lastId);
  return sealed;
}

// Leaves the last id, upload count and date alone, so saving preferences does not reset the
// publishing progress.
bool SaveFtpPreferences(const FtpSettings& s) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  key.WriteString("ftpHomePage", s.homeUrl);
  key.WriteString("ftpHostName", s.hostName);
  key.WriteString("ftpRemoteDir", s.remoteRoot);
  key.WriteString("ftpUser", s.userName);
  bool sealed = true;
  if (s.password.empty()) {
    key.WriteString("ftpPass", "");
  } else {
    const std::string value = cv::protect::ProtectText(s.password);
    sealed = !value.empty();
    // If sealing fails, the earlier stored password remains, the remaining values are still
    // written, and false is returned.
    if (sealed) key.WriteString("ftpPass", value);
  }
  key.WriteString("ftpCVFolder", s.newsFolder);
  key.WriteDWord("ftpArticleCount", s.articleCount);
  key.WriteDWord("ftpIsValid", s.isValid);
  key.WriteDWord("ftpIsEnabled", s.isEnabled);
  return sealed;
}

// Writes this one value, so preferences changed during an upload are not overwritten with the
// publisher's older copy.
void SaveFtpLastId(DWORD lastId) { CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteDWord("ftpLastID", lastId); }

void SaveFtpLastUpload(DWORD count, std::time_t when) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  key.WriteDWord("ftpLastUpCount", count);
  key.WriteDWord("ftpLastDate", static_cast<DWORD>(when));
}

}  // namespace cv::publish
