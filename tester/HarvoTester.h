// The script tester's work without a window: the test folder's scripts and one test run's rows.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "engine/EngineStatusSink.h"

namespace cv::tester {

// At most this many scripts are listed; the rest of the folder is passed over.
inline constexpr size_t kMaxScripts = 100;

// The fixed test folder, "c:\articles\scripts\test\".
std::filesystem::path TestFolder();
// The names of the folder's "*harvo.txt" files (case as found, matched without regard to case),
// in name order, at most kMaxScripts; empty when the folder is missing.
std::vector<std::string> ListTestScripts(const std::filesystem::path& folder);

// Where a run's rows go: the dialog's output list, or standard output.
class ITesterOutput {
 public:
  virtual ~ITesterOutput() = default;
  virtual void AppendRow(const std::string& text) = 0;
  // Lets the owner's window react between two rows of a run.
  virtual void Pump() {}
};

// The engine's sink of a test run: every message and the title of every written article become rows.
class CTesterSink : public engine::CEngineStatusSink {
 public:
  explicit CTesterSink(ITesterOutput* output) : output_(output) {}
  void OnEngineMessage(const std::string& text, int kind) override;
  void OnArticleWritten(const cv::engine::WrittenArticle& article) override;

 private:
  ITesterOutput* output_;
};

// Runs the named script of the folder in the engine's test state, as the tester's own build of the
// engine (EngineFlavour::Tester), with pictures on, then adds the row "Done !". Returns the engine's result (non-zero when the script could not start).
int RunTestScript(const std::filesystem::path& folder, const std::string& name, ITesterOutput* output);

}  // namespace cv::tester
