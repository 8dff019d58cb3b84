// Fuzz target: the site-script loader on arbitrary script text, then the load-time pass over its processes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/LoadedScript.h"
#include "engine/ScriptEngine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  cv::engine::LoadedScript script;
  size_t reports = 0;
  cv::engine::LoadScriptText(text, &script, [&](int, int line, const std::string& message) {
    // Every report names a line that was read and says something.
    if (line < 1 || static_cast<size_t>(line) > script.rawLines.size() || message.empty()) __builtin_trap();
    ++reports;
  });
  for (const cv::engine::ScriptProcess& process : script.processes) {
    if (script.FindProcess(process.name) < 0) __builtin_trap();  // the name index knows every process
    for (const cv::engine::ScriptLine& line : process.lines) {
      if (line.tokens.empty()) __builtin_trap();
      (void)cv::engine::CScriptEngine::UnquoteToken(line.tokens.back());
    }
  }
  (void)reports;
  return 0;
}
