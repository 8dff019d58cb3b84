// Fuzz target: the script server's replies as the daily exchange reads them.
//
// The input is split at each "\n--reply--\n": the first part answers the category list, the
// second the script list, the others (in turn) each script download. The exchange runs over a
// fresh articles folder; whatever the server says, it may write only script files in "scripts"
// and pictures in "logos" and "Lozenge", the categories must stay sorted by id, and every record
// must have a key.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"
#include "update/ScriptRegistry.h"

namespace fs = std::filesystem;
using namespace cv::update;

namespace {

const fs::path& Folder() {
  static const fs::path folder = fs::temp_directory_path() / ("corvane-server-fuzz-" + std::to_string(::getpid()));
  return folder;
}

bool Below(const fs::path& path, const fs::path& folder) {
  const fs::path relative = path.lexically_normal().lexically_relative(folder);
  return !relative.empty() && *relative.begin() != ".." && relative.is_relative();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> replies;
  static constexpr std::string_view kSeparator = "\n--reply--\n";
  for (size_t from = 0;;) {
    const size_t at = input.find(kSeparator, from);
    replies.emplace_back(input.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + kSeparator.size();
  }
  while (replies.size() < 3) replies.emplace_back();

  for (const ScriptServerEntry& entry : ParseServerScriptList(replies[1]))
    if (entry.fileName != cv::AsciiLowerCopy(entry.fileName)) __builtin_trap();

  std::error_code ec;
  fs::remove_all(Folder(), ec);
  fs::create_directories(Folder() / "scripts");
  std::vector<ScriptRecord> scripts;
  std::vector<ScriptCategory> categories;
  CScriptRegistry registry(&scripts, &categories, Folder());
  size_t downloads = 0;
  registry.SetScriptServer(
      "http://server.invalid/",
      [&](const std::string& url, std::string* text) -> BOOL {
        if (url.find("/categorystats_delmo.php") != std::string::npos) {
          *text = replies[0];
        } else if (url.find("/scriptstats_delmo.php") != std::string::npos) {
          *text = replies[1];
        } else {
          if (downloads >= 16) return FALSE;  // a server that stops answering
          *text = replies[2 + downloads++ % (replies.size() - 2)];
        }
        return TRUE;
      },
      [&](const std::string&, const fs::path& file) -> BOOL {
        if (!Below(file, Folder() / "logos") && !Below(file, Folder() / "Lozenge")) __builtin_trap();
        std::ofstream(file, std::ios::binary) << "picture";
        return TRUE;
      });
  registry.UpdateScriptsFromServer();

  for (fs::recursive_directory_iterator it(Folder(), ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory()) continue;
    const fs::path& path = it->path();
    if (!Below(path, Folder() / "scripts") && !Below(path, Folder() / "logos") && !Below(path, Folder() / "Lozenge"))
      __builtin_trap();
  }
  if (!std::is_sorted(categories.begin(), categories.end(), [](const auto& a, const auto& b) { return a.id < b.id; }))
    __builtin_trap();
  for (const ScriptRecord& r : scripts)
    if (r.key.empty()) __builtin_trap();
  return 0;
}
