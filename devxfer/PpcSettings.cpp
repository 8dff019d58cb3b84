// Reading the Pocket PC transfer settings.
#include "devxfer/PpcSettings.h"

#include "platform/RegistryKey.h"

namespace cv::devxfer {

PpcTransferSettings LoadPpcTransferSettings() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  PpcTransferSettings s;
  s.syncImages = key.ReadDWord("ppcSyncImages", 1);
  s.inMemory = key.ReadDWord("ppcInMemory", 1);
  s.articleCount = key.ReadDWord("ppcArticleCount", 20);
  s.syncRange = key.ReadDWord("ppcSyncRange", 0);
  return s;
}

}  // namespace cv::devxfer
