// Every command-line tool answers --help with what it is for and its usage (exit 0), and a
// wrong argument with a message and a failing status.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct ToolRun {
  std::string out;
  int status = -1;
};

ToolRun Tool(const std::string& name, const std::string& args) {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  const std::string command = "'" + std::string(bin ? bin : ".") + "/" + name + "' " + args + " 2>&1 </dev/null";
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

}  // namespace

TEST(Tools, HelpSaysWhatEachIsForAndHowToCallIt) {
  for (const char* name : {"cvstore", "cvxfer", "bv3c", "harvo_run", "cvdevice"}) {
    for (const char* flag : {"--help", "-h"}) {
      const ToolRun run = Tool(name, flag);
      EXPECT_EQ(0, run.status) << name << " " << flag << "\n" << run.out;
      EXPECT_NE(std::string::npos, run.out.find("usage: " + std::string(name))) << name << "\n" << run.out;
      // A line that says what the tool is for comes before or beside its usage.
      EXPECT_GT(run.out.size(), std::string("usage: ").size() + 60) << name << "\n" << run.out;
    }
  }
}

TEST(Tools, AnUnknownArgumentFailsWithAMessage) {
  for (const char* name : {"cvstore", "cvxfer", "bv3c", "harvo_run", "cvdevice"}) {
    const ToolRun run = Tool(name, "--no-such-option");
    EXPECT_NE(0, run.status) << name;
    EXPECT_FALSE(run.out.empty()) << name;
  }
}
