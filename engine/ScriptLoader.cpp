// The Harvo Script loader: tokens, blocks, the DEF section and the process filters.
#include <fstream>
#include <iterator>

#include "engine/ScriptEngine.h"
#include "engine/ScriptKeywordTable.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '=' || c == '"' || c == ':' || c == '/';
}

const char kUnknownCommand[] = "Syntax Error: Unknown command.";
const char kNoCommandsHere[] = "Syntax Error: No commands allowed here.";
const char kNoParameters[] = "Syntax Error: No parameters allowed for this command.";
const char kIllegalCommand[] = "Syntax Error: Illegal use of command or unknown command.";
const char kNeedOneParameter[] = "Syntax Error: This command need 1 paramater.";
const char kFirstQuoted[] = "Syntax Error: First parameter has to be quoted string.";
const char kVersionNumber[] = "Syntax Error: First parameter has to a number. Eg. 1.042";
const char kPositiveInteger[] = "Syntax Error: First parameter has to a positive integer.";
const char kVersionTooNew[] =
    "Engine Error: The version of the engine you are using is not compatible with this script. "
    "Please use the latest version of your application.";

// The DEF commands whose one quoted value lands in a field of the same name.
std::string* QuotedDefField(ScriptDefBlock& def, std::string_view word) {
  struct Field {
    std::string_view word;
    std::string ScriptDefBlock::*field;
  };
  static const Field kFields[] = {
      {"Start_URL", &ScriptDefBlock::Start_URL},
      {"Base_URL", &ScriptDefBlock::Base_URL},
      {"source", &ScriptDefBlock::source},
      {"TEST_IMAGE_PROCESSING", &ScriptDefBlock::TEST_IMAGE_PROCESSING},
      {"IMAGE_LOGO", &ScriptDefBlock::IMAGE_LOGO},
      {"IMAGE_FAVICON", &ScriptDefBlock::IMAGE_FAVICON},
      {"IMAGE_DEFAULT_FAVICON", &ScriptDefBlock::IMAGE_DEFAULT_FAVICON},
      {"OUTPUT_TO_FILE_NAME", &ScriptDefBlock::OUTPUT_TO_FILE_NAME},
      {"COVER_IMAGE", &ScriptDefBlock::COVER_IMAGE},
      {"COVER_TEXT", &ScriptDefBlock::COVER_TEXT},
  };
  for (const Field& f : kFields) {
    if (EqualsNoCase(f.word, word)) return &(def.*f.field);
  }
  return nullptr;
}

}  // namespace

int CScriptEngine::NextToken(std::string_view line, std::string* token, int* pos) {
  const size_t n = line.size();
  size_t p = *pos < 0 ? 0 : static_cast<size_t>(*pos);
  if (p >= n) return -1;
  size_t q = p;
  while (q < n && !IsSeparator(line[q])) ++q;
  if (q == p && line[p] == '"') {
    size_t close = p + 1;
    while (close < n && !(line[close] == '"' && line[close - 1] != '\\')) ++close;
    if (close >= n) {  // unterminated: the rest of the line is the token
      *token = std::string(line.substr(p));
      *pos = static_cast<int>(n);
    } else {
      *token = std::string(line.substr(p, close - p + 1));
      *pos = static_cast<int>(close + 1);
    }
    return 0;
  }
  if (q == p && line[p] == '/' && p + 1 < n && line[p + 1] == '/') {
    *token = std::string(line.substr(p));
    *pos = static_cast<int>(n);
    return 0;
  }
  *token = std::string(line.substr(p, q - p));
  *pos = static_cast<int>(q + 1);
  return 0;
}

bool CScriptEngine::IsQuotedToken(std::string_view token) {
  return token.size() >= 2 && token.front() == '"' && token.back() == '"';
}

std::string CScriptEngine::UnquoteToken(std::string_view token) {
  if (!IsQuotedToken(token)) return std::string(token);
  std::string_view inner = token.substr(1, token.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    if (c == '\\' && i + 1 < inner.size()) {
      char next = inner[i + 1];
      if (next == '"' || next == '\\') {
        out += next;
        ++i;
        continue;
      }
      if (next == 'n') {
        out += '\n';
        ++i;
        continue;
      }
    }
    out += c;
  }
  return out;
}

std::vector<std::string> CScriptEngine::Tokenize(std::string_view line) {
  std::vector<std::string> tokens;
  std::string token;
  int pos = 0;
  while (NextToken(line, &token, &pos) == 0) {
    if (!token.empty() && token.rfind("//", 0) != 0) tokens.push_back(token);
  }
  return tokens;
}

int CScriptEngine::RaiseLoadError(int code, const std::string& text) {
  errorCode_ = code;
  errorText_ = text;
  LogMessage("", kAudienceErrors, kKindError);
  return code;
}

int CScriptEngine::LoadScript() {
  std::ifstream in(scriptPath_, std::ios::binary);
  if (!in) {
    errorLine_ = 0;
    return RaiseLoadError(kErrScriptFile, "File Error: Cannot open the script file.");
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

  enum class State { Outside, Def, Process };
  State state = State::Outside;
  int result = 0;
  size_t begin = 0;
  int lineNumber = 0;
  while (begin < content.size()) {
    size_t end = content.find('\n', begin);
    size_t next = end == std::string::npos ? content.size() : end + 1;
    if (end == std::string::npos) end = content.size();
    std::string raw = content.substr(begin, end - begin);
    if (end < content.size() && !raw.empty() && raw.back() == '\r') raw.pop_back();
    begin = next;

    rawLines_.push_back(raw);
    ++lineNumber;
    ScriptLine line{lineNumber, Tokenize(raw)};
    if (line.tokens.empty()) continue;
    errorLine_ = lineNumber;
    const std::string& word = line.tokens[0];
    const size_t params = line.tokens.size() - 1;

    if (ScriptKeywordTable::Find(word) < 0) result = RaiseLoadError(kErrSyntax, kUnknownCommand);

    if (state == State::Outside) {
      if (word == "BEGIN_DEF") {
        if (params != 0) {
          result = RaiseLoadError(kErrSyntax, kNoParameters);
        } else {
          state = State::Def;
        }
      } else if (word == "BEGIN_PROCESS") {
        if (params != 1) {
          result = RaiseLoadError(kErrSyntax, "Syntax Error: Only one parameter required for this command.");
        } else if (CheckProcessName(line.tokens[1]) != 0) {
          result = RaiseLoadError(kErrSyntax, "Syntax Error: A process already exist by this name.");
        } else {
          AddProcess(line.tokens[1]);
          state = State::Process;
        }
      } else {
        result = RaiseLoadError(kErrSyntax, kNoCommandsHere);
      }
      continue;
    }

    if (word == "END") {
      if (params != 0) {
        result = RaiseLoadError(kErrSyntax, kNoParameters);
      } else {
        state = State::Outside;
      }
      continue;
    }

    bool consumed = false;
    int r;
    if (state == State::Def) {
      r = ParseDefLine(line, &consumed);
    } else {
      const int index = static_cast<int>(processes_.size()) - 1;
      r = ParseProcessLine(line, &consumed, index);
      if (!consumed) processes_[static_cast<size_t>(index)].lines.push_back(std::move(line));
    }
    if (r != 0) {
      result = RaiseLoadError(r, errorText_);
      if (r == kErrVersion) return r;
    }
  }
  return result;
}

int CScriptEngine::ParseDefLine(const ScriptLine& line, bool* consumed) {
  *consumed = true;  // a DEF line is used up whether it is accepted or rejected
  const std::string& word = line.tokens[0];
  const size_t params = line.tokens.size() - 1;
  auto fail = [this](int code, const std::string& text) {
    errorText_ = text;
    return code;
  };

  if (std::string* field = QuotedDefField(def_, word)) {
    if (params != 1) return fail(kErrSyntax, kNeedOneParameter);
    if (!IsQuotedToken(line.tokens[1])) return fail(kErrSyntax, kFirstQuoted);
    *field = UnquoteToken(line.tokens[1]);
    return 0;
  }
  if (EqualsNoCase(word, "INCLUDE_FORWARD_SLASH_LINK_ENDINGS")) {
    if (params != 0) return fail(kErrSyntax, "Syntax Error: This command does not need any paramaters.");
    def_.INCLUDE_FORWARD_SLASH_LINK_ENDINGS = true;
    return 0;
  }
  if (EqualsNoCase(word, "CALL")) {
    if (params != 1) return fail(kErrSyntax, kNeedOneParameter);
    if (!def_.CALL.empty()) return fail(kErrSyntax, "Syntax Error: Only one process can be called from DEF.");
    def_.CALL = line.tokens[1];
    return 0;
  }
  if (EqualsNoCase(word, "HS_VERSION")) {
    if (params != 1) return fail(kErrSyntax, kNeedOneParameter);
    double version = 0;
    if (IsQuotedToken(line.tokens[1]) || ParseWholeNumber(line.tokens[1], &version) != 0 || version == 0) {
      return fail(kErrSyntax, kVersionNumber);
    }
    if (version > kEngineVersion) return fail(kErrVersion, kVersionTooNew);
    return 0;
  }
  if (EqualsNoCase(word, "SCRIPT_FREQUENCY")) {
    if (params != 1) return fail(kErrSyntax, kNeedOneParameter);
    int frequency = 0;
    if (IsQuotedToken(line.tokens[1]) || ParseWholeInt(line.tokens[1], &frequency) != 0 || frequency <= 0) {
      return fail(kErrSyntax, kPositiveInteger);
    }
    def_.SCRIPT_FREQUENCY = frequency;
    return 0;
  }
  if (EqualsNoCase(word, "SORT")) {
    if (params != 1) return fail(kErrSyntax, kNeedOneParameter);
    if (IsQuotedToken(line.tokens[1])) return fail(kErrSyntax, "Syntax Error: First parameter has to be non-quoted string.");
    if (EqualsNoCase(line.tokens[1], "REVERSE")) def_.SORT = "REVERSE";
    return 0;
  }
  return fail(kErrSyntax, kIllegalCommand);
}

int CScriptEngine::ParseProcessLine(const ScriptLine& line, bool* consumed, int processIndex) {
  ScriptProcess& process = processes_[static_cast<size_t>(processIndex)];
  const std::string& word = line.tokens[0];
  struct FilterList {
    std::string_view word;
    std::vector<std::string> ScriptProcess::*list;
  };
  static const FilterList kLists[] = {
      {"INCLUDE_LINKS", &ScriptProcess::includeLinks},
      {"EXCLUDE_LINKS", &ScriptProcess::excludeLinks},
      {"INCLUDE_IMAGES", &ScriptProcess::includeImages},
      {"EXCLUDE_IMAGES", &ScriptProcess::excludeImages},
  };
  for (const FilterList& f : kLists) {
    if (!EqualsNoCase(f.word, word)) continue;
    *consumed = true;
    // A filter without its value is the same syntax error as an unquoted one.
    if (line.tokens.size() < 2 || !IsQuotedToken(line.tokens[1])) {
      errorText_ = kFirstQuoted;
      return kErrSyntax;
    }
    (process.*f.list).push_back(UnquoteToken(line.tokens[1]));
    return 0;
  }
  if (EqualsNoCase(word, "INCLUDE_ALL_LINKS")) {
    *consumed = true;
    process.includeAllLinks = true;
    return 0;
  }
  if (EqualsNoCase(word, "INCLUDE_ALL_IMAGES")) {
    *consumed = true;
    process.includeAllImages = true;
    return 0;
  }
  if (EqualsNoCase(word, "SECTION_FROM")) {
    *consumed = true;
    return ParseSectionFrom(processIndex, line);
  }
  *consumed = false;
  return 0;
}

int CScriptEngine::ParseSectionFrom(int processIndex, const ScriptLine& line) {
  ScriptProcess& process = processes_[static_cast<size_t>(processIndex)];
  const auto& t = line.tokens;
  if (t.size() != 4) {
    errorText_ = "Syntax Error: This command need 3 paramaters.";
    return kErrSyntax;
  }
  if (!IsQuotedToken(t[1])) {
    errorText_ = kFirstQuoted;
    return kErrSyntax;
  }
  process.sectionStart = UnquoteToken(t[1]);
  if (!EqualsNoCase(t[2], "TO")) {
    errorText_ = "Syntax Error: Second parameter has to be \"TO\"";
    return kErrSyntax;
  }
  if (!IsQuotedToken(t[3])) {
    errorText_ = "Syntax Error: Third parameter has to be quoted string.";
    return kErrSyntax;
  }
  process.sectionEnd = UnquoteToken(t[3]);
  return 0;
}

int CScriptEngine::CheckProcessName(const std::string& name) const {
  int index = -1;
  return FindProcess(name, &index) == 0 ? kErrSyntax : 0;
}

int CScriptEngine::AddProcess(const std::string& name) {
  ScriptProcess process;
  process.name = name;
  processes_.push_back(std::move(process));
  return 0;
}

int CScriptEngine::FindProcess(const std::string& name, int* index) const {
  for (size_t i = 0; i < processes_.size(); ++i) {
    if (processes_[i].name == name) {
      *index = static_cast<int>(i);
      return 0;
    }
  }
  *index = -1;
  return -1;
}

}  // namespace cv::engine
