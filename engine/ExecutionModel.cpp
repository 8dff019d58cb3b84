// The execution model: call frames, the step of the top frame, line dispatch and the start list.
#include "engine/EngineMessages.h"
#include "engine/ScriptEngine.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

int CScriptEngine::PushFrame(int processIndex, bool repeat, int listIndex) {
  std::string error;
  if (int r = stack_.Push(processIndex, repeat, listIndex, &error); r != kOk) return Fail(r, std::move(error));
  return kOk;
}

int CScriptEngine::AppendToList(int list, const std::string& url) {
  std::string error;
  if (int r = links_.Append(list, url, &error); r != kOk) return Fail(r, std::move(error));
  return kOk;
}

int CScriptEngine::AddSeen(const std::string& url) {
  std::string error;
  if (int r = links_.AddSeen(url, &error); r != kOk) return Fail(r, std::move(error));
  return kOk;
}

int CScriptEngine::SeedStartList() {
  if (!script_.def.Start_URL.empty()) links_.AddStart(script_.def.Start_URL);
  return kOk;
}

int CScriptEngine::PreScan() {
  for (ScriptProcess& process : script_.processes) {
    bool needsDummy = false;
    for (const ScriptLine& line : process.lines) {
      if (EqualsNoCase(line.tokens[0], "FOLLOW_ON_SEED_VAR")) needsDummy = true;
      if (EqualsNoCase(line.tokens[0], "WRITE_ARTICLE")) needsDummy = false;
    }
    if (needsDummy) process.lines.push_back(ScriptLine{0, {"DUMMY_WRITE_ARTICLE"}});
  }
  return kOk;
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
      *value = stack_.Stored(i);
      return 0;
    }
  }
  return 1;
}

int CScriptEngine::StepTopFrame() {
  bool pushed = false;
  int r = 0;

  // A follow-on frame stands for one queued page. Between passes, with no page left queued (the
  // article was completed, by this frame or another), running it again would download the
  // current link, a page the run already holds, and write it as an article: it is dropped.
  auto dropStaleFollowOnFrame = [this]() {
    while (currentFrame_ >= 0) {
      CallFrame& f = CurrentFrame();
      if (!f.followOn || f.lineIndex != 0) return;
      if (article_.followOnMode && !article_.followOnQueue.empty()) return;
      stack_.Erase(currentFrame_);
      currentFrame_ = stack_.TopIndex();
    }
  };
  dropStaleFollowOnFrame();
  if (currentFrame_ < 0) return 0;

  if (!CurrentFrame().repeat) {
    r = RunFrameLines(&pushed);
  } else {
    for (;;) {
      CallFrame& f = CurrentFrame();
      const auto& list = links_.List(f.listIndex);
      const size_t n = list.size();
      const size_t p = static_cast<size_t>(f.position);
      const bool followOnPending = article_.followOnMode && !article_.followOnQueue.empty();
      if ((p >= n && !followOnPending) || pushed || r != 0) break;
      if (p < n) links_.current = list[p];
      if (f.lineIndex == 0) f.passStartTaken = article_.followOnTaken;
      const long passStartTaken = f.passStartTaken;
      const size_t processIndex = static_cast<size_t>(f.processIndex);
      r = RunFrameLines(&pushed);
      // A pass that exists only because pages are queued must take one, or it never ends.
      if (r == 0 && !pushed && p >= n && article_.followOnTaken == passStartTaken) {
        errorLine_ = 0;
        r = Fail(kErrSyntax, msg::FollowOnNotTaken(script_.processes[processIndex].name));
      }
      if (r == 0 && !pushed) {
        CallFrame& same = CurrentFrame();
        ++same.position;
        if (static_cast<size_t>(same.lineIndex) >= script_.processes[processIndex].lines.size()) same.lineIndex = 0;
      }
      currentFrame_ = stack_.TopIndex();
      dropStaleFollowOnFrame();
      if (currentFrame_ < 0) return 0;
    }
  }
  // The one place a run-time error is logged; it ends the run.
  if (r != 0) {
    LogError(kKindError);
    return r;
  }

  if (!pushed) stack_.Erase(currentFrame_);
  return 0;
}

int CScriptEngine::PushSeededFollowOnFrames(CallFrame& frame) {
  const std::vector<int> seeded = std::move(frame.followOnSeeded);
  frame.followOnSeeded.clear();
  for (int processIndex : seeded) {
    if (int r = PushFrame(processIndex, false, 0); r != kOk) return r;
    stack_.Top().followOn = true;
  }
  return kOk;
}

int CScriptEngine::RunLine(const ScriptLine& line, CallFrame& frame) {
  errorLine_ = line.lineNumber;
  const CommandEntry* command = nullptr;
  for (const CommandEntry& entry : Commands()) {
    if (EqualsNoCase(entry.word, line.tokens[0])) {
      command = &entry;
      break;
    }
  }
  if (!command) return Fail(kErrSyntax, msg::kIllegalCommand);
  const size_t before = frame.VAR.size();
  int r = command->run(*this, line, frame.VAR);
  stack_.VarChanged(before, frame);
  if (r == 0 && frame.VAR.size() > kMaxVarBytes) r = Fail(kErrSyntax, msg::VarTooLong(kMaxVarBytes));
  if (r == 0 && stack_.HeldBytes() > kMaxHeldTextBytes) {
    // The VAR that passed the bound is emptied at once, so the run ends holding no more than it.
    frame.VAR.clear();
    frame.VAR.shrink_to_fit();
    stack_.VarChanged(before, frame);
    r = Fail(kErrSyntax, msg::HeldTextTooLong(kMaxHeldTextBytes));
  }
  return r;
}

int CScriptEngine::RunFrameLines(bool* pushed) {
  article_.line.clear();
  pushed_ = pushed;
  CallFrame& frame = CurrentFrame();
  const ScriptProcess& process = script_.processes[static_cast<size_t>(frame.processIndex)];
  const int count = static_cast<int>(process.lines.size());
  if (frame.lineIndex == 0) frame.passStartTaken = article_.followOnTaken;
  int r = 0;
  while (frame.lineIndex < count && r == 0) {
    if (*pushed) return 0;
    r = RunLine(process.lines[static_cast<size_t>(frame.lineIndex)], frame);
    ++frame.lineIndex;
  }
  if (r == kErrDownload || r == kErrExtract) {
    // A failed download or extraction abandons this pass only; it is logged here, as the run goes on.
    // A page the history skipped is empty, so cutting the article out of it fails by design: that
    // pass ends quietly. Every other error is logged and counted, after a skip as anywhere else.
    if (!(r == kErrExtract && pageSkippedAsSeen_)) LogError(kKindError);
    frame.lineIndex = count;
    r = 0;
    AbandonBrokenFollowOnArticle(frame);
  }
  if (r == 0 && !*pushed) r = PushSeededFollowOnFrames(frame);
  return r;
}

}  // namespace cv::engine
