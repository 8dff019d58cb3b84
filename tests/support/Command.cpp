// Running the built programs for the tests.
#include "tests/support/Command.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

namespace cv::test {

// Runs shell commands through a pipe, collecting their output and exit code, and helps to build
// command lines and split output.
CommandRun RunCommand(const std::string& command) {
  CommandRun run;
  FILE* pipe = ::popen((command + " </dev/null").c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  // A failed pclose, or a shell ended by a signal, gives -1.
  run.status = status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string Program(const std::string& name) {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  const std::string folder = bin ? bin : "build/bin";
  return "'" + folder + "/" + name + "'";
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    // Skips the line end: "a\n\nb" gives "a", "" and "b", while "a\n" gives only "a".
    at = end + 1;
  }
  return lines;
}

}  // namespace cv::test
