// A fixture web site on 127.0.0.1: the files of a folder, "@ROOT@" in them replaced by the server's address.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

namespace cv::test {

// Every file of sites/<name> answers at its path; an "index.html" also answers at its folder's
// path with a trailing slash, the way a web server lists a folder's index.
inline void ServeFixtureSite(LoopbackHttpServer& server, const std::string& name, const std::string& root) {
  namespace fs = std::filesystem;
  const char* source = std::getenv("CORVANE_SOURCE_DIR");
  const fs::path folder = fs::path(source ? source : ".") / "tests/plugins/sites" / name;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    std::string body = ReadAll(entry.path());
    for (size_t at = body.find("@ROOT@"); at != std::string::npos; at = body.find("@ROOT@", at))
      body.replace(at, 6, root);
    const std::string relative = fs::relative(entry.path(), folder).generic_string();
    const std::string path = "/" + relative;
    HttpRoute route;
    route.body = body;
    server.AddRoute(path, route);
    if (entry.path().filename() == "index.html") server.AddRoute(path.substr(0, path.size() - 10), route);
  }
}

// The text with every occurrence of from replaced by to.
inline std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); !from.empty() && at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

}  // namespace cv::test
