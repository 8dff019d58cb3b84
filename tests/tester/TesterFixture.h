// The tester's fixture: a two-story news site on 127.0.0.1 and its script in the test folder.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

namespace cv::test {

class TesterSite {
 public:
  // Starts the site and writes the fixture script (and, when given, more files) into folder.
  explicit TesterSite(const std::filesystem::path& folder) {
    HttpRoute index;
    index.body = "<html><body><!--LIST--><a href=\"/news/one.html\">1</a> <a href=\"/news/two.html\">2</a>"
                 "<!--/LIST--></body></html>";
    server_.AddRoute("/news/index.html", index);
    HttpRoute one;
    one.body = "<html><body><!--STORY-->Storm hits coast<!--/STORY--></body></html>";
    server_.AddRoute("/news/one.html", one);
    HttpRoute two;
    two.body = "<html><body><!--STORY-->Harbour reopens<!--/STORY--></body></html>";
    server_.AddRoute("/news/two.html", two);
    server_.Start();
    const char* source = std::getenv("CORVANE_SOURCE_DIR");
    std::string script = ReadAll(std::filesystem::path(source ? source : ".") / "tests/tester/fixtures/LoopNews_harvo.txt");
    for (size_t at = script.find("@BASE@"); at != std::string::npos; at = script.find("@BASE@", at))
      script.replace(at, 6, server_.BaseUrl());
    std::filesystem::create_directories(folder);
    WriteAll(folder / "LoopNews_harvo.txt", script);
  }
  std::string Url(const std::string& path) const { return server_.BaseUrl() + path; }
  LoopbackHttpServer& Server() { return server_; }

 private:
  LoopbackHttpServer server_;
};

}  // namespace cv::test
