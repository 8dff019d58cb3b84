// Article field commands: the title, author, categories and date of the next article, and the
// engine texts LINK, BODY and PAGE.
#include "engine/EngineMessages.h"
#include "engine/ScriptEngine.h"
#include "engine/TextPrimitives.h"
#include "platform/Utf8Text.h"

namespace cv::engine {

void CScriptEngine::AddFieldCommands(std::vector<CommandEntry>* table) {
  // The dispatcher gives a command only its line and VAR, so each field has its own entry.
  table->push_back({"TITLE", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetField(line, var, &e.article_.title, true);
                    }});
  table->push_back({"AUTHOR", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetTextField(line, var, &e.article_.author);
                    }});
  table->push_back({"PRIMARY_CATEGORY", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetTextField(line, var, &e.article_.primaryCategory);
                    }});
  table->push_back({"SECONDARY_CATEGORY", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetTextField(line, var, &e.article_.secondaryCategory);
                    }});
  table->push_back({"REGION", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetTextField(line, var, &e.article_.region);
                    }});
  table->push_back({"DATE", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetField(line, var, &e.article_.dateText, true);
                    }});
  table->push_back({"LINK", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetLink(line, var);
                    }});
  table->push_back({"BODY", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetField(line, var, &e.article_.body, false);
                    }});
  table->push_back({"PAGE", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdSetField(line, var, &e.article_.page, false);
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
  if (t.size() != 2) return Fail(kErrSyntax, msg::kNeedOneParameter);
  if (EqualsNoCase(t[1], "VAR")) {
    *target = var;
  } else if (!allowQuoted) {
    return Fail(kErrSyntax, msg::kFirstOnlyVar);
  } else if (IsQuotedToken(t[1])) {
    *target = UnquoteToken(t[1]);
  } else {
    return Fail(kErrSyntax, msg::kFirstVarOrQuoted);
  }
  return 0;
}

// The value is shown as text (a category, an author), never as HTML: the references a page writes
// in it ("O&#39;Neil", "Jos&eacute;") become their characters here, once, for every reader of the
// article file.
int CScriptEngine::CmdSetTextField(const ScriptLine& line, const std::string& var, std::string* target) {
  if (int r = CmdSetField(line, var, target, true); r != 0) return r;
  *target = DecodeCharacterReferences(*target);
  return 0;
}

int CScriptEngine::CmdSetLink(const ScriptLine& line, const std::string& var) {
  std::string value;
  if (int r = CmdSetField(line, var, &value, false); r != 0) return r;
  // The entry the frame stands at; the current link keeps its value until the list is read again.
  const CallFrame& frame = CurrentFrame();
  std::string error;
  if (int r = links_.Replace(frame.listIndex, static_cast<size_t>(frame.position), std::move(value), &error); r != 0) {
    return Fail(r, std::move(error));
  }
  return 0;
}

int CScriptEngine::CmdDateFromVar(const ScriptLine& line, const std::string& var) {
  const auto& t = line.tokens;
  if (t.size() != 2) return Fail(kErrSyntax, msg::kNeedOneParameter);
  if (var.empty()) return 0;
  if (!IsQuotedToken(t[1])) return Fail(kErrSyntax, msg::kFirstAQuoted);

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
      article_.date.year = std::move(value);
    } else if (token == "MONTH") {
      article_.date.month = std::move(value);
    } else if (token == "DAY") {
      article_.date.day = std::move(value);
    } else if (token == "HOURS") {
      article_.date.hour = std::move(value);
    } else if (token == "MINUTES") {
      article_.date.minute = std::move(value);
    } else {
      return Fail(kErrSyntax, msg::UnknownDateToken(token));
    }
    p = patternSep + 1;
    at = textSep + 1;
  }
}

int CScriptEngine::CmdCategoryAutoMap(const ScriptLine& line, const std::string& var) {
  if (line.tokens.size() != 1) return Fail(kErrSyntax, msg::kNoParameters);
  if (var.empty()) return 0;
  if (categoryMapping_.Empty()) {
    // The loader's own messages name the mapping file's line, not the script's.
    errorLine_ = 0;
    const int r = categoryMapping_.LoadCategoryMapping(articlesFolder_, [this](const std::string& text) {
      // The mapping loader's own reports, each logged as it comes; the command's error follows.
      LogMessage(CScriptEngine::ErrorLogLine(text, 0, std::string(), kKindError), kAudienceErrors, kKindError);
    });
    if (r != 0) return Fail(kErrMappingFile, msg::kMappingLoadFailed);
  }
  categoryMapping_.Apply(var, article_.primaryCategory, article_.secondaryCategory, article_.region);
  return 0;
}

}  // namespace cv::engine
