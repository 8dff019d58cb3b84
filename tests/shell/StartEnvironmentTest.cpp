// The start environment: when a session bus counts as absent, and the engine's switch that launched programs never see.
#include <gtest/gtest.h>
#include <glib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/desktop/StartEnvironment.h"
#include "tests/support/TestEnv.h"

namespace cv::shell {
namespace {

// Checks when a missing session bus yields a substitute address, and how the start-up variables
// are set and taken back. The table test hands its inputs straight to AbsentSessionBusAddress, so
// it needs no environment. The fixture tests call PrepareStartEnvironment, which changes variables
// of the whole process, so the fixture saves them before each test and restores them after. What
// that call returns goes to ForgetEngineSetting, which removes the switch only if the preparation
// had set it.
TEST(StartEnvironment, ASessionBusIsAbsentOnlyWhenNothingCouldProvideOne) {
  test::TempDir empty;
  test::TempDir withSocket;
  std::ofstream(withSocket / "bus") << "";
  struct Case {
    const char* configured;
    const test::TempDir* runtime;
    bool dbusLaunch;
    bool absent;
  } cases[] = {
      {nullptr, &empty, false, true},
      {"unix:path=/run/user/1000/bus", &empty, false, false},  // configured: used as it is
      {"", &empty, false, false},                              // configured empty: GLib's own error
      {nullptr, &withSocket, false, false},                    // the usual socket is there
      {nullptr, &empty, true, false},                          // dbus-launch may start a bus
  };
  for (const Case& c : cases) {
    // An address is returned only for an absent bus, so having a value is the verdict itself. Null
    // and an empty string differ: with the same empty directory and no dbus-launch, null gives an
    // address and "" gives none.
    const std::optional<std::string> address = AbsentSessionBusAddress(c.configured, c.runtime->Path(), c.dbusLaunch);
    EXPECT_EQ(address.has_value(), c.absent) << (c.configured ? c.configured : "(unset)") << " " << c.dbusLaunch;
    if (address) {
      EXPECT_EQ(*address, "unix:path=" + (c.runtime->Path() / "bus").string());
    }
  }
}

// Saves and restores the variables the preparation touches.
class StartEnvironmentVariables : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {kEngineCompositingVariable, "DBUS_SESSION_BUS_ADDRESS", "PATH"}) {
      const char* value = g_getenv(name);
      // An unset variable is kept as nullopt rather than "", so that TearDown unsets it again
      // instead of leaving it configured but empty.
      saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
    }
    // The directory is empty, so a search of PATH finds no dbus-launch, whatever the machine has
    // installed.
    g_setenv("PATH", noPrograms_.Path().c_str(), TRUE);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        g_setenv(name.c_str(), value->c_str(), TRUE);
      else
        g_unsetenv(name.c_str());
    }
  }
  test::TempDir noPrograms_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(StartEnvironmentVariables, TheCompositingSwitchLastsUntilTheContextExistsAndAUsersChoiceStays) {
  g_unsetenv(kEngineCompositingVariable);
  const StartEnvironment ours = PrepareStartEnvironment();
  EXPECT_STREQ(g_getenv(kEngineCompositingVariable), "1");
  ForgetEngineSetting(ours);
  EXPECT_EQ(g_getenv(kEngineCompositingVariable), nullptr) << "a browser started for a link must not inherit it";

  g_setenv(kEngineCompositingVariable, "0", TRUE);
  const StartEnvironment users = PrepareStartEnvironment();
  ForgetEngineSetting(users);
  EXPECT_STREQ(g_getenv(kEngineCompositingVariable), "0");
}

TEST_F(StartEnvironmentVariables, WithoutABusTheAddressPointsAtTheMissingSocketAndAGivenOneIsKept) {
  const std::string socket = (std::filesystem::path(g_get_user_runtime_dir()) / "bus").string();
  // With a real socket in the runtime directory the bus would not count as absent, and the
  // expectations below could not hold.
  if (g_file_test(socket.c_str(), G_FILE_TEST_EXISTS)) GTEST_SKIP() << "this session has a bus socket";
  g_unsetenv("DBUS_SESSION_BUS_ADDRESS");
  EXPECT_EQ(PrepareStartEnvironment().sessionBusAddress, "unix:path=" + socket);
  EXPECT_EQ(g_getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=" + socket);

  g_setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/somewhere/else", TRUE);
  EXPECT_EQ(PrepareStartEnvironment().sessionBusAddress, "");
  EXPECT_STREQ(g_getenv("DBUS_SESSION_BUS_ADDRESS"), "unix:path=/somewhere/else");
}

}  // namespace
}  // namespace cv::shell
