// Helpers for the article writing tests: the article state the field and extraction commands
// would otherwise set, and the fixed clock of the tests.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/ScriptEngine.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TestEnv.h"

namespace cv::engine {

// A downloaded page whose article is body.
inline void SetDownloadedPage(CScriptEngine& e, const std::string& url, const std::string& body) {
  ArticleDraft& a = e.Article();
  a.pageUrl = url;
  a.page = body;
  a.body = body;
}

inline void SetFields(CScriptEngine& e, const std::string& title, const std::string& author, const std::string& primary,
                      const std::string& secondary, const std::string& region) {
  ArticleDraft& a = e.Article();
  a.title = title;
  a.author = author;
  a.primaryCategory = primary;
  a.secondaryCategory = secondary;
  a.region = region;
}

inline void SetSplit(CScriptEngine& e, std::vector<std::string> parts, std::vector<std::string> titles) {
  ArticleDraft& a = e.Article();
  a.splitParts = std::move(parts);
  a.splitTitles = std::move(titles);
  a.splitMode = !a.splitParts.empty();
}

// What DOWNLOAD_PAGE does in follow-on mode: takes the next queued page.
inline void TakeQueuedPage(CScriptEngine& e, const std::string& body) {
  auto& queue = e.Article().followOnQueue;
  const std::string url = queue.front();
  queue.erase(queue.begin());
  SetDownloadedPage(e, url, body);
}

// 2026-12-17 10:20:00 UTC (the tests run with TZ=UTC).
inline constexpr std::time_t kNow = 1797502800;

inline std::string FormatUtc(std::time_t t) {
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d%H%M", &tm);
  return text;
}

}  // namespace cv::engine
