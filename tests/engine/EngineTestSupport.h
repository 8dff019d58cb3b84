// Helpers for the engine's tests: a recording sink, an in-memory page source, and a peer that
// reaches the engine's run state for single steps.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/ScriptEngine.h"
#include "tests/support/TestEnv.h"

namespace cv::engine {

struct RecordedArticle {
  std::string fileName, title, source, pageUrl;
};

class RecordingSink : public CEngineStatusSink {
 public:
  void OnEngineMessage(const std::string& text, int kind) override { messages.push_back({text, kind}); }
  void OnArticleWritten(const std::string& fileName, const std::string& title, const std::string& source,
                        const std::string&, const std::string&, const std::string&, const std::string&,
                        std::time_t, const std::string&, const std::string&, const std::string& pageUrl) override {
    articles.push_back({fileName, title, source, pageUrl});
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.first);
    return out;
  }
  // Messages without the opening and closing lines every run has.
  std::vector<std::string> Body() const {
    std::vector<std::string> out;
    for (const auto& m : messages) {
      if (m.first.rfind("Processing script - ", 0) == 0 || m.first.rfind("--- ", 0) == 0) continue;
      if (m.first == "WARNING: Start URL is not defined.") continue;
      out.push_back(m.first);
    }
    return out;
  }
  std::vector<std::pair<std::string, int>> messages;
  std::vector<RecordedArticle> articles;
};

// Pages by URL; a URL missing from the map fails like a refused download.
struct FakeSite {
  std::map<std::string, std::string> pages;
  std::map<std::string, int> failures;
  std::vector<std::string> fetched;
  CScriptEngine::PageFetcher Fetcher() {
    return [this](const std::string& url, std::string* text) {
      fetched.push_back(url);
      if (auto f = failures.find(url); f != failures.end()) return f->second;
      auto p = pages.find(url);
      if (p == pages.end()) return -2;
      *text += p->second;
      return 0;
    };
  }
};

// Reaches the engine's private run state, so a test can start a process with a given VAR or
// follow-on state, which only commands built elsewhere can produce in a script.
struct EngineTestPeer {
  // Loads a script as a test run would, without the DEF check or any stepping.
  static int Load(CScriptEngine& e, const std::string& path) {
    e.Reset();
    e.runState_ = kRunStateTest;
    e.scriptPath_ = path;
    return e.LoadScript();
  }
  static int Prepare(CScriptEngine& e, const std::string& path) {
    int r = Load(e, path);
    if (r == 0) r = e.PreScan();
    if (r == 0) r = e.SeedStartList();
    return r;
  }
  // Pushes a frame of the named process with the given VAR; false when there is no such process.
  static bool Push(CScriptEngine& e, const std::string& process, bool repeat, int list, const std::string& var) {
    int index = -1;
    if (e.FindProcess(process, &index) != 0) return false;
    e.PushFrame(index, repeat, list);
    e.frames_.back()->VAR = var;
    return true;
  }
  // Steps the stack until it is empty or a step fails, as a run does; returns the step result.
  static int StepAll(CScriptEngine& e) {
    int r = 0;
    e.currentFrame_ = e.TopIndex();
    while (!e.frames_.empty() && r == 0) {
      r = e.StepTopFrame();
      e.currentFrame_ = e.TopIndex();
    }
    return r;
  }
  static void SetFollowOn(CScriptEngine& e, bool on, std::vector<std::string> queue) {
    e.followOnMode_ = on;
    e.followOnQueue_ = std::move(queue);
  }
  static void SetPage(CScriptEngine& e, const std::string& page) { e.page_ = page; }
  static void SetError(CScriptEngine& e, const std::string& text, int line) {
    e.errorText_ = text;
    e.errorLine_ = line;
  }
  static void SetRunState(CScriptEngine& e, int state) { e.runState_ = state; }
  static size_t FrameCount(const CScriptEngine& e) { return e.frames_.size(); }
  static bool Seen(const CScriptEngine& e, const std::string& url) { return e.IsSeen(url); }
};

inline std::filesystem::path WriteScript(const cv::test::TempDir& dir, const std::string& text,
                                         const std::string& name = "Test_harvo.txt") {
  std::filesystem::path path = dir / name;
  cv::test::WriteAll(path, text);
  return path;
}

}  // namespace cv::engine
