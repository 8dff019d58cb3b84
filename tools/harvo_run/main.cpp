// harvo_run: runs one site script without a window and prints what the engine reports.
//
//   harvo_run --test [--articles DIR] SCRIPT
//   harvo_run --update --articles DIR [--images] SCRIPT
//
// A SCRIPT given by its bare name (no folder in it) is the file of that name in the scripts folder
// of the articles folder: DIR when given, else the program's own.
//
// Output: "MSG <kind> <text>" per engine message, "ARTICLE <fields, tab-separated>" per written
// article, then "RESULT <code>". In the texts a backslash, NUL, TAB, CR and LF are written as
// \\ \0 \t \r \n, so every report stays one line of its fields. Exit status 0 when the run ended
// without an error; 1 when the script file could not be read; 2 when the run could not start
// (bad arguments); 3 on an unexpected failure; 4 when the run logged an error (an ERROR line:
// a bad command, a page that could not be fetched, an article that could not be written).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/ScriptEngine.h"
#include "platform/RegistryKey.h"
#include "platform/paths.h"
#include "store/ArticleStore.h"
#include "tools/LineEscape.h"

namespace {

using cv::engine::CEngineStatusSink;
using cv::engine::CScriptEngine;
using cv::engine::WrittenArticle;

const char kUsage[] =
    "usage: harvo_run --test [--articles DIR] SCRIPT\n"
    "       harvo_run --update --articles DIR [--images] SCRIPT\n";

class PrintingSink : public CEngineStatusSink {
 public:
  void OnEngineMessage(const std::string& text, int kind) override {
    std::printf("MSG %d %s\n", kind, cv::tools::EscapeField(text).c_str());
  }

  void OnArticleWritten(const WrittenArticle& a) override {
    std::tm local{};
    localtime_r(&a.date, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    std::string line = "ARTICLE ";
    for (const std::string* field : {&a.fileName, &a.title, &a.source, &a.primaryCategory, &a.secondaryCategory,
                                     &a.region, &a.author}) {
      line += cv::tools::EscapeField(*field) + "\t";
    }
    line += std::string(when) + "\t" + cv::tools::EscapeField(a.pageUrl) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
};

constexpr int kRunLoggedError = 4;

int Usage(const std::string& why) {
  std::fprintf(stderr, "harvo_run: %s\n%s", why.c_str(), kUsage);
  return 2;
}

int Help() {
  std::printf(
      "harvo_run: runs one site script without a window and prints what the engine reports.\n\n%s\n"
      "  --test          a test run: articles go to ARTICLE_TEST_OUTPUT.txt beside the script,\n"
      "                  the run log to DEBUG_TEST_OUTPUT.txt; pictures are fetched\n"
      "  --update        an update run: article files go to DIR/aml, the URL history to DIR/scripts\n"
      "  --articles DIR  the articles folder (it must exist); an update run needs it, a test run\n"
      "                  takes the program's articles folder without it\n"
      "  --images        fetch the articles' pictures in an update run\n"
      "  --help          this text\n\n"
      "SCRIPT is a path, or the bare name of a file in the scripts folder of the articles folder\n"
      "(harvo_run --test 'dailynews[01]harvo.txt' runs <articles folder>/scripts/dailynews[01]harvo.txt);\n"
      "write ./NAME for a script in the current folder.\n\n"
      "Prints \"MSG <kind> <text>\" per engine message, \"ARTICLE <fields>\" (tab-separated) per written\n"
      "article and \"RESULT <code>\" at the end (the engine's result: 0 once the script was loaded).\n\n"
      "Exit status:\n"
      "  0  the run ended without an error\n"
      "  1  the script file could not be read\n"
      "  2  bad arguments\n"
      "  3  an unexpected failure\n"
      "  4  the run logged an error (an ERROR line: a bad command, a page that could not be fetched,\n"
      "     an article that could not be written); in an update run no MSG line shows it\n",
      kUsage);
  return 0;
}

// The articles folder the program uses: its stored setting (a Windows form names the same place
// here), else the default one.
std::filesystem::path ProgramArticlesFolder() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, cv::store::kSettingsKeyPath, FALSE);
  const std::string stored = key.IsOpen() ? key.ReadString("ArticlesFolder", "") : std::string();
  if (stored.empty()) return cv::paths::ArticlesFolder();
  if (stored.size() >= 2 && stored[1] == ':') {
    const std::filesystem::path mapped = cv::paths::MapWindowsPath(stored);
    if (!mapped.empty()) return mapped;
  }
  return stored;
}

// The script file a SCRIPT argument names: a bare name lies in the scripts folder.
std::filesystem::path ScriptFile(const std::string& script, const std::string& articles) {
  if (script.find('/') != std::string::npos || script == "." || script == "..") return script;
  const std::filesystem::path folder = articles.empty() ? ProgramArticlesFolder() : std::filesystem::path(articles);
  return folder / "scripts" / script;
}

// Why the script cannot be read, or empty when it can.
std::string UnreadableScript(const std::string& path) {
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) return "is a folder, not a script file";
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::strerror(errno);
  return std::string();
}

int Main(int argc, char** argv) {
  bool test = false, update = false, images = false;
  std::string articles, script;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      return Help();
    } else if (arg == "--test") {
      test = true;
    } else if (arg == "--update") {
      update = true;
    } else if (arg == "--images") {
      images = true;
    } else if (arg == "--articles") {
      if (++i >= argc) return Usage("--articles needs a folder");
      articles = argv[i];
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage("unknown option " + arg);
    } else if (script.empty()) {
      script = arg;
    } else {
      return Usage("only one script per run");
    }
  }
  if (test == update) return Usage("give exactly one of --test and --update");
  if (script.empty()) return Usage("no script given");
  if (update && articles.empty()) return Usage("--update needs --articles DIR");
  std::error_code ec;
  if (!articles.empty() && !std::filesystem::is_directory(articles, ec))
    return Usage("the articles folder does not exist");

  // Like the script tester, a test run fetches pictures; an update run only when asked to.
  const std::string scriptPath = std::filesystem::absolute(ScriptFile(script, articles), ec).lexically_normal().string();
  PrintingSink sink;
  CScriptEngine engine(&sink);
  int result;
  if (test) {
    engine.SetDownloadImages(true);
    result = engine.RunTestScript(scriptPath, std::filesystem::path(scriptPath).parent_path().string());
  } else {
    engine.SetDownloadImages(images);
    result = engine.Run(scriptPath, std::filesystem::absolute(articles, ec).string());
  }
  std::printf("RESULT %d\n", result);
  std::fflush(stdout);
  if (result == cv::engine::kErrScriptFile) {
    const std::string why = UnreadableScript(scriptPath);
    std::fprintf(stderr, "harvo_run: cannot read the script %s: %s\n", scriptPath.c_str(),
                 why.empty() ? "it could not be opened" : why.c_str());
    return 1;
  }
  return engine.ErrorsLogged() > 0 ? kRunLoggedError : 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Main(argc, argv);
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "harvo_run: %s\n", e.what());
  } catch (...) {
    std::fflush(stdout);
    std::fprintf(stderr, "harvo_run: unexpected failure\n");
  }
  return 3;
}
