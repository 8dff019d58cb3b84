// The table of run-time commands: each command group adds its words from its own file.
#include "engine/ScriptEngine.h"

namespace cv::engine {

const std::vector<CommandEntry>& CScriptEngine::Commands() {
  // Built once, on first use (thread-safe), and read-only afterwards.
  static const std::vector<CommandEntry> table = [] {
    std::vector<CommandEntry> t;
    AddLinkCommands(&t);
    AddControlCommands(&t);
    // Text extraction, VAR and article field commands.
    AddExtractCommands(&t);
    AddVarCommands(&t);
    AddFieldCommands(&t);
    AddWriteCommands(&t);
    return t;
  }();
  return table;
}

}  // namespace cv::engine
