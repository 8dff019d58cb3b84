// The engine log: the line forms, routing by run state, and the run log.
#include <gtest/gtest.h>

#include "tests/engine/EngineTestSupport.h"

namespace cv::engine {
namespace {

TEST(EngineLog, LineForms) {
  const std::string raw = "  CALL  \"x\", y // keep all of it";  // quoted exactly as the file holds it
  struct Case {
    const char* errorText;
    int errorLine;
    int kind;
    const char* expected;
  } cases[] = {
      {"Start URL is not defined.", 0, kKindWarning, "WARNING: Start URL is not defined."},
      {"Broken.", 0, kKindError, "ERROR: Broken."},
      {"Broken.", -3, kKindInfo, "ERROR: Broken."},  // any kind but -10 takes the ERROR form
      {"Broken.", 7, kKindError, "ERROR: Line 7 -   CALL  \"x\", y // keep all of it :: Broken."},
      {"Careful.", 7, kKindWarning, "WARNING: Line 7 -   CALL  \"x\", y // keep all of it :: Careful."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CScriptEngine::ErrorLogLine(c.errorText, c.errorLine, raw, c.kind), c.expected);
  }
}

TEST(EngineLog, LoadErrorQuotesItsRawLineAndATextIsLoggedAsGiven) {
  cv::test::TempDir dir;
  RecordingSink sink;
  CScriptEngine engine(&sink);
  // Seven raw lines, so that line 7 can be quoted exactly as the file holds it.
  const std::string script = "\n\n\n\n\n\n  CALL  \"x\", y // keep all of it\n";
  EngineTestPeer::Load(engine, WriteScript(dir, script).string());
  EXPECT_EQ(sink.Texts(), (std::vector<std::string>{
                              "ERROR: Line 7 -   CALL  \"x\", y // keep all of it :: Syntax Error: No commands allowed here."}));
  sink.messages.clear();
  EXPECT_EQ(engine.LogMessage("As given.", kAudienceErrors, kKindWarning), 0);  // a text carries no prefix
  EXPECT_EQ(sink.messages, (std::vector<std::pair<std::string, int>>{{"As given.", kKindWarning}}));
}

TEST(EngineLog, RoutingByRunStateAndAudience) {
  RecordingSink sink;
  CScriptEngine engine(&sink);
  EngineTestPeer::SetRunState(engine, kRunStateTest);
  for (int audience : {1, 2, 3, 4, 5}) {
    const std::string number = std::to_string(audience);
    engine.LogMessage("a" + number, audience, kKindInfo);
  }
  EXPECT_EQ(sink.Texts(), (std::vector<std::string>{"a1", "a4", "a5"}));

  sink.messages.clear();
  EngineTestPeer::SetRunState(engine, kRunStateUpdate);
  for (int audience : {1, 2, 3, 4, 5}) engine.LogMessage("b", audience, kKindError);
  EXPECT_TRUE(sink.messages.empty());
}

const char kScript[] =
    "BEGIN_DEF\n  source \"S\"\n  CALL Main\nEND\n"
    "BEGIN_PROCESS Main\n  DOWNLOAD_PAGE\n  Start_URL \"misplaced\"\nEND\n";

TEST(EngineLog, TestRunWritesEveryLineToTheRunLogBesideTheScript) {
  cv::test::TempDir dir;
  RecordingSink sink;
  CScriptEngine engine(&sink);
  const auto script = WriteScript(dir, kScript);
  EXPECT_EQ(engine.RunTestScript(script.string(), dir.Path().string()), 0);
  const std::vector<std::string> expected = {
      "Processing script - " + script.string() + " ...",
      "WARNING: Start URL is not defined.",
      "Processing page - ...",
      "ERROR: Line 6 -   DOWNLOAD_PAGE :: Download Error: Page download failed. - ",
  };
  EXPECT_EQ(sink.Texts(), (std::vector<std::string>{expected[0], expected[1], expected[2], expected[3],
                                                     "--- Pages Downloaded : 0", "--- Articles Written : 0"}));
  // The run log opens after the DEF check, so it starts with the first page.
  EXPECT_EQ(cv::test::ReadAll(dir / "DEBUG_TEST_OUTPUT.txt"),
            "Processing page - ...\n"
            "ERROR: Line 6 -   DOWNLOAD_PAGE :: Download Error: Page download failed. - \n"
            "--- Pages Downloaded : 0\n--- Articles Written : 0\n");
}

TEST(EngineLog, UpdateRunAndNullSinkStayMute) {
  cv::test::TempDir dir;
  const auto script = WriteScript(dir, kScript);
  RecordingSink sink;
  CScriptEngine update(&sink);
  // The sink hears nothing; the owner's error observer hears the errors (not the warning).
  std::vector<std::string> errors;
  update.SetErrorObserver([&](const std::string& line) { errors.push_back(line); });
  EXPECT_EQ(update.Run(script.string(), dir.Path().string()), 0);
  EXPECT_TRUE(sink.messages.empty());
  EXPECT_EQ(errors, (std::vector<std::string>{"ERROR: Line 6 -   DOWNLOAD_PAGE :: Download Error: Page download "
                                              "failed. - "}));
  EXPECT_EQ(update.ErrorsLogged(), 1);

  CScriptEngine silent(nullptr);
  EXPECT_EQ(silent.RunTestScript(script.string(), dir.Path().string()), 0);
  EXPECT_EQ(cv::test::ReadAll(dir / "DEBUG_TEST_OUTPUT.txt"), "");  // opened, but no line written
}

TEST(EngineLog, UnwritableRunLogIsReportedAndTheRunGoesOn) {
  cv::test::TempDir dir;
  std::filesystem::create_directory(dir / "DEBUG_TEST_OUTPUT.txt");  // a folder where the file should go
  RecordingSink sink;
  FakeSite site;
  site.pages["http://h/"] = "page";
  CScriptEngine engine(&sink);
  engine.SetPageFetcher(site.Fetcher());
  const auto script = WriteScript(
      dir, "BEGIN_DEF\n source \"S\"\n Start_URL \"http://h/\"\n CALL Main\nEND\nBEGIN_PROCESS Main\n DOWNLOAD_PAGE\n");
  EXPECT_EQ(engine.RunTestScript(script.string(), dir.Path().string()), 0);
  EXPECT_EQ(sink.Body(), (std::vector<std::string>{"ERROR: File Error: Cannot open output file.",
                                                   "Processing page - http://h/..."}));
  EXPECT_EQ(engine.PagesDownloaded(), 1);
}

}  // namespace
}  // namespace cv::engine
