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

int CScriptEngine::LogMessage(const std::string& text, int audience, int kind) {
  if (sink_ == nullptr) return 0;
  std::string line;
  if (!text.empty()) {
    line = text;
  } else {
    const bool warning = kind == kKindWarning;
    if (errorLine_ < 1) {
      line = (warning ? "WARNING: " : "ERROR: ") + errorText_;
    } else {
      const size_t index = static_cast<size_t>(errorLine_ - 1);
      const std::string raw = index < rawLines_.size() ? rawLines_[index] : std::string();
      line = (warning ? "WARNING: Line " : "ERROR: Line ") + std::to_string(errorLine_) + " - " + raw +
             " :: " + errorText_;
    }
  }
  if (SinkSees(runState_, audience)) sink_->OnEngineMessage(line, kind);
  if (runLog_) {
    // A write error of the run log is ignored: the log must never stop a run.
    std::fwrite(line.data(), 1, line.size(), runLog_.get());
    std::fputc('\n', runLog_.get());
    std::fflush(runLog_.get());
  }
  return 0;
}

}  // namespace cv::engine
