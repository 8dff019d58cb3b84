// harvo_run: runs one site script without a window and prints what the engine reports.
//
//   harvo_run --test SCRIPT
//   harvo_run --update --articles DIR [--images] SCRIPT
//
// Output: "MSG <kind> <text>" per engine message, "ARTICLE <fields, tab-separated>" per written
// article, then "RESULT <code>". Exit status 0 when the run ended, whatever its code; 2 when it
// could not start (bad arguments).
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ScriptEngine.h"

namespace {

using cv::engine::CEngineStatusSink;
using cv::engine::CScriptEngine;

class PrintingSink : public CEngineStatusSink {
 public:
  void OnEngineMessage(const std::string& text, int kind) override {
    std::printf("MSG %d %s\n", kind, text.c_str());
  }

  void OnArticleWritten(const std::string& fileName, const std::string& title, const std::string& source,
                        const std::string& primaryCategory, const std::string& secondaryCategory,
                        const std::string& region, const std::string& author, std::time_t date,
                        const std::string&, const std::string&, const std::string& pageUrl) override {
    std::tm local{};
    localtime_r(&date, &local);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
    std::printf("ARTICLE %s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", fileName.c_str(), title.c_str(), source.c_str(),
                primaryCategory.c_str(), secondaryCategory.c_str(), region.c_str(), author.c_str(), when,
                pageUrl.c_str());
  }
};

int Usage(const char* why) {
  std::fprintf(stderr,
               "harvo_run: %s\n"
               "usage: harvo_run --test SCRIPT\n"
               "       harvo_run --update --articles DIR [--images] SCRIPT\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  bool test = false, update = false, images = false;
  std::string articles, script;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--test") {
      test = true;
    } else if (arg == "--update") {
      update = true;
    } else if (arg == "--images") {
      images = true;
    } else if (arg == "--articles") {
      if (++i >= argc) return Usage("--articles needs a folder");
      articles = argv[i];
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage(("unknown option " + arg).c_str());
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
  if (update && !std::filesystem::is_directory(articles, ec)) return Usage("the articles folder does not exist");

  // Like the script tester, a test run fetches pictures; an update run only when asked to.
  const std::string scriptPath = std::filesystem::absolute(script, ec).lexically_normal().string();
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
  return 0;
}
