// The screen saver's settings in the registry store, and its command line.
#include "saver/SaverSettings.h"

#include <cctype>

#include "platform/RegistryKey.h"
#include "platform/ascii.h"
#include "platform/paths.h"

namespace cv::saver {

// Loads and saves the saver's nine values in one registry key, and turns the command line into a
// mode and a preview window. Reading and writing spell the value names separately, so a name
// changed in one must change in the other. The two timeout converters share one table, which ties
// the seconds stored to the positions in the dialog's list.
std::string DefaultArticlePath() { return cv::paths::ArticlesFolder().string(); }

SaverSettings ReadSaverSettings() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSaverSettingsKey, TRUE);
  SaverSettings s;
  s.articlePath = key.ReadString("articlepath", DefaultArticlePath());
  // A colon in second place marks a drive path. When the mapping comes back empty, the stored text
  // is kept.
  if (s.articlePath.size() >= 2 && s.articlePath[1] == ':') {
    const auto mapped = cv::paths::MapWindowsPath(s.articlePath);
    if (!mapped.empty()) s.articlePath = mapped.string();
  }
  s.timeout = key.ReadDWord("timeout", 5);
  s.fntSize = key.ReadDWord("fntSize", 2);
  s.expiration = key.ReadDWord("expiration", 2);
  s.random = key.ReadDWord("random", 0);
  s.mouseExit = key.ReadDWord("mouseExit", 0);
  s.autoscroll = key.ReadDWord("autoscroll", 1);
  s.shownew = key.ReadDWord("shownew", 0);
  s.autoscrollspeed = key.ReadDWord("autoscrollspeed", 9);
  return s;
}

void WriteSaverSettings(const SaverSettings& s) {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kSaverSettingsKey, TRUE);
  key.WriteDWord("autoscrollspeed", s.autoscrollspeed);
  key.WriteDWord("random", s.random);
  key.WriteDWord("expiration", s.expiration);
  key.WriteDWord("autoscroll", s.autoscroll);
  key.WriteDWord("timeout", s.timeout);
  key.WriteDWord("fntSize", s.fntSize);
  key.WriteString("articlepath", s.articlePath);
  key.WriteDWord("shownew", s.shownew);
  key.WriteDWord("mouseExit", s.mouseExit);
}

namespace {
// The order must match the entries of the dialog's timeout list, and both converters rely on the
// length of 4.
constexpr uint32_t kTimeouts[] = {5, 10, 30, 60};
}

int TimeoutToIndex(uint32_t seconds) {
  for (int i = 0; i < 4; ++i)
    if (kTimeouts[i] == seconds) return i;
  return -1;
}

// Lets an unlisted value survive the dialog: 45 seconds gives index -1, and -1 with keep 45 gives
// 45 again.
uint32_t IndexToTimeout(int index, uint32_t keep) { return index >= 0 && index < 4 ? kTimeouts[index] : keep; }

SaverCommand ParseSaverCommandLine(const std::string& commandLine) {
  const std::string line = cv::AsciiLowerCopy(commandLine);
  SaverCommand command;
  const size_t switchAt = line.find_first_of("/-");
  if (switchAt == std::string::npos || switchAt + 1 >= line.size()) return command;  // no letter: settings
  const char letter = line[switchAt + 1];
  if (letter == 'c') {
    command.owned = true;
    return command;
  }
  command.mode = SaverMode::Show;
  // At least two characters must follow the letter: "/p12" gives 12, while "/p1" leaves the
  // preview at 0.
  if (letter == 'p' && line.size() - (switchAt + 2) >= 2) {
    // Read like atoi: blanks, then digits; anything else gives 0 (full screen).
    size_t at = switchAt + 2;
    while (at < line.size() && std::isspace(static_cast<unsigned char>(line[at]))) ++at;
    unsigned long value = 0;
    // Digits are read until the value reaches 0xFFFFFFFF, and a result above that counts as 0.
    while (at < line.size() && std::isdigit(static_cast<unsigned char>(line[at])) && value < 0xFFFFFFFFul)
      value = value * 10 + static_cast<unsigned long>(line[at++] - '0');
    command.preview = value <= 0xFFFFFFFFul ? value : 0;
  }
  return command;
}

}  // namespace cv::saver
