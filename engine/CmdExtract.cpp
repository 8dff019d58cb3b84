// Text extraction commands: ARTICLE_FROM, FIND_LINE, VAR_FIND_LINE, SPLIT_BODY_FROM and TEST_PRINT.
#include "engine/EngineMessages.h"
#include "engine/ScriptEngine.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

namespace {

// Every exact occurrence of what in text, left to right and not overlapping, replaced by with.
// what is the article body, as long as the page and chosen by the page, so the search is
// linear (Knuth-Morris-Pratt) rather than a plain find that a crafted page can make quadratic.
std::string ReplaceEvery(const std::string& text, const std::string& what, std::string_view with) {
  if (what.empty()) return text;
  std::vector<size_t> border(what.size(), 0);  // longest proper border of what[0..i]
  for (size_t i = 1, k = 0; i < what.size(); ++i) {
    while (k > 0 && what[i] != what[k]) k = border[k - 1];
    if (what[i] == what[k]) ++k;
    border[i] = k;
  }
  std::string out;
  size_t flushed = 0;
  size_t matched = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    while (matched > 0 && text[i] != what[matched]) matched = border[matched - 1];
    if (text[i] == what[matched]) ++matched;
    if (matched == what.size()) {
      const size_t at = i + 1 - matched;
      out.append(text, flushed, at - flushed);
      out += with;
      flushed = i + 1;
      matched = 0;
    }
  }
  out.append(text, flushed, std::string::npos);
  return out;
}

// The pieces of text between start and end markers (case ignored), in order. After a piece the
// next start is looked for from its end marker.
// The text is lower-cased once, so a page with many pieces is not folded again for each one.
void CollectPieces(const std::string& text, const std::string& start, const std::string& end,
                   std::vector<std::string>* out) {
  if (start.empty()) return;
  const std::string lower = AsciiLowerCopy(text);
  const std::string lowerStart = AsciiLowerCopy(start);
  const std::string lowerEnd = AsciiLowerCopy(end);
  size_t from = 0;
  for (;;) {
    const size_t at = lower.find(lowerStart, from);
    if (at == std::string::npos) return;
    const size_t pieceStart = at + lowerStart.size();
    const size_t pieceEnd = lowerEnd.empty() ? std::string::npos : lower.find(lowerEnd, pieceStart);
    // With no end marker behind this start there is none behind any later start either: no
    // further piece can follow, and searching on from each start made a page quadratic.
    if (pieceEnd == std::string::npos) return;
    out->push_back(text.substr(pieceStart, pieceEnd - pieceStart));
    from = pieceEnd;
  }
}

}  // namespace

void CScriptEngine::AddExtractCommands(std::vector<CommandEntry>* table) {
  table->push_back({"ARTICLE_FROM", [](CScriptEngine& e, const ScriptLine& line, std::string&) {
                      return e.CmdArticleFrom(line);
                    }});
  table->push_back({"FIND_LINE", [](CScriptEngine& e, const ScriptLine& line, std::string&) {
                      return e.CmdFindLine(line, e.article_.page);
                    }});
  table->push_back({"VAR_FIND_LINE", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdFindLine(line, var);
                    }});
  table->push_back({"SPLIT_BODY_FROM", [](CScriptEngine& e, const ScriptLine& line, std::string&) {
                      return e.CmdSplitBodyFrom(line);
                    }});
  table->push_back({"TEST_PRINT", [](CScriptEngine& e, const ScriptLine& line, std::string& var) {
                      return e.CmdTestPrint(line, var);
                    }});
}

int CScriptEngine::CmdArticleFrom(const ScriptLine& line) {
  const auto& t = line.tokens;
  if (t.size() != 4) return Fail(kErrSyntax, msg::kNeedThreeParameters);
  if (!IsQuotedToken(t[1])) return Fail(kErrSyntax, msg::kFirstQuoted);
  if (!EqualsNoCase(t[2], "TO")) return Fail(kErrSyntax, msg::kSecondToQ);
  if (!IsQuotedToken(t[3])) return Fail(kErrSyntax, msg::kThirdQuoted);

  const std::string start = UnquoteToken(t[1]);
  const std::string end = UnquoteToken(t[3]);
  if (start.empty() || end.empty()) {
    article_.body = article_.page;
  } else if (CutBetween(article_.page, &article_.body, start, end, false, false, 0) != 0) {
    return Fail(kErrExtract, msg::kArticleFailed);
  }
  article_.pageRemainder = ReplaceEvery(article_.page, article_.body, " ");
  return 0;
}

int CScriptEngine::CmdFindLine(const ScriptLine& line, const std::string& text) {
  article_.line.clear();
  const auto& t = line.tokens;
  const size_t params = t.size() - 1;
  if (params % 2 == 0) return Fail(kErrSyntax, msg::kIncorrectParameterCount);
  if (text.empty()) return 0;

  size_t from = 0;
  while (from < text.size()) {
    size_t lf = text.find('\n', from);
    if (lf == std::string::npos) lf = text.size();
    const std::string_view candidate(text.data() + from, lf - from);
    from = lf + 1;
    if (candidate.empty()) continue;

    // Parameters are checked only as far as this line gets: a line that lacks a string ends
    // the walk before any later parameter is looked at.
    bool passes = true;
    for (size_t i = 1; i <= params && passes; ++i) {
      if (i % 2 == 1) {
        if (!IsQuotedToken(t[i])) return Fail(kErrSyntax, msg::kIncorrectParameter + t[i]);
        passes = FindText(candidate, UnquoteToken(t[i]), 0, false) >= 0;
      } else if (!EqualsNoCase(t[i], "AND")) {
        return Fail(kErrSyntax, msg::kMissingAnd);
      }
    }
    if (passes) {
      article_.line = std::string(candidate);
      return 0;
    }
  }
  return 0;
}

int CScriptEngine::CmdSplitBodyFrom(const ScriptLine& line) {
  const auto& t = line.tokens;
  if (t.size() != 8) return Fail(kErrSyntax, msg::kNeedSevenParameters);
  if (!IsQuotedToken(t[1])) return Fail(kErrSyntax, msg::kFirstAQuoted);
  if (!EqualsNoCase(t[2], "TO")) return Fail(kErrSyntax, msg::kSecondTo);
  if (!IsQuotedToken(t[3])) return Fail(kErrSyntax, msg::kThirdAQuoted);
  if (!EqualsNoCase(t[4], "TITLE_FROM")) return Fail(kErrSyntax, msg::kFourthTitleFrom);
  if (!IsQuotedToken(t[5])) return Fail(kErrSyntax, msg::kFifthAQuoted);
  if (!EqualsNoCase(t[6], "TO")) return Fail(kErrSyntax, msg::kSixthTo);
  if (!IsQuotedToken(t[7])) return Fail(kErrSyntax, msg::kSeventhAQuoted);

  CollectPieces(article_.body, UnquoteToken(t[1]), UnquoteToken(t[3]), &article_.splitParts);
  CollectPieces(article_.body, UnquoteToken(t[5]), UnquoteToken(t[7]), &article_.splitTitles);
  if (!article_.splitParts.empty()) article_.splitMode = true;
  return 0;
}

int CScriptEngine::CmdTestPrint(const ScriptLine& line, const std::string& var) {
  const auto& t = line.tokens;
  if (t.size() != 2) return Fail(kErrSyntax, msg::kNeedOneParameter);
  std::string text;
  if (EqualsNoCase(t[1], "VAR")) {
    text = var;
  } else if (IsQuotedToken(t[1])) {
    text = UnquoteToken(t[1]);
  } else {
    return Fail(kErrSyntax, msg::kSecondVarOrQuoted);
  }
  if (runLog_) {
    // Like every run-log write, a failure here must not stop the run.
    const std::string out = "\nTEST PRINT : " + text + "\n\n";
    std::fwrite(out.data(), 1, out.size(), runLog_.get());
    std::fflush(runLog_.get());
  }
  return 0;
}

}  // namespace cv::engine
