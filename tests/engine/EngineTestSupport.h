// Helpers for the engine's tests: a recording sink, an in-memory page source, and the one peer
// that dispatches lines and steps frames.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/ScriptEngine.h"
#include "tests/support/TestEnv.h"

namespace cv::engine {

class RecordingSink : public CEngineStatusSink {
 public:
  void OnEngineMessage(const std::string& text, int kind) override { messages.push_back({text, kind}); }
  void OnArticleWritten(const WrittenArticle& article) override { articles.push_back(article); }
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
  bool Logged(const std::string& text) const {
    for (const auto& m : messages) {
      if (m.first == text) return true;
    }
    return false;
  }
  std::vector<std::pair<std::string, int>> messages;
  std::vector<WrittenArticle> articles;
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

inline std::filesystem::path WriteScript(const cv::test::TempDir& dir, const std::string& text,
                                         const std::string& name = "Test_harvo.txt");

// A test run of one script in a fresh folder against an in-memory site, keeping what it reported.
struct ScriptRun {
  cv::test::TempDir dir;
  RecordingSink sink;
  FakeSite site;
  CScriptEngine engine{&sink};
  std::filesystem::path script;
  int result = 0;

  int Run(const std::string& text) {
    script = WriteScript(dir, text);
    engine.SetPageFetcher(site.Fetcher());
    result = engine.RunTestScript(script.string(), dir.Path().string());
    return result;
  }
  // Loads the script and seeds its start list without running it, for tests that push and step
  // frames themselves (defined after EngineTestPeer).
  int Prepare(const std::string& text);
  // The run log beside the script.
  std::string Debug() const { return cv::test::ReadAll(dir / "DEBUG_TEST_OUTPUT.txt"); }
};

// What the engine's plain state objects cannot do on their own: dispatch one line, step the call
// stack, and begin a run or write an article without a script file. Everything else a test sets
// or reads through Script(), Links(), Article() and Stack().
struct EngineTestPeer {
  // Loads a script as a test run would, without the DEF check or any stepping.
  static int Load(CScriptEngine& e, const std::string& path) {
    e.Reset();
    e.runState_ = kRunStateTest;
    e.script_.path = path;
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
    const int index = e.script_.FindProcess(process);
    if (index < 0 || e.PushFrame(index, repeat, list) != 0) return false;
    CallFrame& frame = e.stack_.Top();
    frame.VAR = var;
    e.stack_.VarChanged(0, frame);
    return true;
  }
  // Steps the stack until it is empty or a step fails, as a run does; returns the step result.
  static int StepAll(CScriptEngine& e) {
    int r = 0;
    e.currentFrame_ = e.stack_.TopIndex();
    while (!e.stack_.Empty() && r == 0) {
      r = e.StepTopFrame();
      e.currentFrame_ = e.stack_.TopIndex();
    }
    return r;
  }
  // Runs one script line as the dispatcher does, in the top frame (a plain frame of process 0 is
  // pushed when the stack is empty), with *var as that frame's VAR; *var receives it afterwards.
  static int RunLine(CScriptEngine& e, const std::string& text, std::string* var) {
    if (e.stack_.Empty()) e.PushFrame(0, false, 0);
    e.currentFrame_ = e.stack_.TopIndex();
    bool pushed = false;
    e.pushed_ = &pushed;
    CallFrame& frame = e.CurrentFrame();
    const size_t before = frame.VAR.size();
    frame.VAR = *var;
    e.stack_.VarChanged(before, frame);
    const int r = e.RunLine(ScriptLine{1, CScriptEngine::Tokenize(text)}, frame);
    *var = frame.VAR;
    return r;
  }
  // Places the top frame in a list, as a repeat frame visiting that entry stands.
  static void SetFramePosition(CScriptEngine& e, int list, int position) {
    if (e.stack_.Empty()) e.PushFrame(0, true, list);
    e.stack_.Top().listIndex = list;
    e.stack_.Top().position = position;
  }
  static void SetRunState(CScriptEngine& e, int state) { e.runState_ = state; }

  // An update run into articles, as Run sets it up, without a script.
  static void StartUpdateRun(CScriptEngine& e, const std::filesystem::path& articles, const std::string& source) {
    e.Reset();
    e.runState_ = kRunStateUpdate;
    e.SetArticlesFolder(articles.string());
    e.script_.def.source = source;
  }
  // A test run of a script in folder, with its output file open.
  static int StartTestRun(CScriptEngine& e, const std::filesystem::path& folder, const std::string& source) {
    e.Reset();
    e.runState_ = kRunStateTest;
    e.script_.path = (folder / "Loop_harvo.txt").string();
    e.SetArticlesFolder(folder.string());
    e.script_.def.source = source;
    return e.OpenOutputFile();
  }
  static void OpenRunLog(CScriptEngine& e, const std::filesystem::path& path) {
    e.runLog_.reset(std::fopen(path.c_str(), "wb"));
  }
  static void CloseRunLog(CScriptEngine& e) { e.runLog_.reset(); }
  static void LoadHistory(CScriptEngine& e, const std::filesystem::path& path) { e.history_.Load(path.string()); }
  static void SaveHistory(CScriptEngine& e, const std::filesystem::path& path) {
    e.history_.Save(path.string());
    e.history_.Close();
  }
  static int ImageCounter(const CScriptEngine& e) { return e.images_.ImageCounter(); }
  static int Write(CScriptEngine& e, std::vector<std::string> tokens = {"WRITE_ARTICLE"}) {
    return e.CmdWriteArticle(ScriptLine{12, std::move(tokens)}, 0);
  }
  static int Dummy(CScriptEngine& e) { return e.CmdDummyWriteArticle(ScriptLine{0, {"DUMMY_WRITE_ARTICLE"}}, 0); }
  static void EndRun(CScriptEngine& e) { e.EndRun(); }
  static int Reverse(CScriptEngine& e) {
    const int r = e.ReverseOutputFile();
    if (r != 0) e.LogError(kKindError);  // as the run does
    return r;
  }
};

inline int ScriptRun::Prepare(const std::string& text) {
  script = WriteScript(dir, text);
  engine.SetPageFetcher(site.Fetcher());
  return EngineTestPeer::Prepare(engine, script.string());
}

// The process whose picture filters apply to a write (WRITE_ARTICLE runs in process 0 in these tests).
inline void SetOnlyProcess(CScriptEngine& e, ScriptProcess process) {
  LoadedScript& script = e.Script();
  script.ClearProcesses();
  script.AddProcess(process.name);
  script.processes[0] = std::move(process);
}

// Appends to a link list as the list commands do; false when a bound refused it.
inline bool AddToList(CScriptEngine& e, int list, const std::string& url) {
  std::string error;
  return e.Links().Append(list, url, &error) == 0;
}

inline std::filesystem::path WriteScript(const cv::test::TempDir& dir, const std::string& text,
                                         const std::string& name) {
  std::filesystem::path path = dir / name;
  cv::test::WriteAll(path, text);
  return path;
}

}  // namespace cv::engine
