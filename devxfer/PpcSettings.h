// The Pocket PC transfer settings as the desktop keeps them in its settings key.
#pragma once

#include <string>

#include "store/ArticleStore.h"

namespace cv::devxfer {

// ppcSyncImages (default 1), ppcInMemory (1), ppcArticleCount (20), ppcSyncRange (0) from
// HKEY_LOCAL_MACHINE "Software\Veltrane Ltd.\Corvane"; missing values are written with their
// defaults, as every setting is.
store::PpcTransferSettings LoadPpcTransferSettings();

// palmSyncImages (default 1), palmArticleCount (10), palmIsEnabled (1) of the same key.
store::PalmTransferSettings LoadPalmTransferSettings();

// Where the handheld host listens: the setting "HandheldSocket" of the same key, by default
// "handheld.sock" in the data root (cvdevice --socket takes the same path).
std::string HandheldSocketPath();

}  // namespace cv::devxfer
