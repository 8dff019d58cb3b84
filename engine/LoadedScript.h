// A loaded site script (its DEF values, processes and raw lines) and the loader that fills one from text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/ScriptTypes.h"

namespace cv::engine {

// The language one build of the engine accepts. The desktop's understands Harvo Script up to
// 1.008 with SORT; the script tester's carries the older language (see EngineFlavour).
struct ScriptDialect {
  double maxVersion = 1.008;  // a higher HS_VERSION is refused with -401
  bool sortKeyword = true;    // false: SORT is no command word at all
};

// What the loader made of one script. Processes are added through AddProcess, which keeps the
// name index that makes a look-up constant time (a script of 100,000 processes loads in linear time).
struct LoadedScript {
  std::string path;  // the file the script came from; empty for a script loaded from memory
  ScriptDefBlock def;
  std::vector<ScriptProcess> processes;
  std::vector<std::string> rawLines;  // line n of the file is rawLines[n - 1], as the file holds it

  // The index of the process named exactly name, or -1.
  int FindProcess(const std::string& name) const;
  // False, adding nothing, when a process of that name exists.
  bool AddProcess(const std::string& name);
  // The script's folder with a trailing '/', or empty.
  std::string Folder() const;
  // Raw line n (1-based), or empty.
  const std::string& RawLine(int n) const;
  // Drops the processes (the run is over); DEF and raw lines stay for the owner to read.
  void ClearProcesses() {
    processes.clear();
    index_.clear();
  }
  void Clear();

 private:
  std::unordered_map<std::string, int> index_;
};

// Receives each load error: its code, the line it belongs to (1-based) and its text.
using LoadErrorReport = std::function<void(int code, int line, const std::string& text)>;

// Loads script text into *script (which the caller has cleared). Every faulty line is reported
// and loading goes on, except after a version error (-401), which stops it. Returns 0 or the
// code of the last error reported.
int LoadScriptText(std::string_view content, LoadedScript* script, const LoadErrorReport& report,
                   const ScriptDialect& dialect = ScriptDialect());

}  // namespace cv::engine
