// The handheld package: a damaged package is refused whole; InstallCV's codes for no input, empty input and damage.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstring>

#include "devxfer/DeviceInstall.h"
#include "devxfer/DevicePackage.h"
#include "platform/rapi/RapiExtension.h"
#include "tests/support/TestEnv.h"

namespace dx = cv::devxfer;
namespace fs = std::filesystem;

namespace {

std::string Package() {
  return dx::WritePackage({{"\\Windows\\a.so", 0, "library bytes"}, {"\\Windows\\Corvane", 1, std::string(300, 'r')}});
}

TEST(DevicePackageTest, OnlyAWholeIntactPackageIsRead) {
  std::vector<dx::PackageFile> files;
  ASSERT_TRUE(dx::ReadPackage(Package(), files));
  ASSERT_EQ(2u, files.size());
  EXPECT_EQ("\\Windows\\Corvane", files[1].path);
  EXPECT_EQ(1u, files[1].flags);
  EXPECT_EQ(std::string(300, 'r'), files[1].data);

  std::string good = Package();
  std::string flipped = good;
  flipped[flipped.size() - 10] ^= 1;
  std::string huge = good;
  huge.replace(8, 4, std::string("\xFF\xFF\xFF\x7F", 4));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {{"empty", ""},
               {"not a package", "CVPX" + good.substr(4)},
               {"cut short", good.substr(0, good.size() - 1)},
               {"a byte changed", flipped},
               {"bytes after the end", good + "x"},
               {"too many files", huge},
               {"empty path", dx::WritePackage({{"", 0, "x"}})}};
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(dx::ReadPackage(c.bytes, files, &error)) << c.what;
    EXPECT_TRUE(files.empty()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(DevicePackageTest, ProcessorTableKeepsTheFamilies) {
  EXPECT_EQ("Corvane.sh3.CAB", dx::PackageForProcessor(10004).cab);
  EXPECT_EQ("CVInstall.sh3.dll", dx::PackageForProcessor(10003).installer);
  EXPECT_EQ("Corvane.arm.CAB", dx::PackageForProcessor(70001).cab);
  EXPECT_EQ("Corvane.mips.CAB", dx::PackageForProcessor(4000).cab);
  EXPECT_EQ("", dx::PackageForProcessor(1234).cab);
}

// The installer library as the handheld host loads it: from the Windows folder of a handheld.
TEST(InstallCvTest, CodesForMissingEmptyAndDamagedInput) {
  cv::test::TempDir dir;
  fs::create_directories(dir.Path() / "Windows");
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  ASSERT_NE(nullptr, bin);
  fs::copy_file(fs::path(bin) / "libCVInstall.so", dir.Path() / "Windows" / "CVInstall.dll");
  void* library = dlopen((dir.Path() / "Windows" / "CVInstall.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, library) << dlerror();
  auto install = reinterpret_cast<RapiExtensionFn>(dlsym(library, "InstallCV"));
  ASSERT_NE(nullptr, install);
  auto call = [&](const std::string* input) {
    uint8_t* block = nullptr;
    if (input) {
      block = CvLocalAlloc(input->size());
      std::memcpy(block, input->data(), input->size());
    }
    uint32_t size = 0;
    uint8_t* out = nullptr;
    EXPECT_EQ(0, install(input ? uint32_t(input->size()) : 0, block, &size, &out, nullptr));
    uint32_t code = 0xFFFFFFFF;
    if (size == 4) std::memcpy(&code, out, 4);
    CvLocalFree(out);
    return code;
  };
  std::string empty, damaged = Package().substr(0, 20), escaping = dx::WritePackage({{"\\..\\cvinstall-escape", 0, "x"}});
  EXPECT_EQ(dx::kInstallNoInput, call(nullptr));
  EXPECT_EQ(dx::kInstallEmptyInput, call(&empty));
  EXPECT_EQ(dx::kInstallCabDamaged, call(&damaged));
  EXPECT_EQ(dx::kInstallCabDamaged, call(&escaping));
  EXPECT_FALSE(fs::exists(dir.Path() / "CVInstall.cab"));
  EXPECT_FALSE(fs::exists(dir.Path().parent_path() / "cvinstall-escape"));
  std::string good = Package();
  EXPECT_EQ(dx::kInstallOk, call(&good));
  EXPECT_EQ("library bytes", cv::test::ReadAll(dir.Path() / "Windows" / "a.so"));
  EXPECT_EQ(0755u, unsigned(fs::status(dir.Path() / "Windows" / "Corvane").permissions() & fs::perms::all));
  EXPECT_FALSE(fs::exists(dir.Path() / "CVInstall.cab"));
  dlclose(library);
}

}  // namespace
