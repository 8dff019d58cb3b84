// Reaches the engine's text state, so a test can run one command line on a chosen VAR, page,
// LINE or link and read back every text and field the command may have changed.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "engine/ScriptEngine.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

struct TextCommandsTestPeer {
  // Runs one script line as the dispatcher does, in the top frame (a plain frame is pushed when
  // the stack is empty), with *var as that frame's VAR; *var receives the VAR afterwards.
  static int RunLine(CScriptEngine& e, const std::string& text, std::string* var) {
    if (e.frames_.empty()) e.PushFrame(0, false, 0);
    e.currentFrame_ = e.TopIndex();
    bool pushed = false;
    e.pushed_ = &pushed;
    const ScriptLine line{1, CScriptEngine::Tokenize(text)};
    CallFrame& frame = e.CurrentFrame();
    frame.VAR = *var;
    int r = kErrSyntax;
    for (const CommandEntry& entry : CScriptEngine::Commands()) {
      if (EqualsNoCase(entry.word, line.tokens[0])) {
        r = entry.run(e, line, frame.VAR);
        break;
      }
    }
    *var = frame.VAR;
    return r;
  }
  // Places the top frame in a list, as a repeat frame visiting that entry stands.
  static void SetFramePosition(CScriptEngine& e, int list, int position) {
    if (e.frames_.empty()) e.PushFrame(0, true, list);
    e.frames_.back()->listIndex = list;
    e.frames_.back()->position = position;
  }
  static void AddToList(CScriptEngine& e, int list, const std::string& url) { e.AppendToList(list, url); }

  static void SetPage(CScriptEngine& e, const std::string& v) { e.page_ = v; }
  static void SetBody(CScriptEngine& e, const std::string& v) { e.body_ = v; }
  static void SetRemainder(CScriptEngine& e, const std::string& v) { e.pageRemainder_ = v; }
  static void SetLine(CScriptEngine& e, const std::string& v) { e.lineValue_ = v; }
  static void SetLink(CScriptEngine& e, const std::string& v) { e.link_ = v; }
  static void SetPageUrl(CScriptEngine& e, const std::string& v) { e.pageUrl_ = v; }
  static void SetStored(CScriptEngine& e, int n, const std::string& v) { e.storeVars_.at(static_cast<size_t>(n - 1)) = v; }
  static void SetSplitMode(CScriptEngine& e, bool on) { e.splitMode_ = on; }
  static void SetRunLogPath(CScriptEngine& e, const std::string& path) { e.runLog_.reset(std::fopen(path.c_str(), "wb")); }
  static void CloseRunLog(CScriptEngine& e) { e.runLog_.reset(); }

  static const std::string& Line(const CScriptEngine& e) { return e.lineValue_; }
  static const std::string& Remainder(const CScriptEngine& e) { return e.pageRemainder_; }
  static const std::string& Stored(const CScriptEngine& e, int n) { return e.storeVars_.at(static_cast<size_t>(n - 1)); }
  static const std::vector<std::string>& SplitParts(const CScriptEngine& e) { return e.splitParts_; }
  static const std::vector<std::string>& SplitTitles(const CScriptEngine& e) { return e.splitTitles_; }
  static bool SplitMode(const CScriptEngine& e) { return e.splitMode_; }

  // The article fields, in the order the field commands name them.
  struct Fields {
    std::string title, author, primary, secondary, region, dateText, year, month, day, hour, minute;
    bool operator==(const Fields&) const = default;
  };
  static Fields GetFields(const CScriptEngine& e) {
    return {e.title_, e.author_, e.primaryCategory_, e.secondaryCategory_, e.region_, e.dateText_,
            e.year_,  e.month_,  e.day_,             e.hour_,             e.minute_};
  }
};

inline void PrintTo(const TextCommandsTestPeer::Fields& f, std::ostream* os) {
  *os << "{title=" << f.title << " author=" << f.author << " primary=" << f.primary << " secondary=" << f.secondary
      << " region=" << f.region << " date=" << f.dateText << " y=" << f.year << " m=" << f.month << " d=" << f.day
      << " h=" << f.hour << " mi=" << f.minute << "}";
}

}  // namespace cv::engine
