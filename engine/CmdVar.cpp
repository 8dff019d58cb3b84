// VAR commands: loading, editing and storing the frame's working text.
#include <algorithm>
#include <array>
#include <optional>

#include "engine/EngineMessages.h"
#include "engine/ScriptEngine.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

namespace {


// Every exact occurrence of what, left to right, replaced by with; the inserted text is not
// searched again. An empty what changes nothing. Once the result outgrows the VAR limit the
// walk stops: the step then ends the run instead of building a text that exhausts memory.
std::string ReplaceEveryExact(const std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return text;
  std::string out;
  size_t from = 0;
  for (size_t at = text.find(what); at != std::string::npos && out.size() <= kMaxVarBytes;
       at = text.find(what, from)) {
    out.append(text, from, at - from);
    out += with;
    from = at + what.size();
  }
  out.append(text, from, std::string::npos);
  return out;
}

// The syntax texts of one range command, which the script language words differently per command.
struct RangeTexts {
  const char* first;
  const char* second;
  const char* third;
  bool stopBeforeTo;  // a quoted start marker that is missing ends the command before "TO" is checked
};

const RangeTexts kRemoveFromTexts = {
    msg::kFirstVarStartQuotedQ,
    msg::kSecondToQDot,
    msg::kThirdVarEndQuotedQ, false};
const RangeTexts kRemoveAllFromTexts = {
    msg::kFirstVarStartQuoted,
    msg::kSecondToQDot,
    msg::kThirdVarEndQuoted, false};
const RangeTexts kReplaceFromTexts = {
    msg::kFirstVarStartQuoted,
    msg::kSecondToDot,
    msg::kThirdAVarEndQuoted, true};

struct Range {
  size_t start = 0;
  size_t end = 0;
  bool found = false;
};

// Reads "start TO end" from tokens 1-3 and finds the first range in var: a quoted end marker
// is looked for right after the start marker (from 0 with VAR_START). Returns the syntax text of
// a bad token, or nullptr.
const char* FindRange(const std::vector<std::string>& t, const std::string& var, const RangeTexts& texts,
                      Range* range) {
  *range = Range();
  size_t endFrom = 0;
  bool startFound = false;
  if (EqualsNoCase(t[1], "VAR_START")) {
    range->start = 0;
    startFound = true;
  } else if (CScriptEngine::IsQuotedToken(t[1])) {
    const std::string marker = CScriptEngine::UnquoteToken(t[1]);
    const int at = FindText(var, marker, 0, false);
    if (at >= 0) {
      range->start = static_cast<size_t>(at);
      endFrom = range->start + marker.size();
      startFound = true;
    }
  } else {
    return texts.first;
  }
  if (!startFound && texts.stopBeforeTo) return nullptr;
  if (!EqualsNoCase(t[2], "TO")) return texts.second;
  if (!startFound) return nullptr;

  if (EqualsNoCase(t[3], "VAR_END")) {
    range->end = var.size();
  } else if (CScriptEngine::IsQuotedToken(t[3])) {
    const std::string marker = CScriptEngine::UnquoteToken(t[3]);
    const int at = FindText(var, marker, static_cast<int>(endFrom), false);
    if (at < 0) return nullptr;
    range->end = static_cast<size_t>(at) + marker.size();
  } else {
    return texts.third;
  }
  range->found = true;
  return nullptr;
}

// The markers of a range command; an absent marker stands for VAR_START or VAR_END.
struct RangeMarkers {
  std::optional<std::string> start;
  std::optional<std::string> end;
};

RangeMarkers MarkersOf(const std::vector<std::string>& t) {
  RangeMarkers m;
  if (!EqualsNoCase(t[1], "VAR_START")) m.start = CScriptEngine::UnquoteToken(t[1]);
  if (!EqualsNoCase(t[3], "VAR_END")) m.end = CScriptEngine::UnquoteToken(t[3]);
  return m;
}

// VAR_REMOVE_ALL_FROM: removes ranges as repeated single removals would, each searching the
// text afresh from 0, in one walk. The text before a removed range holds no whole start marker
// (the range began at the first one), so that prefix is final except for its last
// (marker length - 1) bytes, which may join the text behind the cut into a new start marker.
// out holds the text before the walk position; the VAR at any moment is out + text[pos..].
std::string RemoveEveryRange(const std::string& text, const RangeMarkers& m) {
  if ((m.start && m.start->empty()) || (m.end && m.end->empty())) return text;  // never found
  const std::string lower = AsciiLowerCopy(text);
  const std::string start = m.start ? AsciiLowerCopy(*m.start) : std::string();
  const std::string end = m.end ? AsciiLowerCopy(*m.end) : std::string();
  std::string out;
  std::string lowerOut;
  size_t pos = 0;
  while (!out.empty() || pos < text.size()) {
    size_t cut = 0;      // where the range begins, in VAR
    size_t endFrom = 0;  // where its end marker is looked for, in text
    if (!m.start) {
      // A range from VAR_START takes the whole of out each time, so out is always empty here.
      endFrom = pos;
    } else {
      const size_t tail = std::min(out.size(), start.size() - 1);
      const std::string window = lowerOut.substr(out.size() - tail) + lower.substr(pos, start.size() - 1);
      const size_t j = window.find(start);
      if (j != std::string::npos && j < tail) {
        cut = out.size() - tail + j;
        endFrom = pos + (j + start.size() - tail);
      } else {
        const size_t k = lower.find(start, pos);
        if (k == std::string::npos) break;
        cut = out.size() + (k - pos);
        endFrom = k + start.size();
      }
    }
    size_t resume = text.size();
    if (m.end) {
      const size_t k = lower.find(end, endFrom);
      if (k == std::string::npos) break;
      resume = k + end.size();
    }
    if (cut >= out.size()) {
      const size_t kept = cut - out.size();
      out.append(text, pos, kept);
      lowerOut.append(lower, pos, kept);
    } else {
      out.resize(cut);
      lowerOut.resize(cut);
    }
    pos = resume;
  }
  return out + text.substr(std::min(pos, text.size()));
}

// VAR_REPLACE_ALL_FROM: every repetition searches behind the text the previous one inserted,
// so all before that point is final and one walk over the text does the whole command.
std::string ReplaceEveryRange(const std::string& text, const RangeMarkers& m, const std::string& with) {
  if ((m.start && m.start->empty()) || (m.end && m.end->empty())) return text;  // never found
  const std::string lower = AsciiLowerCopy(text);
  const std::string start = m.start ? AsciiLowerCopy(*m.start) : std::string();
  const std::string end = m.end ? AsciiLowerCopy(*m.end) : std::string();
  std::string out;
  size_t pos = 0;
  while ((!out.empty() || pos < text.size()) && out.size() <= kMaxVarBytes) {  // see ReplaceEveryExact
    size_t cut = pos;
    size_t endFrom = pos;
    if (m.start) {
      cut = lower.find(start, pos);
      if (cut == std::string::npos) break;
      endFrom = cut + start.size();
    }
    size_t resume = text.size();
    if (m.end) {
      const size_t k = lower.find(end, endFrom);
      if (k == std::string::npos) break;
      resume = k + end.size();
    }
    if (m.start) {
      out.append(text, pos, cut - pos);
    } else {
      out.clear();  // a range from VAR_START replaces everything before its end
    }
    out += with;
    pos = resume;
    if (!m.start && !m.end) break;
  }
  return out + text.substr(std::min(pos, text.size()));
}

// An unquoted whole decimal number other than 0.
bool ParseNonZeroInt(const std::string& token, int* value) {
  return !CScriptEngine::IsQuotedToken(token) && ParseWholeInt(token, value) == 0 && *value != 0;
}

struct MonthName {
  std::string_view name;
  std::string_view number;
};

// Long names come before their abbreviations so that "March" does not leave "03ch".
constexpr std::array<MonthName, 23> kMonthNames = {{
    {"January", "01"}, {"Jan", "01"}, {"February", "02"}, {"Feb", "02"}, {"March", "03"}, {"Mar", "03"},
    {"April", "04"}, {"Apr", "04"}, {"May", "05"}, {"June", "06"}, {"Jun", "06"}, {"July", "07"},
    {"Jul", "07"}, {"August", "08"}, {"Aug", "08"}, {"September", "09"}, {"Sep", "09"}, {"October", "10"},
    {"Oct", "10"}, {"November", "11"}, {"Nov", "11"}, {"December", "12"}, {"Dec", "12"},
}};

constexpr std::string_view kStoreVarPrefix = "STORE_VAR_";
constexpr std::array<std::string_view, 10> kStoreVarWords = {
    "STORE_VAR_1", "STORE_VAR_2", "STORE_VAR_3", "STORE_VAR_4", "STORE_VAR_5",
    "STORE_VAR_6", "STORE_VAR_7", "STORE_VAR_8", "STORE_VAR_9", "STORE_VAR_10"};

}  // namespace

void CScriptEngine::AddVarCommands(std::vector<CommandEntry>* table) {
  table->push_back({"VAR", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVar(line, var);
                    }});
  table->push_back({"VAR_REMOVE", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVarRemove(line, var, false);
                    }});
  table->push_back({"VAR_REMOVE_ALL", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVarRemove(line, var, true);
                    }});
  table->push_back({"VAR_REPLACE", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVarReplace(line, var, false);
                    }});
  table->push_back({"VAR_REPLACE_ALL", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVarReplace(line, var, true);
                    }});
  table->push_back({"VAR_REMOVE_FROM", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVarRemoveFrom(line, var, false);
                    }});
  table->push_back({"VAR_REMOVE_ALL_FROM", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVarRemoveFrom(line, var, true);
                    }});
  table->push_back({"VAR_REMOVE_FROM_REVERSE", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVarRemoveFromReverse(line, var);
                    }});
  table->push_back({"VAR_REPLACE_FROM", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVarReplaceFrom(line, var, false);
                    }});
  table->push_back({"VAR_REPLACE_ALL_FROM", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVarReplaceFrom(line, var, true);
                    }});
  table->push_back({"VAR_INSERT_AT", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVarInsertAt(line, var);
                    }});
  table->push_back({"VAR_DELETE_AT", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVarDeleteAt(line, var);
                    }});
  table->push_back({"VAR_MONTH_NUM", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdVarMonthNum(line, var);
                    }});
  for (std::string_view word : kStoreVarWords) {
    table->push_back({word, [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                        // The dispatcher matched the word, so it ends in the variable's number.
                        int number = 0;
                        ParseWholeInt(std::string_view(line.tokens[0]).substr(kStoreVarPrefix.size()), &number);
                        return e.CmdStoreVar(line, var, number);
                      }});
  }
}

int CScriptEngine::CmdVar(const ScriptLine& line, std::string& var) {
  const auto& t = line.tokens;
  if (t.size() != 2) return Fail(kErrSyntax, msg::kNeedOneParameter);
  const std::string& operand = t[1];
  std::string value;
  if (IsQuotedToken(operand)) {
    value = UnquoteToken(operand);
  } else if (EqualsNoCase(operand, "LINE")) {
    value = article_.line;
  } else if (EqualsNoCase(operand, "URL")) {
    value = article_.pageUrl;
  } else if (EqualsNoCase(operand, "LINK")) {
    value = links_.current;
  } else if (EqualsNoCase(operand, "BODY")) {
    value = article_.body;
  } else if (EqualsNoCase(operand, "PAGE")) {
    value = article_.page;
  } else if (RetrieveStoredVar(operand, &value) != 0) {
    return Fail(kErrSyntax, msg::kUnknownFirst);
  }
  var = std::move(value);
  return 0;
}

int CScriptEngine::CmdVarRemove(const ScriptLine& line, std::string& var, bool all) {
  const auto& t = line.tokens;
  if (t.size() != 2) return Fail(kErrSyntax, msg::kNeedOneParameter);
  if (var.empty()) return 0;
  if (!IsQuotedToken(t[1])) return Fail(kErrSyntax, msg::kFirstAQuoted);
  const std::string marker = UnquoteToken(t[1]);
  if (all) {
    var = ReplaceEveryExact(var, marker, "");
  } else if (const int at = FindText(var, marker, 0, false); at >= 0) {
    var.erase(static_cast<size_t>(at), marker.size());
  }
  return 0;
}

int CScriptEngine::CmdVarReplace(const ScriptLine& line, std::string& var, bool all) {
  const auto& t = line.tokens;
  if (t.size() != 4) return Fail(kErrSyntax, msg::kNeedThreeParameter);
  if (var.empty()) return 0;
  if (!IsQuotedToken(t[1])) return Fail(kErrSyntax, msg::kFirstAQuoted);
  if (!EqualsNoCase(t[2], "WITH")) return Fail(kErrSyntax, msg::kSecondWith);
  if (!IsQuotedToken(t[3])) return Fail(kErrSyntax, msg::kThirdAQuoted);
  const std::string oldText = UnquoteToken(t[1]);
  const std::string newText = UnquoteToken(t[3]);
  if (all) {
    var = ReplaceEveryExact(var, oldText, newText);
  } else if (const int at = FindText(var, oldText, 0, false); at >= 0) {
    var.replace(static_cast<size_t>(at), oldText.size(), newText);
  }
  return 0;
}

int CScriptEngine::CmdVarRemoveFrom(const ScriptLine& line, std::string& var, bool all) {
  const auto& t = line.tokens;
  if (t.size() != 4) return Fail(kErrSyntax, msg::kNeedThreeParameters);
  if (var.empty()) return 0;
  Range range;
  if (const char* error = FindRange(t, var, all ? kRemoveAllFromTexts : kRemoveFromTexts, &range)) {
    return Fail(kErrSyntax, error);
  }
  if (!range.found) return 0;
  if (all) {
    var = RemoveEveryRange(var, MarkersOf(t));
  } else {
    var.erase(range.start, range.end - range.start);
  }
  return 0;
}

int CScriptEngine::CmdVarRemoveFromReverse(const ScriptLine& line, std::string& var) {
  const auto& t = line.tokens;
  if (t.size() != 4) return Fail(kErrSyntax, msg::kNeedThreeParameters);
  if (var.empty()) return 0;

  size_t end = 0;
  bool endFound = false;
  if (EqualsNoCase(t[1], "VAR_END")) {
    end = var.size();
    endFound = true;
  } else if (IsQuotedToken(t[1])) {
    const std::string marker = UnquoteToken(t[1]);
    if (const int at = FindLastNoCase(var, marker, -1); at >= 0) {
      end = static_cast<size_t>(at) + marker.size();
      endFound = true;
    }
  } else {
    return Fail(kErrSyntax, msg::kFirstVarEndQuotedQ);
  }
  if (!EqualsNoCase(t[2], "TO")) return Fail(kErrSyntax, msg::kSecondToQDot);
  if (!endFound) return 0;

  size_t start = 0;
  if (EqualsNoCase(t[3], "VAR_START")) {
    start = 0;
  } else if (IsQuotedToken(t[3])) {
    const int at = FindLastNoCase(var, UnquoteToken(t[3]), static_cast<int>(end));
    if (at < 0) return 0;
    start = static_cast<size_t>(at);
  } else {
    return Fail(kErrSyntax, msg::kThirdVarStartQuotedQ);
  }
  var.erase(start, end - start);
  return 0;
}

int CScriptEngine::CmdVarReplaceFrom(const ScriptLine& line, std::string& var, bool all) {
  const auto& t = line.tokens;
  if (t.size() != 6) return Fail(kErrSyntax, msg::kNeedFiveParameters);
  if (var.empty()) return 0;
  Range range;
  if (const char* error = FindRange(t, var, kReplaceFromTexts, &range)) return Fail(kErrSyntax, error);
  if (!range.found) return 0;
  if (!EqualsNoCase(t[4], "WITH")) return Fail(kErrSyntax, msg::kFourthWith);
  if (!IsQuotedToken(t[5])) return Fail(kErrSyntax, msg::kFifthAQuoted);
  const std::string newText = UnquoteToken(t[5]);
  if (all) {
    // Later repetitions search behind the text just inserted, so a new text that holds the
    // markers is never replaced again and the command ends.
    var = ReplaceEveryRange(var, MarkersOf(t), newText);
  } else {
    var.replace(range.start, range.end - range.start, newText);
  }
  return 0;
}

int CScriptEngine::CmdVarInsertAt(const ScriptLine& line, std::string& var) {
  const auto& t = line.tokens;
  if (t.size() != 3) return Fail(kErrSyntax, msg::kNeedTwoParameters);
  long long position = 0;
  int number = 0;
  if (EqualsNoCase(t[1], "VAR_START")) {
    position = 0;
  } else if (EqualsNoCase(t[1], "VAR_END")) {
    position = static_cast<long long>(var.size());
  } else if (ParseNonZeroInt(t[1], &number)) {
    position = number;
  } else {
    return Fail(kErrSyntax, msg::kFirstPosition);
  }
  std::string text;
  if (RetrieveStoredVar(t[2], &text) != 0) {
    if (!IsQuotedToken(t[2])) {
      return Fail(kErrSyntax,
                  msg::kSecondQuotedOrStored);
    }
    text = UnquoteToken(t[2]);
  }
  const long long length = static_cast<long long>(var.size());
  if (position < 0) position += length;
  position = std::clamp(position, 0LL, length);
  var.insert(static_cast<size_t>(position), text);
  return 0;
}

int CScriptEngine::CmdVarDeleteAt(const ScriptLine& line, std::string& var) {
  const auto& t = line.tokens;
  if (t.size() != 2) return Fail(kErrSyntax, msg::kNeedOneParameter);
  int number = 0;
  if (!ParseNonZeroInt(t[1], &number)) {
    return Fail(kErrSyntax, msg::kFirstNonZeroInteger);
  }
  const long long length = static_cast<long long>(var.size());
  long long keep = number;
  if (keep < 0) keep += length;
  if (keep <= 0) {
    var.clear();
  } else if (keep < length) {
    var.resize(static_cast<size_t>(keep));
  }
  return 0;
}

int CScriptEngine::CmdVarMonthNum(const ScriptLine& line, std::string& var) {
  if (line.tokens.size() != 1) return Fail(kErrSyntax, msg::kNoParameters);
  if (var.empty()) return 0;
  for (const MonthName& month : kMonthNames) {
    if (var.find(month.name) == std::string::npos) continue;
    var = ReplaceEveryExact(var, std::string(month.name), std::string(month.number));
    return 0;
  }
  return 0;
}

int CScriptEngine::CmdStoreVar(const ScriptLine& line, const std::string& var, int number) {
  if (line.tokens.size() != 1) return Fail(kErrSyntax, msg::kNoParameters);
  if (number < 1 || number > 10) {
    return Fail(kErrSyntax, msg::kIllegalCommand);
  }
  stack_.Store(number, var);
  return 0;
}

}  // namespace cv::engine
