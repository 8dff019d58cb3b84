// Fuzz target: the script registry's two files, SCRIPTDATA.dat and SCRIPT_CATEGORY_DATA.txt.
//
// The same bytes are read as each file. A read must say whether it was whole; what it kept must
// be written and read back unchanged and whole, and its texts must keep within the file's bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "update/ScriptRegistry.h"

using namespace cv::update;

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
  return 0;
}
