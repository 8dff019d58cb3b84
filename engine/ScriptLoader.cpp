// The Harvo Script loader: tokens, blocks, the DEF section and the process filters.
#include "engine/EngineMessages.h"
#include "engine/LoadedScript.h"
#include "engine/ScriptEngine.h"
#include "engine/ScriptKeywordTable.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

namespace {

bool IsSeparator(char c) {
  return c == ' ' || c == '\t' || c == ',' || c == '=' || c == '"' || c == ':' || c == '/';
}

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
  // The pointer returned leads into def itself, so the caller writes the field through it; null
  // means the word is not one of these commands.
  for (const Field& f : kFields) {
    if (EqualsNoCase(f.word, word)) return &(def.*f.field);
  }
  return nullptr;
}

}  // namespace

// Cuts one token starting at *pos and moves *pos past it and the separator that ended it; -1 means
// the line is used up. Separators in a row give empty tokens, which Tokenize drops: "VAR = 5"
// yields VAR, two empty tokens, then 5.
int CScriptEngine::NextToken(std::string_view line, std::string* token, int* pos) {
  const size_t n = line.size();
  size_t p = *pos < 0 ? 0 : static_cast<size_t>(*pos);
  if (p >= n) return -1;
  size_t q = p;
  while (q < n && !IsSeparator(line[q])) ++q;
  // A quoted token keeps both quotes, so later checks can tell "5" from 5. Separators inside it
  // are plain text, and a quote after a backslash does not close it.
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
  // Two slashes where a token would start take the rest of the line as one token, which Tokenize
  // recognises by its prefix and drops. A single slash falls through as an ordinary separator.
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
  // The size test keeps a lone quote character from counting as both the opening and the closing
  // one.
  return token.size() >= 2 && token.front() == '"' && token.back() == '"';
}

std::string CScriptEngine::UnquoteToken(std::string_view token) {
  if (!IsQuotedToken(token)) return std::string(token);
  std::string_view inner = token.substr(1, token.size() - 2);
  std::string out;
  out.reserve(inner.size());
  for (size_t i = 0; i < inner.size(); ++i) {
    char c = inner[i];
    // Escapes are read left to right and used up in pairs, so two backslashes followed by n give
    // one backslash and an n, not a newline. An unknown escape such as \t keeps both characters.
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
    // An empty quoted value survives, as its token still holds the two quotes. A quoted value
    // whose text begins with // survives too, because its first character is a quote.
    if (!token.empty() && token.rfind("//", 0) != 0) tokens.push_back(token);
  }
  return tokens;
}


int LoadedScript::FindProcess(const std::string& name) const {
  const auto it = index_.find(name);
  return it == index_.end() ? -1 : it->second;
}

bool LoadedScript::AddProcess(const std::string& name) {
  // The size before the append is the index the new process will get. A duplicate name fails here,
  // before either container has changed, so index_ and processes stay in step.
  if (!index_.emplace(name, static_cast<int>(processes.size())).second) return false;
  ScriptProcess process;
  process.name = name;
  processes.push_back(std::move(process));
  return true;
}

std::string LoadedScript::Folder() const {
  // The slash is kept, so a file name can be appended directly: "a/b/x" gives "a/b/", and a bare
  // "x" gives an empty string.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

const std::string& LoadedScript::RawLine(int n) const {
  // A static, because the function returns a reference that must outlive the call when n is out of
  // range, as with the 0 of lines the engine adds.
  static const std::string kNone;
  return n >= 1 && static_cast<size_t>(n) <= rawLines.size() ? rawLines[static_cast<size_t>(n - 1)] : kNone;
}

void LoadedScript::Clear() { *this = LoadedScript(); }

namespace {

using Q = CScriptEngine;

// One DEF line; *error receives the text of a failure.
int ParseDefLine(ScriptDefBlock& def, const ScriptLine& line, const ScriptDialect& dialect, std::string* error) {
  // Needs at least one token; LoadScriptText skips empty lines before calling.
  const std::string& word = line.tokens[0];
  const size_t params = line.tokens.size() - 1;
  auto fail = [error](int code, const std::string& text) {
    *error = text;
    return code;
  };

  // Repeating one of these commands overwrites the earlier value, unlike CALL below, which refuses
  // a second one.
  if (std::string* field = QuotedDefField(def, word)) {
    if (params != 1) return fail(kErrSyntax, msg::kNeedOneParameter);
    if (!Q::IsQuotedToken(line.tokens[1])) return fail(kErrSyntax, msg::kFirstQuoted);
    *field = Q::UnquoteToken(line.tokens[1]);
    return kOk;
  }
  if (EqualsNoCase(word, "INCLUDE_FORWARD_SLASH_LINK_ENDINGS")) {
    if (params != 0) return fail(kErrSyntax, msg::kNoParametersNeeded);
    def.INCLUDE_FORWARD_SLASH_LINK_ENDINGS = true;
    return kOk;
  }
  if (EqualsNoCase(word, "CALL")) {
    if (params != 1) return fail(kErrSyntax, msg::kNeedOneParameter);
    if (!def.CALL.empty()) return fail(kErrSyntax, msg::kOneCallFromDef);
    def.CALL = line.tokens[1];
    return kOk;
  }
  if (EqualsNoCase(word, "HS_VERSION")) {
    if (params != 1) return fail(kErrSyntax, msg::kNeedOneParameter);
    double version = 0;
    if (Q::IsQuotedToken(line.tokens[1]) || ParseWholeNumber(line.tokens[1], &version) != 0 || version == 0) {
      return fail(kErrSyntax, msg::kFirstVersion);
    }
    // The version is only checked, not stored. This is the one code that makes LoadScriptText stop
    // early.
    if (version > dialect.maxVersion) return fail(kErrVersion, msg::kVersionTooNew);
    return kOk;
  }
  if (EqualsNoCase(word, "SCRIPT_FREQUENCY")) {
    if (params != 1) return fail(kErrSyntax, msg::kNeedOneParameter);
    int frequency = 0;
    if (Q::IsQuotedToken(line.tokens[1]) || ParseWholeInt(line.tokens[1], &frequency) != 0 || frequency <= 0) {
      return fail(kErrSyntax, msg::kFirstPositiveInteger);
    }
    def.SCRIPT_FREQUENCY = frequency;
    return kOk;
  }
  if (dialect.sortKeyword && EqualsNoCase(word, "SORT")) {
    if (params != 1) return fail(kErrSyntax, msg::kNeedOneParameter);
    if (Q::IsQuotedToken(line.tokens[1])) return fail(kErrSyntax, msg::kFirstNotQuoted);
    // Another unquoted word is accepted as well, but leaves def.SORT as it was.
    if (EqualsNoCase(line.tokens[1], "REVERSE")) def.SORT = "REVERSE";
    return kOk;
  }
  return fail(kErrSyntax, msg::kIllegalCommand);
}

int ParseSectionFrom(ScriptProcess& process, const ScriptLine& line, std::string* error) {
  const auto& t = line.tokens;
  auto fail = [error](const char* text) {
    *error = text;
    return kErrSyntax;
  };
  if (t.size() != 4) return fail(msg::kNeedThreeParameters);
  if (!Q::IsQuotedToken(t[1])) return fail(msg::kFirstQuoted);
  // Stored before the remaining tokens are checked, so a line that fails further on has already
  // changed the start.
  process.sectionStart = Q::UnquoteToken(t[1]);
  if (!EqualsNoCase(t[2], "TO")) return fail(msg::kSecondToQ);
  if (!Q::IsQuotedToken(t[3])) return fail(msg::kThirdQuoted);
  process.sectionEnd = Q::UnquoteToken(t[3]);
  return kOk;
}

// The lines of a process block that set its filters and section rather than run; *consumed
// tells them from run-time lines.
int ParseProcessLine(ScriptProcess& process, const ScriptLine& line, bool* consumed, std::string* error) {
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
  *consumed = true;
  // Each repeated filter line adds one more value to its list, in file order.
  for (const FilterList& f : kLists) {
    if (!EqualsNoCase(f.word, word)) continue;
    // A filter without its value is the same syntax error as an unquoted one.
    if (line.tokens.size() < 2 || !Q::IsQuotedToken(line.tokens[1])) {
      *error = msg::kFirstQuoted;
      return kErrSyntax;
    }
    (process.*f.list).push_back(Q::UnquoteToken(line.tokens[1]));
    return kOk;
  }
  if (EqualsNoCase(word, "INCLUDE_ALL_LINKS")) {
    process.includeAllLinks = true;
    return kOk;
  }
  if (EqualsNoCase(word, "INCLUDE_ALL_IMAGES")) {
    process.includeAllImages = true;
    return kOk;
  }
  if (EqualsNoCase(word, "SECTION_FROM")) return ParseSectionFrom(process, line, error);
  *consumed = false;
  return kOk;
}

}  // namespace

// Adds to *script without clearing it. After a syntax error loading goes on, so one pass can
// report several; the result is the code of the last error raised, or kOk.
int LoadScriptText(std::string_view content, LoadedScript* script, const LoadErrorReport& report,
                   const ScriptDialect& dialect) {
  enum class State { Outside, Def, Process };
  State state = State::Outside;
  int result = kOk;
  int lineNumber = 0;
  auto raise = [&](int code, const std::string& text) {
    result = code;
    if (report) report(code, lineNumber, text);
  };
  size_t begin = 0;
  while (begin < content.size()) {
    size_t end = content.find('\n', begin);
    const size_t next = end == std::string_view::npos ? content.size() : end + 1;
    if (end == std::string_view::npos) end = content.size();
    std::string raw(content.substr(begin, end - begin));
    // '\r' is not a separator, so without this the last token of a CRLF line would carry it and
    // END would not be recognised.
    if (end < content.size() && !raw.empty() && raw.back() == '\r') raw.pop_back();
    begin = next;

    // Blank and comment lines are stored too, before the skip below, so that RawLine(n) matches
    // lineNumber.
    script->rawLines.push_back(raw);
    ++lineNumber;
    ScriptLine line{lineNumber, CScriptEngine::Tokenize(raw)};
    if (line.tokens.empty()) continue;
    const std::string& word = line.tokens[0];
    const size_t params = line.tokens.size() - 1;

    const bool keyword = ScriptKeywordTable::Find(word) >= 0 && (dialect.sortKeyword || !EqualsNoCase(word, "SORT"));
    // Does not skip the line: in a DEF block the same word is then reported again as illegal, and
    // in a process it is still kept as a run-time line.
    if (!keyword) raise(kErrSyntax, msg::kUnknownCommand);

    if (state == State::Outside) {
      // The block words are compared with exact case, though Find ignores it: begin_def passes as
      // a keyword but does not open a block.
      if (word == "BEGIN_DEF") {
        if (params != 0) {
          raise(kErrSyntax, msg::kNoParametersAllowed);
        } else {
          state = State::Def;
        }
      } else if (word == "BEGIN_PROCESS") {
        if (params != 1) {
          raise(kErrSyntax, msg::kOnlyOneParameter);
        } else if (!script->AddProcess(line.tokens[1])) {
          // The state stays Outside, so the lines of a duplicate block are reported as misplaced
          // rather than added to the first process.
          raise(kErrSyntax, msg::kProcessExists);
        } else {
          state = State::Process;
        }
      } else {
        raise(kErrSyntax, msg::kNoCommandsHere);
      }
      continue;
    }

    if (word == "END") {
      // An END with parameters is reported and leaves the block open.
      if (params != 0) {
        raise(kErrSyntax, msg::kNoParametersAllowed);
      } else {
        state = State::Outside;
      }
      continue;
    }

    std::string error;
    int r;
    if (state == State::Def) {
      r = ParseDefLine(script->def, line, dialect, &error);  // a DEF line is used up whether accepted or not
    } else {
      // The open block is the last process, since this state is entered only after AddProcess has
      // appended it.
      ScriptProcess& process = script->processes.back();
      bool consumed = false;
      r = ParseProcessLine(process, line, &consumed, &error);
      // The move empties line, and word refers into its tokens, so neither may be read after this.
      // A filter line that failed counts as consumed and is not kept.
      if (!consumed) process.lines.push_back(std::move(line));
    }
    if (r != kOk) {
      raise(r, error);
      if (r == kErrVersion) return r;
    }
  }
  return result;
}

}  // namespace cv::engine
