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
  std::filesystem::create_directories(dir / "scripts");  // where the URL history is kept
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

// After DOWNLOAD_CV_PAGE skipped a page the history knows, cutting the article out of the empty
// page fails by design and is no error; any other failure still is, and the owner hears of it.
TEST(EngineLog, ErrorsAfterAPageTheHistorySkippedAreLoggedAndCounted) {
  struct Case {
    const char* what;
    const char* afterSkip;  // the Story lines after DOWNLOAD_CV_PAGE
    std::vector<std::string> errors;
  };
  const Case cases[] = {
      {"the article cut of the skipped page", " ARTICLE_FROM \"<b>\" TO \"</b>\"\n WRITE_ARTICLE\n", {}},
      {"a malformed command, which ends the run", " ARTICLE_FROM \"<b>\"\n",
       {"ERROR: Line 14 -  ARTICLE_FROM \"<b>\" :: Syntax Error: This command need 3 paramaters."}},
      {"a failed download of another page", " LIST_ADD LIST_2 \"http://h/gone\"\n REPEAT_FOR_ALL_LINKS LIST_2 Get\n",
       {"ERROR: Line 18 -  DOWNLOAD_PAGE :: Download Error: Page download failed. - http://h/gone"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    cv::test::TempDir dir;
    std::filesystem::create_directories(dir / "scripts");
    cv::test::WriteAll(dir / "scripts" / "S_urlData", "http://h/seen\r\n");
    FakeSite site;
    site.pages["http://h/"] = "<a href=\"http://h/seen\">s</a>";
    CScriptEngine engine(nullptr);
    engine.SetPageFetcher(site.Fetcher());
    std::vector<std::string> errors;
    engine.SetErrorObserver([&](const std::string& line) { errors.push_back(line); });
    const auto script = WriteScript(dir, std::string("BEGIN_DEF\n source \"S\"\n Start_URL \"http://h/\"\n CALL Main\nEND\n"
                                                     "BEGIN_PROCESS Main\n DOWNLOAD_PAGE\n INCLUDE_ALL_LINKS\n"
                                                     " GET_LINKS LIST_1\n REPEAT_FOR_ALL_LINKS LIST_1 Story\nEND\n"
                                                     "BEGIN_PROCESS Story\n DOWNLOAD_CV_PAGE\n") +
                                         c.afterSkip + "END\nBEGIN_PROCESS Get\n DOWNLOAD_PAGE\nEND\n");
    EXPECT_EQ(engine.Run(script.string(), dir.Path().string()), 0);  // the errors are in the log
    EXPECT_EQ(errors, c.errors);
    EXPECT_EQ(engine.ErrorsLogged(), static_cast<int>(c.errors.size()));
    EXPECT_EQ(site.fetched.front(), "http://h/");
  }
}

// A script of many bad lines shows the first errors and one closing line with the count of the
// rest; every error still counts. A very long bad line is quoted only in part.
TEST(EngineLog, ErrorLinesAreCappedAndALongLineIsQuotedInPart) {
  const int shown = CScriptEngine::kMaxShownProblems;
  const int bad = shown + 250;
  std::string script = "BEGIN_DEF\n source \"S\"\n Start_URL \"http://h/\"\n CALL Main\nEND\nBEGIN_PROCESS Main\n";
  const std::string longLine = " FOO \"" + std::string(1 << 20, 'x') + "\"";
  script += longLine + "\n";
  for (int i = 1; i < bad; ++i) script += " FOO\n";
  const std::string closing = "WARNING: " + std::to_string(bad - shown) + " more errors and warnings (" +
                              std::to_string(bad - shown) + " errors) of this run are not shown; only the first " +
                              std::to_string(shown) + " are.";

  // The test run's log, as the tester shows it.
  ScriptRun test;
  EXPECT_EQ(test.Run(script), kErrSyntax);
  const std::vector<std::string> body = test.sink.Body();
  ASSERT_EQ(body.size(), static_cast<size_t>(shown + 1));
  EXPECT_EQ(body[0], "ERROR: Line 7 - " + longLine.substr(0, CScriptEngine::kMaxQuotedLineBytes) + "... (" +
                         std::to_string(longLine.size() - CScriptEngine::kMaxQuotedLineBytes) +
                         " more bytes) :: Syntax Error: Unknown command.");
  EXPECT_EQ(body[1], "ERROR: Line 8 -  FOO :: Syntax Error: Unknown command.");
  EXPECT_EQ(body.back(), closing);
  EXPECT_EQ(test.engine.ErrorsLogged(), bad);
  EXPECT_LT(test.Debug().size(), size_t(100000));

  // An update run's owner hears the same through its error observer.
  cv::test::TempDir dir;
  CScriptEngine update(nullptr);
  std::vector<std::string> errors;
  update.SetErrorObserver([&](const std::string& line) { errors.push_back(line); });
  EXPECT_EQ(update.Run(WriteScript(dir, script).string(), dir.Path().string()), kErrSyntax);
  ASSERT_EQ(errors.size(), static_cast<size_t>(shown + 1));
  EXPECT_EQ(errors.back(), closing);
  EXPECT_EQ(update.ErrorsLogged(), bad);

  // The bound belongs to one run: the next one shows its errors again.
  errors.clear();
  EXPECT_EQ(update.Run(WriteScript(dir, "BEGIN_DEF\n source \"S\"\n CALL Main\nEND\nBEGIN_PROCESS Main\n FOO\n")
                           .string(),
                       dir.Path().string()),
            kErrSyntax);
  EXPECT_EQ(errors, std::vector<std::string>{"ERROR: Line 6 -  FOO :: Syntax Error: Unknown command."});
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
