// The execution model: call frames, the step of the top frame, line dispatch and the start list.
#include "engine/ScriptEngine.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

int CScriptEngine::PushFrame(int processIndex, bool repeat, int listIndex) {
  if (frames_.size() >= kMaxCallFrames) {
    return Fail(kErrSyntax, "Script Error: Too many nested process calls (limit " +
                                std::to_string(kMaxCallFrames) + "); the script calls itself without end.");
  }
  auto frame = std::make_unique<CallFrame>();
  frame->processIndex = processIndex;
  frame->repeat = repeat;
  frame->listIndex = listIndex;
  frames_.push_back(std::move(frame));
  return 0;
}

int CScriptEngine::SeedStartList() {
  if (!def_.Start_URL.empty()) {
    lists_[0].push_back(def_.Start_URL);
    AddSeen(def_.Start_URL);
  }
  return 0;
}

int CScriptEngine::PreScan() {
  for (ScriptProcess& process : processes_) {
    bool needsDummy = false;
    for (const ScriptLine& line : process.lines) {
      if (EqualsNoCase(line.tokens[0], "FOLLOW_ON_SEED_VAR")) needsDummy = true;
      if (EqualsNoCase(line.tokens[0], "WRITE_ARTICLE")) needsDummy = false;
    }
    if (needsDummy) process.lines.push_back(ScriptLine{0, {"DUMMY_WRITE_ARTICLE"}});
  }
  return 0;
}

int CScriptEngine::ParseListName(std::string_view token, int* list) {
  for (int i = 1; i <= 10; ++i) {
    if (EqualsNoCase(token, "LIST_" + std::to_string(i))) {
      *list = i;
      return 0;
    }
  }
  *list = -1;
  return 1;
}

int CScriptEngine::RetrieveStoredVar(std::string_view token, std::string* value) const {
  for (int i = 1; i <= 10; ++i) {
    if (EqualsNoCase(token, "RETRIEVE_VAR_" + std::to_string(i))) {
      *value = storeVars_[static_cast<size_t>(i - 1)];
      return 0;
    }
  }
  return 1;
}

int CScriptEngine::StepTopFrame() {
  bool pushed = false;
  int r = 0;

  // A follow-on frame whose page is gone (the article was completed by another frame) would
  // download the current link instead and write it as an article; it is dropped unrun.
  auto dropStaleFollowOnFrame = [this]() {
    while (currentFrame_ >= 0) {
      CallFrame& f = CurrentFrame();
      if (!f.followOn || f.lineIndex != 0 || f.position != 0) return;
      if (followOnMode_ && !followOnQueue_.empty()) return;
      frames_.erase(frames_.begin() + currentFrame_);
      currentFrame_ = TopIndex();
    }
  };
  dropStaleFollowOnFrame();
  if (currentFrame_ < 0) return 0;

  if (!CurrentFrame().repeat) {
    r = RunFrameLines(&pushed);
    if (r != 0) {
      LogMessage("", kAudienceErrors, kKindError);
      return r;
    }
  } else {
    for (;;) {
      CallFrame& f = CurrentFrame();
      const auto& list = lists_[static_cast<size_t>(f.listIndex)];
      const size_t n = list.size();
      const size_t p = static_cast<size_t>(f.position);
      const bool followOnPending = followOnMode_ && !followOnQueue_.empty();
      if ((p >= n && !followOnPending) || pushed) break;
      if (r != 0) {
        LogMessage("", kAudienceErrors, kKindError);
        return r;
      }
      if (p < n) link_ = list[p];
      if (f.lineIndex == 0) f.passStartTaken = followOnTaken_;
      const long passStartTaken = f.passStartTaken;
      const size_t processIndex = static_cast<size_t>(f.processIndex);
      r = RunFrameLines(&pushed);
      // A pass that exists only because pages are queued must take one, or it never ends.
      if (r == 0 && !pushed && p >= n && followOnTaken_ == passStartTaken) {
        errorLine_ = 0;
        r = Fail(kErrSyntax, "Script Error: Follow-on pages are queued but process \"" +
                                 processes_[processIndex].name + "\" takes none of them.");
      }
      if (r == 0 && !pushed) {
        CallFrame& same = CurrentFrame();
        ++same.position;
        if (static_cast<size_t>(same.lineIndex) >= processes_[processIndex].lines.size()) same.lineIndex = 0;
      }
      currentFrame_ = TopIndex();
      dropStaleFollowOnFrame();
      if (currentFrame_ < 0) return 0;
    }
    if (r != 0) {
      LogMessage("", kAudienceErrors, kKindError);
      return r;
    }
  }

  if (!pushed) frames_.erase(frames_.begin() + currentFrame_);
  return 0;
}

int CScriptEngine::RunFrameLines(bool* pushed) {
  lineValue_.clear();
  pushed_ = pushed;
  CallFrame& frame = CurrentFrame();
  const ScriptProcess& process = processes_[static_cast<size_t>(frame.processIndex)];
  const int count = static_cast<int>(process.lines.size());
  if (frame.lineIndex == 0) frame.passStartTaken = followOnTaken_;
  int r = 0;
  while (frame.lineIndex < count) {
    if (r != 0) break;
    if (*pushed) return 0;
    const ScriptLine& line = process.lines[static_cast<size_t>(frame.lineIndex)];
    errorLine_ = line.lineNumber;
    const CommandEntry* command = nullptr;
    for (const CommandEntry& entry : Commands()) {
      if (EqualsNoCase(entry.word, line.tokens[0])) {
        command = &entry;
        break;
      }
    }
    r = command ? command->run(*this, line, frame.VAR)
                : Fail(kErrSyntax, "Syntax Error: Illegal use of command or unknown command.");
    if (r == 0 && frame.VAR.size() > kMaxVarBytes) {
      r = Fail(kErrSyntax, "Script Error: VAR is longer than the limit of " + std::to_string(kMaxVarBytes) + " bytes.");
    }
    ++frame.lineIndex;
  }
  if (r == kErrDownload || r == kErrExtract) {
    frame.lineIndex = count;
    r = 0;
    AbandonBrokenFollowOnArticle(followOnTaken_ != frame.passStartTaken);
  }
  return r;
}

}  // namespace cv::engine
