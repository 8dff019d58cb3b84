// Article field commands: the title, author, categories and date of the next article, and the
// engine texts LINK, BODY and PAGE.
#include "engine/ScriptEngine.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

namespace {

const char kNeedOneParameter[] = "Syntax Error: This command need 1 paramater.";

}  // namespace

void CScriptEngine::AddFieldCommands(std::vector<CommandEntry>* table) {
  // The dispatcher gives a command only its line and VAR, so each field has its own entry.
  table->push_back({"TITLE", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetField(line, var, &e.title_, true);
                    }});
  table->push_back({"AUTHOR", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetField(line, var, &e.author_, true);
                    }});
  table->push_back({"PRIMARY_CATEGORY", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetField(line, var, &e.primaryCategory_, true);
                    }});
  table->push_back({"SECONDARY_CATEGORY", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetField(line, var, &e.secondaryCategory_, true);
                    }});
  table->push_back({"REGION", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetField(line, var, &e.region_, true);
                    }});
  table->push_back({"DATE", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetField(line, var, &e.dateText_, true);
                    }});
  table->push_back({"LINK", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetLink(line, var);
                    }});
  table->push_back({"BODY", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetField(line, var, &e.body_, false);
                    }});
  table->push_back({"PAGE", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetField(line, var, &e.page_, false);
                    }});
  table->push_back({"DATE_FROM_VAR", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdDateFromVar(line, var);
                    }});
  table->push_back({"CATEGORY_AUTO_MAP_FROM_VAR", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdCategoryAutoMap(line, var);
                    }});
}

int CScriptEngine::CmdSetField(const ScriptLine& line, const std::string& var, std::string* target,
                               bool allowQuoted) {
  const auto& t = line.tokens;
  if (t.size() != 2) return Fail(kErrSyntax, kNeedOneParameter);
  if (EqualsNoCase(t[1], "VAR")) {
    *target = var;
  } else if (!allowQuoted) {
    return Fail(kErrSyntax, "Syntax Error: First parameter can only be \"VAR\".");
  } else if (IsQuotedToken(t[1])) {
    *target = UnquoteToken(t[1]);
  } else {
    return Fail(kErrSyntax, "Syntax Error: First parameter need to be \"VAR\" or quoted string.");
  }
  return 0;
}

int CScriptEngine::CmdSetLink(const ScriptLine& line, const std::string& var) {
  std::string value;
  if (int r = CmdSetField(line, var, &value, false); r != 0) return r;
  // The entry the frame stands at; the current link keeps its value until the list is read again.
  const CallFrame& frame = CurrentFrame();
  auto& list = lists_[static_cast<size_t>(frame.listIndex)];
  const size_t position = static_cast<size_t>(frame.position);
  if (position >= list.size()) return 0;
  // The new entry counts against the lists' text bound like an appended one.
  if (value.size() > kMaxListBytes - listBytes_) {
    return Fail(kErrSyntax, "Script Error: The link lists hold more than " + std::to_string(kMaxListBytes) +
                                " bytes; the script keeps adding long entries.");
  }
  listBytes_ += value.size();
  list[position] = std::move(value);
  return 0;
}

int CScriptEngine::CmdDateFromVar(const ScriptLine& line, const std::string& var) {
  const auto& t = line.tokens;
  if (t.size() != 2) return Fail(kErrSyntax, kNeedOneParameter);
  if (var.empty()) return 0;
  if (!IsQuotedToken(t[1])) return Fail(kErrSyntax, "Syntax Error: First parameter has to be a quoted string.");

  // The pattern and the text are walked side by side, one separator at a time; the trailing
  // blanks close the last token and its value.
  const std::string pattern = UnquoteToken(t[1]) + " ";
  const std::string text = var + " ";
  size_t p = 0;
  int at = 0;
  for (;;) {
    const size_t patternSep = pattern.find_first_of(" -:/", p);
    if (patternSep == std::string::npos) return 0;
    const int textSep = FindChar(text, pattern[patternSep], at, true);
    if (textSep < 0) return 0;

    const std::string token = pattern.substr(p, patternSep - p);
    std::string value = text.substr(static_cast<size_t>(at), static_cast<size_t>(textSep - at));
    if (token == "YEAR") {
      year_ = std::move(value);
    } else if (token == "MONTH") {
      month_ = std::move(value);
    } else if (token == "DAY") {
      day_ = std::move(value);
    } else if (token == "HOURS") {
      hour_ = std::move(value);
    } else if (token == "MINUTES") {
      minute_ = std::move(value);
    } else {
      return Fail(kErrSyntax, "Syntax Error: Unknwon token \"" + token + "\" in first parameter.");
    }
    p = patternSep + 1;
    at = textSep + 1;
  }
}

int CScriptEngine::CmdCategoryAutoMap(const ScriptLine& line, const std::string& var) {
  if (line.tokens.size() != 1) return Fail(kErrSyntax, "Syntax Error: This command does not have any parameters.");
  if (var.empty()) return 0;
  if (categoryMapping_.Empty()) {
    // The loader's own messages name the mapping file's line, not the script's.
    errorLine_ = 0;
    const int r = categoryMapping_.LoadCategoryMapping(articlesFolder_, [this](const std::string& text) {
      FailLogged(text == kCategoryOpenErrorText ? kErrMappingFile : kErrMappingSyntax, text);
    });
    if (r != 0) return Fail(kErrMappingFile, std::string(kCategoryLoadFailedText));
  }
  categoryMapping_.Apply(var, primaryCategory_, secondaryCategory_, region_);
  return 0;
}

}  // namespace cv::engine
