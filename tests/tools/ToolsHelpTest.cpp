// Every command-line tool answers --help with what it is for and its usage (exit 0), and a
// wrong argument with a message and a failing status; the other programs answer --help as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ascii.h"
#include "tests/support/Command.h"

namespace {

using cv::test::CommandRun;

// env goes before the program (an "env -u ..." prefix).
CommandRun Tool(const std::string& name, const std::string& args, const std::string& env = "") {
  return cv::test::RunCommand(env + cv::test::Program(name) + " " + args + " 2>&1");
}

}  // namespace

TEST(Tools, HelpSaysWhatEachIsForAndHowToCallIt) {
  for (const char* name : {"cvstore", "cvxfer", "bv3c", "harvo_run", "cvdevice"}) {
    for (const char* flag : {"--help", "-h"}) {
      const CommandRun run = Tool(name, flag);
      EXPECT_EQ(0, run.status) << name << " " << flag << "\n" << run.out;
      EXPECT_NE(std::string::npos, run.out.find("usage: " + std::string(name))) << name << "\n" << run.out;
      // A line that says what the tool is for comes before or beside its usage.
      EXPECT_GT(run.out.size(), std::string("usage: ").size() + 60) << name << "\n" << run.out;
    }
  }
}

// The programs with windows, and the trust tool, answer --help too, without a display and without
// doing anything else (a plain argument is a file or a path to them, so only --help is tried).
TEST(Tools, ProgramsAnswerHelpWithoutStarting) {
  std::vector<std::string> programs = {"FlashTrustWriter"};
#ifdef CV_GUI_PROGRAMS
  for (const char* name : {"CVNewUI", "HarvoScriptTester", "lumasaver3", "Corvane", "vlist-window"})
    programs.push_back(name);
#endif
  for (const std::string& name : programs) {
    const CommandRun run = Tool(name, "--help", "env -u DISPLAY -u WAYLAND_DISPLAY ");
    EXPECT_EQ(0, run.status) << name << "\n" << run.out;
    EXPECT_NE(std::string::npos, cv::AsciiLowerCopy(run.out).find("usage: " + cv::AsciiLowerCopy(name)))
        << name << "\n" << run.out;
    EXPECT_GT(run.out.size(), std::string("usage: ").size() + 60) << name << "\n" << run.out;
  }
}

TEST(Tools, AnUnknownArgumentFailsWithAMessage) {
  for (const char* name : {"cvstore", "cvxfer", "bv3c", "harvo_run", "cvdevice"}) {
    const CommandRun run = Tool(name, "--no-such-option");
    EXPECT_NE(0, run.status) << name;
    EXPECT_FALSE(run.out.empty()) << name;
  }
}
