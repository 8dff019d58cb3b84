// The two builds of the engine: the desktop's and the script tester's, as a script sees them.
#include <gtest/gtest.h>

#include <chrono>

#include "engine/EngineMessages.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/LoopbackHttpServer.h"

namespace cv::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct LoadError {
  int code;
  int line;
  std::string text;
  bool operator==(const LoadError& o) const { return code == o.code && line == o.line && text == o.text; }
};

struct Loaded {
  int result;
  LoadedScript script;
  std::vector<LoadError> errors;
};

Loaded Load(const std::string& text, const ScriptDialect& dialect) {
  Loaded out;
  out.result = LoadScriptText(
      text, &out.script, [&](int code, int line, const std::string& t) { out.errors.push_back({code, line, t}); },
      dialect);
  return out;
}

std::string Def(const std::string& extra) {
  return "BEGIN_DEF\n  source \"S\"\n" + extra + "  CALL Main\nEND\nBEGIN_PROCESS Main\n  LIST_CLEAR LIST_1\nEND\n";
}

TEST(EngineFlavour, VersionLimitOfEachBuild) {
  struct Case {
    const char* version;
    int desktop;
    int tester;
  } cases[] = {
      {"1.0", 0, 0},
      {"1.007", 0, 0},
      {"1.008", 0, kErrVersion},  // the tester's engine is one version behind
      {"1.0075", 0, kErrVersion},
      {"1.009", kErrVersion, kErrVersion},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    const std::string text = Def(std::string("  HS_VERSION ") + c.version + "\n");
    const Loaded desktop = Load(text, EngineFlavour::Desktop().dialect);
    const Loaded tester = Load(text, EngineFlavour::Tester().dialect);
    EXPECT_EQ(desktop.result, c.desktop);
    EXPECT_EQ(tester.result, c.tester);
    if (c.tester == kErrVersion) {
      ASSERT_EQ(tester.errors.size(), 1u);
      EXPECT_EQ(tester.errors[0], (LoadError{kErrVersion, 3, msg::kVersionTooNew}));
      EXPECT_TRUE(tester.script.processes.empty());  // loading stopped at the version line
    }
  }
}

// In the tester's build SORT is just another word that is no command: the same errors, on the
// same lines, as a made-up word, in the DEF block and in a process.
TEST(EngineFlavour, SortIsNoCommandWordOfTheTester) {
  const std::string withSort = Def("  SORT REVERSE\n") + "BEGIN_PROCESS Other\n  SORT REVERSE\nEND\n";
  const std::string madeUp = Def("  SORTY REVERSE\n") + "BEGIN_PROCESS Other\n  SORTY REVERSE\nEND\n";

  const Loaded desktop = Load(withSort, EngineFlavour::Desktop().dialect);
  EXPECT_EQ(desktop.script.def.SORT, "REVERSE");
  // The desktop refuses SORT only where it does not belong: inside a process it loads as a line.
  EXPECT_TRUE(desktop.errors.empty());

  const Loaded tester = Load(withSort, EngineFlavour::Tester().dialect);
  const Loaded other = Load(madeUp, EngineFlavour::Tester().dialect);
  EXPECT_EQ(tester.result, kErrSyntax);
  EXPECT_EQ(tester.script.def.SORT, "");
  ASSERT_FALSE(tester.errors.empty());
  EXPECT_EQ(tester.errors, other.errors);
  EXPECT_EQ(tester.errors[0], (LoadError{kErrSyntax, 3, msg::kUnknownCommand}));
}

// A script that asks for the reversed output file gets it on the desktop's engine only; the
// tester's engine refuses the script before it writes anything.
TEST(EngineFlavour, TesterWritesNoReversedOutputFile) {
  cv::test::TempDir dir;
  const fs::path script = dir / "Rev_harvo.txt";
  cv::test::WriteAll(script, Def("  SORT REVERSE\n"));
  for (const bool tester : {false, true}) {
    SCOPED_TRACE(tester ? "tester" : "desktop");
    fs::remove(dir / "ARTICLE_TEST_OUTPUT.txt");
    RecordingSink sink;
    CScriptEngine engine(&sink);
    if (tester) engine.SetFlavour(EngineFlavour::Tester());
    const int r = engine.RunTestScript(script.string(), dir.Path().string());
    if (tester) {
      EXPECT_EQ(r, kErrSyntax);
      EXPECT_FALSE(fs::exists(dir / "ARTICLE_TEST_OUTPUT.txt"));
      EXPECT_TRUE(sink.Logged("ERROR: Line 3 -   SORT REVERSE :: " + std::string(msg::kUnknownCommand)));
    } else {
      EXPECT_EQ(r, 0);
      EXPECT_NE(cv::test::ReadAll(dir / "ARTICLE_TEST_OUTPUT.txt").find("sortfile = no\n"), std::string::npos);
    }
  }
}

// The tester's downloads wait for a slow server as long as it takes (within the overall deadline);
// setting the flavour replaces the limits set before it.
TEST(EngineFlavour, TesterDownloadsHaveNoReceiveTimeOut) {
  cv::test::LoopbackHttpServer server;
  cv::test::HttpRoute slow;
  slow.body = "<html>slow page</html>";
  slow.delay = 2500ms;
  server.AddRoute("/slow.html", slow);
  ASSERT_GT(server.Start(), 0);

  cv::test::TempDir dir;
  const fs::path script = dir / "Slow_harvo.txt";
  cv::test::WriteAll(script, "BEGIN_DEF\n  source \"S\"\n  Start_URL \"" + server.BaseUrl() +
                                 "/slow.html\"\n  CALL Main\nEND\nBEGIN_PROCESS Main\n  DOWNLOAD_PAGE\nEND\n");
  HttpLimits quick;
  quick.connect = 1000ms;
  quick.receive = 1000ms;
  for (const bool tester : {false, true}) {
    SCOPED_TRACE(tester ? "tester" : "short limits");
    RecordingSink sink;
    CScriptEngine engine(&sink);
    engine.SetHttpLimits(quick);
    if (tester) engine.SetFlavour(EngineFlavour::Tester());
    EXPECT_EQ(engine.RunTestScript(script.string(), dir.Path().string()), 0);
    EXPECT_EQ(engine.PagesDownloaded(), tester ? 1 : 0);
    EXPECT_EQ(engine.ErrorCode(), tester ? 0 : kErrDownload);
  }
  EXPECT_EQ(EngineFlavour::Tester().http.total, HttpLimits().total);  // no download hangs for good
}

}  // namespace
}  // namespace cv::engine
