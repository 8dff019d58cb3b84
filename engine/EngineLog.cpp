// The engine log: one line form for every message, routed by run state and audience.
#include "engine/EngineMessages.h"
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
  // A script line can be as long as the file; echoing a megabyte line whole helps nobody.
  std::string quoted = rawLine;
  if (quoted.size() > kMaxQuotedLineBytes) {
    size_t cut = kMaxQuotedLineBytes;
    while (cut > 0 && (static_cast<unsigned char>(quoted[cut]) & 0xC0) == 0x80) --cut;  // whole UTF-8 characters
    quoted = quoted.substr(0, cut) + "... (" + std::to_string(rawLine.size() - cut) + " more bytes)";
  }
  return (warning ? "WARNING: Line " : "ERROR: Line ") + std::to_string(line) + " - " + quoted + " :: " + text;
}

int CScriptEngine::LogMessage(const std::string& text, int audience, int kind) {
  if (kind == kKindError) ++errorsLogged_;
  if (kind == kKindError || kind == kKindWarning) {
    // A script of a hundred thousand bad lines must not bury the owner in messages: the first
    // ones show what is wrong, the rest are counted for the closing line.
    if (problemsShown_ >= kMaxShownProblems) {
      ++problemsHidden_;
      if (kind == kKindError) ++errorsHidden_;
      return 0;
    }
    ++problemsShown_;
  }
  if (kind == kKindError && errorObserver_) errorObserver_(text);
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

void CScriptEngine::ReportHiddenProblems() {
  if (problemsHidden_ == 0) return;
  const std::string line = "WARNING: " + msg::ProblemsNotShown(problemsHidden_, errorsHidden_, kMaxShownProblems);
  // Shown past the bound: it is the line that says the bound was reached.
  if (errorsHidden_ > 0 && errorObserver_) errorObserver_(line);
  problemsHidden_ = errorsHidden_ = 0;
  problemsShown_ = 0;
  LogMessage(line, kAudienceErrors, kKindWarning);
  problemsShown_ = kMaxShownProblems;
}

}  // namespace cv::engine
