// Temporary folders and roots for tests.
#include "tests/support/TestEnv.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/registry.h"

namespace cv::test {

namespace {

// Gives tests their own folder under the system's temporary directory and takes it away again
// afterwards. TempRoots also points two environment variables and the registry store into its
// folder; these belong to the whole process, so two TempRoots must not be alive at once. TempDir
// changes nothing outside its folder.
std::filesystem::path MakeTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "corvane-test-XXXXXX").string();
  // mkdtemp writes the final name over the X's in the buffer, so it needs the string's own
  // writable data.
  char* made = ::mkdtemp(pattern.data());
  return made ? std::filesystem::path(made) : std::filesystem::path();
}

}  // namespace

TempRoots::TempRoots() : dir_(MakeTempDir()) {
  std::filesystem::create_directories(Home());
  std::filesystem::create_directories(Config());
  ::setenv("CORVANE_HOME", Home().c_str(), 1);
  ::setenv("CORVANE_CONFIG", Config().c_str(), 1);
  cv::reg::SetStoreFile(Config() / "registry.db");
}

TempRoots::~TempRoots() {
  cv::reg::SetStoreFile({});
  ::unsetenv("CORVANE_HOME");
  ::unsetenv("CORVANE_CONFIG");
  // With an error_code, remove_all reports a failure there instead of throwing out of the
  // destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

TempDir::TempDir() : dir_(MakeTempDir()) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string ReadAll(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void WriteAll(const std::filesystem::path& file, const std::string& data) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << data;
}

}  // namespace cv::test
