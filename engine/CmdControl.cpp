// Control commands: CALL, REPEAT_FOR_ALL_LINKS and the four VAR conditions.
#include "engine/EngineMessages.h"
#include "engine/ScriptEngine.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

// Registers the commands that enter another process and carries them out. None of them runs the
// process itself: each finds its index, pushes a frame for it and raises *pushed_. Two handlers
// serve all six commands, told apart by flags. The conditions also share the current frame's
// branchMatched, which ties an IF to the ELSE_IFs after it.
void CScriptEngine::AddControlCommands(std::vector<CommandEntry>* table) {
  table->push_back({"CALL", [](CScriptEngine& e, const ScriptLine& line, std::string&) {
                      return e.CmdCallProcess(line, false);
                    }});
  table->push_back({"REPEAT_FOR_ALL_LINKS", [](CScriptEngine& e, const ScriptLine& line, std::string&) {
                      return e.CmdCallProcess(line, true);
                    }});
  table->push_back({"IF_VAR_CONTAINS", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdIfVar(line, var, false, false);
                    }});
  table->push_back({"ELSE_IF_VAR_CONTAINS", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdIfVar(line, var, true, false);
                    }});
  table->push_back({"IF_VAR_NOT_CONTAINS", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdIfVar(line, var, false, true);
                    }});
  table->push_back({"ELSE_IF_VAR_NOT_CONTAINS", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdIfVar(line, var, true, true);
                    }});
}

int CScriptEngine::LookUpProcess(const std::string& token, int* index) {
  *index = script_.FindProcess(UnquoteToken(token));
  if (*index >= 0) return kOk;
  Fail(kErrSyntax, msg::CantFindProcess(token));
  // Script authors see this one twice: here, and again where the step ends the run.
  LogError(kKindError);
  return kErrSyntax;
}

int CScriptEngine::CmdCallProcess(const ScriptLine& line, bool repeat) {
  // Token 0 is the command word, so it is not counted.
  const size_t params = line.tokens.size() - 1;
  int list = 0;
  std::string processToken;
  if (!repeat) {
    if (params != 1) return Fail(kErrSyntax, msg::kNeedOneParameter);
    processToken = line.tokens[1];
  } else if (params == 1) {
    // Only a warning: the command goes on with list 1 as the default.
    Warn(kErrSyntax, msg::DefaultListWarning("REPEAT_FOR_ALL_LINKS"));
    list = 1;
    processToken = line.tokens[1];
  } else if (params == 2) {
    if (ParseListName(line.tokens[1], &list) != 0) {
      return Fail(kErrSyntax, msg::kFirstListName);
    }
    processToken = line.tokens[2];
  } else {
    return Fail(kErrSyntax, msg::kNeedTwoParametersWord);
  }

  int index = -1;
  // The lookup comes first, so an unknown name leaves the stack as it was; *pushed_ is set only
  // once the push has succeeded.
  if (int r = LookUpProcess(processToken, &index); r != 0) return r;
  if (int r = PushFrame(index, repeat, list); r != 0) return r;
  *pushed_ = true;
  return 0;
}

int CScriptEngine::CmdIfVar(const ScriptLine& line, const std::string& var, bool isElse, bool isNot) {
  if (line.tokens.size() != 3) return Fail(kErrSyntax, msg::kNeedTwoParameter);
  // An empty VAR leaves before branchMatched is touched, so neither the condition nor its NOT form
  // calls anything, and a following ELSE_IF sees the earlier outcome.
  if (var.empty()) return 0;
  std::string value;
  const std::string& token = line.tokens[1];
  // A stored variable's name is tried first; any other token must be quoted text.
  if (RetrieveStoredVar(token, &value) != 0) {
    if (!IsQuotedToken(token)) {
      return Fail(kErrSyntax, msg::kFirstQuotedOrStored);
    }
    value = UnquoteToken(token);
  }
  CallFrame& frame = CurrentFrame();
  // Returns with branchMatched still true, so every later ELSE_IF of the chain is passed over as
  // well. A plain IF ignores the old value and starts a new chain.
  if (isElse && frame.branchMatched) return 0;
  // FindText gives a position, so a match at the very start is 0 and still counts.
  bool outcome = FindText(var, value, 0, false) >= 0;
  if (isNot) outcome = !outcome;
  // With VAR "sport news", IF_VAR_CONTAINS "law" stores false; ELSE_IF_VAR_NOT_CONTAINS "law" then
  // stores true and calls its process.
  frame.branchMatched = outcome;
  if (!outcome) return 0;

  int index = -1;
  // Only a branch that is taken looks up its process, so an unknown name in another branch raises
  // no error.
  if (int r = LookUpProcess(line.tokens[2], &index); r != 0) return r;
  if (int r = PushFrame(index, false, 0); r != 0) return r;
  *pushed_ = true;
  return 0;
}

}  // namespace cv::engine
