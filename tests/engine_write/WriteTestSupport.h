// Helpers for the article writing tests: a sink that keeps every article field, and a peer that
// sets the engine's article state the field and extraction commands would otherwise set.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ScriptEngine.h"
#include "tests/support/TestEnv.h"

namespace cv::engine {

// Lets a test drive article writing directly, with no script text to parse, and see what the
// engine reports. A peer starts an update or test run, places the page, fields, date, split parts
// or follow-on queue straight into the engine's members, then calls the write commands itself.
// Results come back two ways: as the peer's return values and getters, and through a status sink
// that keeps messages and written articles in order of arrival. Start the run before setting
// anything else, since both starters reset the engine.
struct WrittenArticle {
  std::string fileName, title, source, primary, secondary, region, author;
  std::time_t date = 0;
  std::string defaultFavicon, startUrl, pageUrl;
};

class KeepingSink : public CEngineStatusSink {
 public:
  void OnEngineMessage(const std::string& text, int kind) override { messages.push_back({text, kind}); }
  void OnArticleWritten(const std::string& fileName, const std::string& title, const std::string& source,
                        const std::string& primary, const std::string& secondary, const std::string& region,
                        const std::string& author, std::time_t date, const std::string& defaultFavicon,
                        const std::string& startUrl, const std::string& pageUrl) override {
    // The values are matched to WrittenArticle by position. Nearly all are strings, so swapping
    // two here or in the struct still compiles and puts them in the wrong members.
    articles.push_back(
        {fileName, title, source, primary, secondary, region, author, date, defaultFavicon, startUrl, pageUrl});
  }
  // Matches the whole message text exactly, whatever its kind; part of a message does not count.
  bool Logged(const std::string& text) const {
    for (const auto& m : messages) {
      if (m.first == text) return true;
    }
    return false;
  }
  std::vector<std::pair<std::string, int>> messages;
  std::vector<WrittenArticle> articles;
};

// The parts stay text, so a leading zero as in "07" or an empty part survives the trip through
// SetDate and Date.
struct DateParts {
  std::string year, month, day, hour, minute;
};

struct WriteTestPeer {
  // An update run into articles, as Run sets it up, without a script.
  static void StartUpdateRun(CScriptEngine& e, const std::filesystem::path& articles, const std::string& source) {
    // Reset comes first so that it cannot undo the assignments below.
    e.Reset();
    e.runState_ = kRunStateUpdate;
    e.SetArticlesFolder(articles.string());
    e.def_.source = source;
  }
  // A test run of a script in folder, with its output file open.
  static int StartTestRun(CScriptEngine& e, const std::filesystem::path& folder, const std::string& source) {
    e.Reset();
    e.runState_ = kRunStateTest;
    e.scriptPath_ = (folder / "Loop_harvo.txt").string();
    e.SetArticlesFolder(folder.string());
    e.def_.source = source;
    // The file is opened last, once the run state, script path and folder are in place. The result
    // goes back to the test, which can check that the open worked.
    return e.OpenOutputFile();
  }
  static void OpenRunLog(CScriptEngine& e, const std::filesystem::path& path) {
    // Mode "wb" empties an existing file. Call CloseRunLog before reading the log back, as stdio
    // may still hold text in its buffer.
    e.runLog_.reset(std::fopen(path.c_str(), "wb"));
  }
  static void CloseRunLog(CScriptEngine& e) { e.runLog_.reset(); }
  static void LoadHistory(CScriptEngine& e, const std::filesystem::path& path) { e.history_.Load(path.string()); }
  static void SaveHistory(CScriptEngine& e, const std::filesystem::path& path) {
    e.history_.Save(path.string());
    e.history_.Close();
  }
  // A downloaded page whose article is body.
  static void SetPage(CScriptEngine& e, const std::string& url, const std::string& body) {
    // The remainder keeps its earlier value; a test that depends on it sets it with SetRemainder.
    e.pageUrl_ = url;
    e.page_ = body;
    e.body_ = body;
  }
  // Clears the page alone: the body and the page URL stay as they were.
  static void SetEmptyPage(CScriptEngine& e) { e.page_.clear(); }
  static void SetRemainder(CScriptEngine& e, const std::string& remainder) { e.pageRemainder_ = remainder; }
  // The process whose picture filters apply (WRITE_ARTICLE runs in process 0 here).
  static void SetProcess(CScriptEngine& e, ScriptProcess process) { e.processes_ = {std::move(process)}; }
  static void SetBaseUrl(CScriptEngine& e, const std::string& base) { e.def_.Base_URL = base; }
  static int ImageCounter(const CScriptEngine& e) { return e.images_.ImageCounter(); }
  static void SetDate(CScriptEngine& e, const DateParts& d) {
    e.year_ = d.year;
    e.month_ = d.month;
    e.day_ = d.day;
    e.hour_ = d.hour;
    e.minute_ = d.minute;
  }
  static void SetFields(CScriptEngine& e, const std::string& title, const std::string& author,
                        const std::string& primary, const std::string& secondary, const std::string& region) {
    e.title_ = title;
    e.author_ = author;
    e.primaryCategory_ = primary;
    e.secondaryCategory_ = secondary;
    e.region_ = region;
  }
  static void SetSplit(CScriptEngine& e, std::vector<std::string> parts, std::vector<std::string> titles) {
    e.splitParts_ = std::move(parts);
    e.splitTitles_ = std::move(titles);
    // Tests the member, because parts has been moved from by now. Two parts switch split mode on
    // and an empty list switches it off; the number of titles is not compared.
    e.splitMode_ = !e.splitParts_.empty();
  }
  // Fills the queue without touching followOnMode_.
  static void SetFollowOnQueue(CScriptEngine& e, std::vector<std::string> queue) { e.followOnQueue_ = std::move(queue); }
  // What DOWNLOAD_PAGE does in follow-on mode: takes the next queued page.
  static void TakeQueuedPage(CScriptEngine& e, const std::string& body) {
    // A copy, not a reference, because the erase below destroys the front element. The queue must
    // not be empty. With {a, b} queued, a becomes the page URL and b remains.
    const std::string url = e.followOnQueue_.front();
    e.followOnQueue_.erase(e.followOnQueue_.begin());
    SetPage(e, url, body);
  }
  static bool FollowOnMode(const CScriptEngine& e) { return e.followOnMode_; }
  static bool SplitMode(const CScriptEngine& e) { return e.splitMode_; }
  // Returns a reference, so it shows later changes to the text, while Title, Primary and Date
  // return copies fixed at the time of the call.
  static const std::string& ArticleText(const CScriptEngine& e) { return e.articleText_; }
  static std::string Title(const CScriptEngine& e) { return e.title_; }
  static std::string Primary(const CScriptEngine& e) { return e.primaryCategory_; }
  static DateParts Date(const CScriptEngine& e) { return {e.year_, e.month_, e.day_, e.hour_, e.minute_}; }

  static int Write(CScriptEngine& e, std::vector<std::string> tokens = {"WRITE_ARTICLE"}) {
    return e.CmdWriteArticle(ScriptLine{12, std::move(tokens)}, 0);
  }
  static int Dummy(CScriptEngine& e) { return e.CmdDummyWriteArticle(ScriptLine{0, {"DUMMY_WRITE_ARTICLE"}}, 0); }
  static void EndRun(CScriptEngine& e) { e.EndRun(); }
  static int Reverse(CScriptEngine& e) { return e.ReverseOutputFile(); }
  static int ErrorCode(const CScriptEngine& e) { return e.errorCode_; }
};

// 2026-12-17 10:20:00 UTC (the tests run with TZ=UTC).
inline constexpr std::time_t kNow = 1797502800;

// Gives year to minute without separators, so kNow becomes "202612171020". gmtime_r works in UTC
// whatever TZ says, and seconds are dropped.
inline std::string FormatUtc(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M", &tm);
  return text;
}

}  // namespace cv::engine
