// Fuzz target: the script registry's two files, SCRIPTDATA.dat and SCRIPT_CATEGORY_DATA.txt.
//
// The same bytes are read as each file. A read must say whether it was whole; what it kept must
// be written and read back unchanged and whole, and its texts must keep within the file's bound.
// The bytes are also every reply of the script server in a daily exchange (both lists and each
// script): whatever the server says, the lists it leaves must be written and read back unchanged,
// and none of their texts may hold a character that splits a line.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "update/ScriptRegistry.h"

namespace fs = std::filesystem;
using namespace cv::update;

namespace {

bool OneLine(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return false;
  return true;
}

void CheckExchangeRoundTrip(std::string_view reply) {
  static const fs::path folder =
      fs::temp_directory_path() / ("corvane-registry-fuzz-" + std::to_string(::getpid()));
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder / "scripts");
  std::vector<ScriptRecord> scripts;
  std::vector<ScriptCategory> categories;
  CScriptRegistry registry(&scripts, &categories, folder);
  registry.SetScriptServer(
      "http://server.invalid",
      [&](const std::string&, std::string* text) -> BOOL {
        *text = reply;
        return TRUE;
      },
      [](const std::string&, const fs::path&) -> BOOL { return FALSE; });
  registry.UpdateScriptsFromServer();

  for (const ScriptCategory& c : categories)
    if (!OneLine(c.name) || !OneLine(c.group)) __builtin_trap();
  for (const ScriptRecord& r : scripts)
    if (!OneLine(r.key) || !OneLine(r.name) || !OneLine(r.siteUrl)) __builtin_trap();
  if (DecodeCategories(EncodeCategories(categories)) != categories) __builtin_trap();
  std::vector<ScriptRecord> again;
  std::string error;
  if (!DecodeScriptData(EncodeScriptData(scripts), &again, &error) || again != scripts) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  std::vector<ScriptRecord> records;
  std::string error;
  const BOOL whole = DecodeScriptData(bytes, &records, &error);
  if (whole != error.empty()) __builtin_trap();
  for (const ScriptRecord& r : records) {
    for (const std::string* text : {&r.key, &r.name, &r.lozenge, &r.siteUrl})
      if (text->size() > kMaxScriptDataText) __builtin_trap();
    if (r.hotKey > 9 || r.updatePeriod < 0 || r.updatePeriod > 24 || r.colour == kLegacyNoColour) __builtin_trap();
  }
  std::vector<ScriptRecord> again;
  error.clear();
  if (!DecodeScriptData(EncodeScriptData(records), &again, &error) || !error.empty()) __builtin_trap();
  if (again != records) __builtin_trap();

  // "shown" is a flag: any number but 0 reads as shown and is written back as 1.
  std::vector<ScriptCategory> categories = DecodeCategories(bytes);
  for (ScriptCategory& c : categories) c.shown = c.shown != 0;
  if (DecodeCategories(EncodeCategories(categories)) != categories) __builtin_trap();

  CheckExchangeRoundTrip(bytes);
  return 0;
}
