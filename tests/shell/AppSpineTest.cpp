// Tests of the application spine: command line, window placement, autostart, wide file names, single instance.
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "shell/services/AutoRun.h"
#include "shell/services/CommandLine.h"
#include "shell/services/SingleInstance.h"
#include "shell/services/WindowPlacement.h"
#include "tests/support/TestEnv.h"

namespace cv::shell {
namespace {

namespace fs = std::filesystem;

// ---- command line ---------------------------------------------------------------------------

TEST(CommandLine, SwitchesTakeTheFollowingPlainParameterAndOnlyBackslashMinIsTheFile) {
  using Info = CCommandLineInfo;
  // Each row gives the arguments and what the parser must make of them. For "/a /b x y", a is
  // followed by another switch and so gets "TRUE", b takes x as its value, x is also the file
  // because it is the first plain parameter, and y is dropped.
  struct Case {
    std::vector<std::string> args;
    std::string file;
    std::map<std::string, std::string> switches;
    // These names must not be found as switches. The rows with "NoLogo" and "nologo" use this to
    // pin down that lookup is by exact case.
    std::vector<std::string> absent;
    Info::ShellCommand command;
    // Rows that leave this out expect the splash; only the /Embedding and -automation rows turn it
    // off.
    bool splash = true;
  } cases[] = {
      {{"\\min"}, "\\min", {}, {"min"}, Info::FileOpen},
      {{"/min"}, "", {{"min", "TRUE"}}, {}, Info::FileNew},
      {{"-min"}, "", {{"min", "TRUE"}}, {}, Info::FileNew},
      {{"/nologo"}, "", {{"nologo", "TRUE"}}, {"NoLogo"}, Info::FileNew},
      {{"-nologo", "\\min"}, "\\min", {{"nologo", "\\min"}}, {}, Info::FileOpen},
      {{"/a", "/b", "x", "y"}, "x", {{"a", "TRUE"}, {"b", "x"}}, {"y"}, Info::FileOpen},
      {{"/NoLogo"}, "", {{"NoLogo", "TRUE"}}, {"nologo"}, Info::FileNew},
      {{"-"}, "-", {}, {""}, Info::FileOpen},
      {{}, "", {}, {"min"}, Info::FileNew},
      // The shell commands a start may ask for besides opening.
      {{"/p", "file.txt"}, "file.txt", {{"p", "file.txt"}}, {}, Info::FilePrint},
      {{"file.txt", "-p"}, "file.txt", {{"p", "TRUE"}}, {}, Info::FilePrint},
      {{"/pt", "file.txt", "printer"}, "file.txt", {{"pt", "file.txt"}}, {}, Info::FilePrintTo},
      {{"/P"}, "", {{"P", "TRUE"}}, {}, Info::FileNew},  // printing is exact case
      {{"/dde"}, "", {}, {}, Info::FileDDE},
      {{"/regserver"}, "", {}, {}, Info::AppRegister},
      {{"-Register"}, "", {}, {}, Info::AppRegister},
      {{"/Unregister"}, "", {}, {}, Info::AppUnregister},
      {{"/UNREGSERVER"}, "", {}, {}, Info::AppUnregister},
      {{"/Embedding"}, "", {}, {}, Info::FileNew, false},
      {{"-automation", "\\min"}, "\\min", {}, {}, Info::FileOpen, false},
  };
  for (const Case& c : cases) {
    CSwitchCommandLineInfo info;
    ParseCommandLine(c.args, info);
    // An empty argument list has no args[0] to name the row by, hence the substitute text.
    const std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(info.m_strFileName, c.file) << label;
    EXPECT_EQ(info.m_nShellCommand, c.command) << label;
    EXPECT_EQ(info.m_bShowSplash != FALSE, c.splash) << label;
    // Only the listed switches are compared, so a row with an empty map says nothing about what
    // else the parser recorded.
    for (const auto& [name, value] : c.switches) {
      std::string v;
      EXPECT_TRUE(info.LookupSwitch(name, v)) << label << " " << name;
      EXPECT_EQ(v, value) << label << " " << name;
    }
    for (const std::string& name : c.absent) {
      // The preset text shows that a failed lookup leaves the caller's string as it was.
      std::string v = "untouched";
      EXPECT_FALSE(info.LookupSwitch(name, v)) << label << " " << name;
      EXPECT_EQ(v, "untouched");
    }
  }
}

// ---- window placement -----------------------------------------------------------------------

TEST(FitRectIntoWorkArea, ShrinksThenMovesIntoTheWorkAreaItself) {
  // Rectangles are left, top, right, bottom, so panelLeft is 960 wide and 738 high, not 1024 by
  // 768.
  const CvRect work{0, 0, 1024, 740};
  const CvRect panelLeft{64, 30, 1024, 768};  // a panel on the left and one on top
  // Size is settled before position. {100, 0, 2000, 1200} is first cut to 1024 by 740, giving
  // {100, 0, 1124, 740}, and then moved left by 100. {900, 600, 1100, 800} fits in size and only
  // moves, by 76 to the left and 60 up.
  struct Case {
    CvRect in;
    CvRect area;
    CvRect out;
  } cases[] = {
      {{10, 10, 510, 410}, work, {10, 10, 510, 410}},          // fits: unchanged
      {{0, 0, 1600, 500}, work, {0, 0, 1024, 500}},            // wider: shrunk to the width
      {{100, 0, 2000, 1200}, work, {0, 0, 1024, 740}},         // shrunk from the right and bottom, then moved
      {{900, 600, 1100, 800}, work, {824, 540, 1024, 740}},    // off right and bottom: moved left and up
      {{-50, -20, 250, 280}, work, {0, 0, 300, 300}},          // negative: moved right and down
      {{510, 410, 10, 10}, work, {10, 10, 510, 410}},          // normalised first
      {{0, 0, 400, 300}, panelLeft, {64, 30, 464, 330}},       // not under the panels
      {{0, 0, 2000, 2000}, panelLeft, {64, 30, 1024, 768}},
  };
  for (const Case& c : cases) {
    const CvRect r = FitRectIntoWorkArea(c.in, c.area);
    EXPECT_EQ(r, c.out) << c.in.left << "," << c.in.top << "," << c.in.right << "," << c.in.bottom << " -> "
                        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

// Stands in for a real window by keeping the placement in memory. The applied counter tells a
// window that was never touched from one that was given the values it already had.
class PlainWindow : public IPlacementWindow {
 public:
  WindowPlacementData GetPlacement() override { return placement; }
  void SetPlacement(const WindowPlacementData& p) override {
    placement = p;
    ++applied;
  }
  bool IsMinimized() override { return minimized; }
  CvRect WorkArea() override { return CvRect{0, 0, 1024, 740}; }
  WindowPlacementData placement{0, SW_SHOWNORMAL, {20, 30, 820, 630}};
  bool minimized = false;
  int applied = 0;
};

// Saving from one window and restoring into another forces the values through the stored profile.
// The saved rectangle is 1600 wide: it is cut to 1024, which leaves it at 100 to 1124, and then
// moved left to 0, while top and bottom stay at 50 and 650.
TEST(WindowPlacement, SavedPlacementComesBackMaximisedAndFitted) {
  test::TempRoots roots;
  PlainWindow window;
  window.placement = {0, SW_SHOWNORMAL, {100, 50, 1700, 650}};
  CWindowPlacement(&window, "MainWnd").Save();

  PlainWindow later;
  ASSERT_TRUE(CWindowPlacement(&later, "MainWnd").Restore());
  EXPECT_EQ(later.placement.normal, (CvRect{0, 50, 1024, 650})) << "wider than the work area: shrunk";
  EXPECT_EQ(later.placement.showCmd, SW_SHOWMAXIMIZED) << "the stored show command is not used";

  // Restores the same stored placement, but into a window that reports itself minimized; that
  // state wins over the maximised one expected above.
  PlainWindow minimized;
  minimized.minimized = true;
  ASSERT_TRUE(CWindowPlacement(&minimized, "MainWnd").Restore());
  EXPECT_EQ(minimized.placement.showCmd, SW_SHOWMINIMIZED);
}

TEST(WindowPlacement, AnyMissingValueLeavesTheWindowAlone) {
  // Restore is all or nothing: with any one of the six values gone it must return false and never
  // call SetPlacement, rather than apply a half-filled placement.
  for (const char* missing : {"flags", "showCmd", "x1", "y1", "x2", "y2"}) {
    test::TempRoots roots;
    PlainWindow window;
    CWindowPlacement(&window, "MainWnd").Save();
    auto key = reg::Key::Open(reg::Root::CurrentUser, std::string(kProfileKey) + "\\MainWnd", false);
    ASSERT_TRUE(key);
    // Asserting the deletion also proves that Save wrote a value of this name; a misspelt name
    // would stop here instead of passing for the wrong reason.
    ASSERT_TRUE(key->DeleteValue(missing));
    PlainWindow other;
    EXPECT_FALSE(CWindowPlacement(&other, "MainWnd").Restore()) << missing;
    EXPECT_EQ(other.applied, 0) << missing;
  }
  // Fresh roots hold no saved placement, so this covers the very first start, and the line after
  // it a null window.
  test::TempRoots empty;
  PlainWindow window;
  EXPECT_FALSE(CWindowPlacement(&window, "MainWnd").Restore()) << "nothing stored yet";
  EXPECT_FALSE(CWindowPlacement(nullptr, "MainWnd").Restore());
}

// ---- autostart ------------------------------------------------------------------------------

class ConfigHome {
 public:
  // Points XDG_CONFIG_HOME at a temporary folder for the lifetime of the object, so that the tests
  // don't write to the user's own autostart folder. The variable belongs to the whole process, so
  // two of these must be nested, not interleaved.
  ConfigHome() {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    // The text is copied before setenv runs, because the pointer from getenv may no longer be
    // valid afterwards.
    if (old != nullptr) old_ = old;
    had_ = old != nullptr;
    setenv("XDG_CONFIG_HOME", dir_.Path().c_str(), 1);
  }
  ~ConfigHome() {
    // A variable that was unset must be unset again and not left as an empty string; had_ keeps
    // the two cases apart. This runs before dir_ is destroyed, so the variable stops naming the
    // folder first.
    if (had_)
      setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
    else
      unsetenv("XDG_CONFIG_HOME");
  }
  fs::path Entry(const std::string& name) const { return dir_.Path() / "autostart" / (name + ".desktop"); }

 private:
  test::TempDir dir_;
  std::string old_;
  bool had_ = false;
};

// Reads the Exec value the way a session starts it: key-file string, field codes, then quoting.
std::vector<std::string> ParseExec(const fs::path& file) {
  // Any failure on the way, be it an unreadable file, a missing Exec or bad quoting, ends in an
  // empty vector, which then differs from the command line the test expects.
  GKeyFile* kf = g_key_file_new();
  std::vector<std::string> argv;
  if (g_key_file_load_from_file(kf, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
    gchar* exec = g_key_file_get_string(kf, "Desktop Entry", "Exec", nullptr);
    std::string value = exec != nullptr ? exec : "";
    g_free(exec);
    // Turns each "%%" into a single percent sign, so "100%%" becomes "100%". Stepping on by one
    // keeps the remaining sign from pairing with the next: "%%%%" gives "%%", not "%". Other field
    // codes are left as they are.
    for (size_t at = 0; (at = value.find("%%", at)) != std::string::npos; ++at) value.erase(at, 1);
    gchar** parsed = nullptr;
    if (g_shell_parse_argv(value.c_str(), nullptr, &parsed, nullptr)) {
      for (gchar** p = parsed; *p != nullptr; ++p) argv.emplace_back(*p);
      g_strfreev(parsed);
    }
  }
  g_key_file_free(kf);
  return argv;
}

TEST(AutoRun, EntryStartsTheProgramWithItsArgumentsIntact) {
  ConfigHome home;
  // The second path has a space, which splits the argument unless quoted. The third has the
  // characters that stay special inside double quotes, and its arguments add a percent sign and an
  // apostrophe.
  const std::vector<std::vector<std::string>> commandLines = {
      {"/usr/bin/CVNewUI", "\\min"},
      {"/opt/my apps/CVNewUI", "\\min"},
      {"/opt/a\"b$c`d\\e/CVNewUI", "100%", "it's"},
  };
  for (const auto& commandLine : commandLines) {
    // The name is the same in every pass, so each call must also replace the entry written before
    // it.
    ASSERT_TRUE(SetAutoRun("CVNewUI", commandLine, TRUE));
    EXPECT_EQ(ParseExec(home.Entry("CVNewUI")), commandLine) << commandLine[0];
  }
  EXPECT_TRUE(RemoveAutoRun("CVNewUI", TRUE));
  EXPECT_FALSE(fs::exists(home.Entry("CVNewUI")));
  EXPECT_FALSE(RemoveAutoRun("CVNewUI", TRUE)) << "already gone";
}

TEST(AutoRun, RefusesWhatAnEntryCannotHold) {
  ConfigHome home;
  // The three refusals are an argument with a line break, a name that would lead out of the
  // autostart folder, and a command line without a program.
  EXPECT_FALSE(SetAutoRun("CVNewUI", {"/usr/bin/CVNewUI", "line\nbreak"}, TRUE));
  EXPECT_FALSE(SetAutoRun("../escape", {"/usr/bin/CVNewUI"}, TRUE));
  EXPECT_FALSE(SetAutoRun("CVNewUI", {}, TRUE));
  EXPECT_FALSE(fs::exists(home.Entry("CVNewUI")));
}

// ---- single instance ------------------------------------------------------------------------

// Runs the main context until the condition holds or about two seconds have passed.
template <typename F>
bool PumpUntil(F done, int rounds = 400) {
  // Each round handles everything that is ready without blocking, then sleeps 5 ms unless the
  // condition already holds; 400 rounds make the two seconds. The condition is called several
  // times a round, so it must have no side effects.
  for (int i = 0; i < rounds && !done(); ++i) {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (!done()) g_usleep(5000);
  }
  return done();
}

TEST(SingleInstance, SecondStartHandsItsCommandLineToTheFirst) {
  test::TempDir dir;
  // The folder does not exist yet; Start has to create it, and the mode is checked below.
  const fs::path folder = dir / "run";
  std::vector<std::string> received;
  SingleInstance first(kInstanceName, folder);
  ASSERT_EQ(first.Start("", [&](const std::string& text) { received.push_back(text); }),
            SingleInstance::Result::First);
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u) << "the folder is private to the user";

  {
    // The second instance is gone before the main context is pumped, so the text must outlive its
    // sender.
    SingleInstance second(kInstanceName, folder);
    EXPECT_EQ(second.Start("\\min", [](const std::string&) { ADD_FAILURE() << "second is no listener"; }),
              SingleInstance::Result::HandedOver);
  }
  ASSERT_TRUE(PumpUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received[0], "\\min");
}

TEST(SingleInstance, AnotherProcessHandsOverAndEndsWithZero) {
  test::TempDir dir;
  const fs::path folder = dir / "run";
  std::vector<std::string> received;
  SingleInstance first(kInstanceName, folder);
  ASSERT_EQ(first.Start("", [&](const std::string& text) { received.push_back(text); }),
            SingleInstance::Result::First);

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit so that its copies of first and dir are not destroyed, which
  // would act on the folder the parent still uses.
  if (child == 0) {
    SingleInstance second(kInstanceName, folder);
    const auto r = second.Start("-nologo \\min", nullptr);
    _exit(r == SingleInstance::Result::HandedOver ? 0 : 3);
  }
  int status = -1;
  // The parent is blocked here and pumps nothing, so the child's hand-over must succeed without
  // waiting for the first instance's callback.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(PumpUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received[0], "-nologo \\min");
}

TEST(SingleInstance, AStartThatMustNotHandOverLearnsThatAnotherRunsAndSendsNothing) {
  test::TempDir dir;
  const fs::path folder = dir / "run";
  int received = 0;
  SingleInstance first(kInstanceName, folder);
  ASSERT_EQ(first.Start("", [&](const std::string&) { ++received; }), SingleInstance::Result::First);
  {
    SingleInstance second(kInstanceName, folder);
    // The last argument forbids handing over, so Start only reports that another instance runs.
    EXPECT_EQ(second.Start("/p list.txt", nullptr, false), SingleInstance::Result::AnotherRuns);
  }
  // A later plain start still reaches the first: the other one took nothing away.
  SingleInstance third(kInstanceName, folder);
  EXPECT_EQ(third.Start("\\min", nullptr), SingleInstance::Result::HandedOver);
  ASSERT_TRUE(PumpUntil([&] { return received == 1; }));
  // Reaching one call is not enough: these extra turns give a second delivery, such as the print
  // command, the chance to show up and fail the count.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(received, 1);
}

TEST(SingleInstance, HandOverIsBoundedAndAStaleSocketDoesNotBlockANewFirst) {
  test::TempDir dir;
  const fs::path folder = dir / "run";
  std::vector<std::string> received;
  {
    SingleInstance first(kInstanceName, folder);
    ASSERT_EQ(first.Start("", [&](const std::string& text) { received.push_back(text); }),
              SingleInstance::Result::First);
    SingleInstance second(kInstanceName, folder);
    // 255 ASCII bytes and a two-byte character: the cut must not split the character.
    EXPECT_EQ(second.Start(std::string(255, 'a') + "\xC3\xA9" + std::string(500, 'b'), nullptr),
              SingleInstance::Result::HandedOver);
    ASSERT_TRUE(PumpUntil([&] { return received.size() == 1; }));
    // The two-byte character fills bytes 256 and 257. A cut after byte 256 would keep only its
    // first half, so the whole character goes and 255 bytes remain.
    EXPECT_EQ(received[0], std::string(255, 'a'));
    EXPECT_LE(received[0].size(), kMaxHandOver);
  }
  // A socket file left by an instance that died must not keep the next start from running.
  test::WriteAll(folder / (std::string(kInstanceName) + ".sock"), "");
  // What lies at the socket's path is a plain empty file that nobody listens on. Start must take
  // the name over and become First.
  SingleInstance next(kInstanceName, folder);
  EXPECT_EQ(next.Start("", nullptr), SingleInstance::Result::First);
}

// The folder is the user's alone, so another user's process cannot even reach the socket; the
// listener's peer check stands behind that.
TEST(SingleInstance, AnotherUserCannotHandOver) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  test::TempDir dir;
  const fs::path folder = dir / "run";
  int calls = 0;
  SingleInstance first(kInstanceName, folder);
  ASSERT_EQ(first.Start("", [&](const std::string&) { ++calls; }), SingleInstance::Result::First);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first, because after setuid the process no longer has the right to
    // change it. Exit code 4 keeps a failed switch apart from a refused hand-over, which ends in
    // 5.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
    SingleInstance stranger(kInstanceName, folder);
    _exit(stranger.Start("\\min", nullptr) == SingleInstance::Result::HandedOver ? 0 : 5);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 5);
  // The condition never holds, so this simply pumps for about 0.1 seconds, giving a stray message
  // time to arrive before the count is checked.
  PumpUntil([] { return false; }, 20);
  EXPECT_EQ(calls, 0);
}

// Should the folder ever be open to others, the listener still refuses what another user sends.
TEST(SingleInstance, TheListenerRefusesAPeerOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  test::TempDir dir;
  const fs::path folder = dir / "run";
  int calls = 0;
  SingleInstance first(kInstanceName, folder);
  ASSERT_EQ(first.Start("", [&](const std::string&) { ++calls; }), SingleInstance::Result::First);
  const fs::path socket = folder / (std::string(kInstanceName) + ".sock");
  // The modes are opened only after Start, which makes the folder private. Every level counts:
  // both folders must be searchable and the socket writable, or connect would fail before the
  // listener is asked.
  ASSERT_EQ(chmod(dir.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
  ASSERT_EQ(chmod(socket.c_str(), 0777), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(4);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket.c_str());
    // A bare socket is used instead of SingleInstance, so that nothing on the sending side can
    // refuse first and only the listener's own check is tested.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(5);
    _exit(write(fd, "\\min", 4) == 4 ? 0 : 6);
  }
  int status = -1;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // Without a successful connect and write, a count of zero would prove nothing about the
  // listener.
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the stranger reached the socket";
  PumpUntil([] { return false; }, 40);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace cv::shell
