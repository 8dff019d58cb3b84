// Fuzz target: one test run of a fixed site script against pages taken from the fuzzer's input.
//
// The input is split at each "\n--page--\n" into pages; the n-th page request of the run gets
// page n modulo their count (the first is the start page). The script walks the usual path of a
// site: links, a repeat over them, extraction and VAR edits, categories and dates, follow-on
// pages, split articles and the article writer with its cleaner. Pictures are off and no request
// leaves the process: the engine's page source is replaced.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ScriptEngine.h"

namespace {

const char kScript[] = R"(BEGIN_DEF
  source "Fuzz"
  Base_URL "http://f/"
  Start_URL "http://f/index.html"
  CALL Main
END
BEGIN_PROCESS Main
  INCLUDE_ALL_LINKS
  EXCLUDE_LINKS "skip"
  DOWNLOAD_PAGE
  GET_LINKS LIST_1
  VAR PAGE
  VAR_FIND_LINE "<a" AND "href"
  VAR_JACKHAMMER LIST_2 FROM 1 TO 3
  REPEAT_FOR_ALL_LINKS LIST_1 Story
END
BEGIN_PROCESS Story
  DOWNLOAD_CV_PAGE
  ARTICLE_FROM "<body" TO "</body>"
  FIND_LINE "title"
  VAR LINE
  VAR_REMOVE_ALL_FROM "<" TO ">"
  VAR_REPLACE_ALL "&amp;" WITH "&"
  VAR_MONTH_NUM
  TITLE VAR
  VAR BODY
  VAR_REMOVE_FROM_REVERSE VAR_END TO "by "
  VAR_DELETE_AT 40
  AUTHOR VAR
  VAR PAGE
  VAR_REMOVE_FROM VAR_START TO "date:"
  VAR_DELETE_AT 16
  DATE_FROM_VAR "YEAR-MONTH-DAY HOURS:MINUTES"
  IF_VAR_CONTAINS "sport" Sport
  ELSE_IF_VAR_NOT_CONTAINS "x" Other
  SPLIT_BODY_FROM "<h2>" TO "</section>" TITLE_FROM "<h2>" TO "</h2>"
  VAR "page="
  FOLLOW_ON_SEED_VAR More
  WRITE_ARTICLE
END
BEGIN_PROCESS More
  DOWNLOAD_PAGE
  VAR "page="
  FOLLOW_ON_SEED_VAR More
  WRITE_ARTICLE
END
BEGIN_PROCESS Sport
  PRIMARY_CATEGORY "Sport"
  VAR LINK
  STORE_VAR_1
  LIST_ADD LIST_3 RETRIEVE_VAR_1
END
BEGIN_PROCESS Other
  VAR_INSERT_AT VAR_START "x"
  REGION VAR
END
)";

// Written once per process: a test run needs its script as a file, and writes its output beside it.
const std::filesystem::path& ScriptPath() {
  static const std::filesystem::path path = [] {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("corvane-engine-fuzz-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path script = folder / "Fuzz_harvo.txt";
    std::ofstream(script, std::ios::binary) << kScript;
    return script;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> pages;
  static constexpr std::string_view kSeparator = "\n--page--\n";
  for (size_t from = 0;;) {
    const size_t at = input.find(kSeparator, from);
    pages.emplace_back(input.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + kSeparator.size();
  }

  cv::engine::CScriptEngine engine(nullptr);
  size_t requests = 0;
  engine.SetPageFetcher([&](const std::string&, std::string* text) {
    if (requests >= 64) return -7;  // a run of many links ends like a site that stops answering
    *text = pages[requests++ % pages.size()];
    return 0;
  });
  engine.SetClock([] { return static_cast<std::time_t>(1797502800); });
  const std::string script = ScriptPath().string();
  const int r = engine.RunTestScript(script, ScriptPath().parent_path().string());
  if (r != 0) __builtin_trap();  // the script is valid: only a broken engine fails to start it
  return 0;
}
