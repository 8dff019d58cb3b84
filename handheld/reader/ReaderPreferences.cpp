// Loading and saving the reader's preferences.
#include "handheld/reader/ReaderPreferences.h"

#include "handheld/reader/HardwareKeyMap.h"
#include "handheld/sync/ArticleDbFormat.h"
#include "platform/registry.h"

namespace cv::reader {

namespace {

// Moves the preferences between the registry and one program-wide object. A table pairs each
// profile value's name with its member, and loading and saving both walk it, so a new profile
// preference needs one entry there. OnCard is handled apart, because it lies under another root
// and key.
struct Field {
  const char* name;
  uint32_t ReaderPreferences::*value;
};
constexpr Field kProfileValues[] = {
    {"NewsStackStart", &ReaderPreferences::NewsStackStart}, {"HideTaskBar", &ReaderPreferences::HideTaskBar},
    {"FullScreenExit", &ReaderPreferences::FullScreenExit}, {"TapScroll", &ReaderPreferences::TapScroll},
    {"PageDragging", &ReaderPreferences::PageDragging},
};

}  // namespace

ReaderPreferences& ThePreferences() {
  static ReaderPreferences prefs;
  return prefs;
}

void LoadReaderPreferences() {
  ReaderPreferences& prefs = ThePreferences();
  // A fresh object supplies the fallbacks, so a missing FullScreenExit becomes 1 again whatever
  // prefs held before.
  const ReaderPreferences defaults;
  auto profile = reg::Key::Open(reg::Root::CurrentUser, kProfileSection, false);
  for (const Field& field : kProfileValues) {
    auto value = profile ? profile->GetDWord(field.name) : std::nullopt;
    prefs.*field.value = value ? *value : defaults.*field.value;
  }
  // Set first, so that a key that cannot be opened leaves 0 and not the value of an earlier load.
  prefs.OnCard = 0;
  if (auto key = reg::Key::Open(reg::Root::LocalMachine, handheld::db::kRegistryKey, false)) {
    if (auto value = key->GetDWord(handheld::db::kOnCardValue))
      prefs.OnCard = *value;
    else
      key->SetDWord(handheld::db::kOnCardValue, 0);
  }
  TheKeyMap().Load();
}

// The two places are written independently: if one key cannot be opened, its values are skipped
// without a report and the other is still tried. The key map is not saved here.
void SaveReaderPreferences() {
  const ReaderPreferences& prefs = ThePreferences();
  if (auto profile = reg::Key::Open(reg::Root::CurrentUser, kProfileSection, true))
    for (const Field& field : kProfileValues) profile->SetDWord(field.name, prefs.*field.value);
  if (auto key = reg::Key::Open(reg::Root::LocalMachine, handheld::db::kRegistryKey, true))
    key->SetDWord(handheld::db::kOnCardValue, prefs.OnCard);
}

}  // namespace cv::reader
