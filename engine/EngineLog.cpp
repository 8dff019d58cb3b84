// The engine log: one line form for every message, routed by run state and audience.
#include "engine/ScriptEngine.h"

namespace cv::engine {

namespace {

bool SinkSees(int runState, int audience) {
  if (runState == kRunStateTest) {
    return audience == kAudienceTestOnly || audience == kAudienceErrors || audience == kAudienceProgress;
  }
  return false;  // an update run reports only its written articles
}

}  // namespace

std::string CScriptEngine::ErrorLogLine(const std::string& text, int line, const std::string& rawLine, int kind) {
  const bool warning = kind == kKindWarning;
  if (line < 1) return (warning ? "WARNING: " : "ERROR: ") + text;
  return (warning ? "WARNING: Line " : "ERROR: Line ") + std::to_string(line) + " - " + rawLine + " :: " + text;
}

int CScriptEngine::LogMessage(const std::string& text, int audience, int kind) {
  if (kind == kKindError) {
    ++errorsLogged_;
    if (errorObserver_) errorObserver_(text);
  }
  if (sink_ == nullptr) return 0;
  if (SinkSees(runState_, audience)) sink_->OnEngineMessage(text, kind);
  if (runLog_) {
    // A write error of the run log is ignored: the log must never stop a run.
    std::fwrite(text.data(), 1, text.size(), runLog_.get());
    std::fputc('\n', runLog_.get());
    std::fflush(runLog_.get());
  }
  return 0;
}

}  // namespace cv::engine
