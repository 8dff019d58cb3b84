// Reading the Pocket PC transfer settings.
#include "devxfer/PpcSettings.h"

#include "platform/RegistryKey.h"
#include "platform/paths.h"

using cv::store::PalmTransferSettings;
using cv::store::PpcTransferSettings;
using cv::store::kSettingsKeyPath;

namespace cv::devxfer {

// Each loader opens the settings key afresh and reads value by value, handing the default over
// with the name, so no field is left unset. Nothing is cached here: a caller sees a changed
// setting only by loading again.
PpcTransferSettings LoadPpcTransferSettings() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  PpcTransferSettings s;
  s.syncImages = key.ReadDWord("ppcSyncImages", 1);
  s.inMemory = key.ReadDWord("ppcInMemory", 1);
  // With 0 here or in syncRange, QueueForDevice skips its date test.
  s.articleCount = key.ReadDWord("ppcArticleCount", 20);
  s.syncRange = key.ReadDWord("ppcSyncRange", 0);
  return s;
}

PalmTransferSettings LoadPalmTransferSettings() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  PalmTransferSettings s;
  s.syncImages = key.ReadDWord("palmSyncImages", 1);
  s.articleCount = key.ReadDWord("palmArticleCount", 10);
  s.enabled = key.ReadDWord("palmIsEnabled", 1);
  return s;
}

std::string HandheldSocketPath() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  return key.ReadString("HandheldSocket", (paths::DataRoot() / "handheld.sock").string());
}

}  // namespace cv::devxfer
