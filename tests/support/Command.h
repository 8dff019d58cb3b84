// Running the programs the build made, as a shell command, for the tests that drive them.
#pragma once

#include <string>
#include <vector>

namespace cv::test {

// What a command printed on its standard output (its standard error too when the command sends
// it there with 2>&1) and its exit status: -1 when it did not exit on its own or could not start.
struct CommandRun {
  std::string out;
  int status = -1;
};

// Runs command with /bin/sh, its standard input empty.
CommandRun RunCommand(const std::string& command);

// The quoted path of a program built beside the tests ($CORVANE_BIN_DIR, else build/bin), ready to
// start a command line.
std::string Program(const std::string& name);

// text split at its line ends, without them; a last line without an end is kept.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace cv::test
