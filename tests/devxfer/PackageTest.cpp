// The handheld package: a damaged package is refused whole; InstallCV's codes for no input, empty input and damage.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "devxfer/DeviceInstall.h"
#include "devxfer/DevicePackage.h"
#include "handheld/host/DeviceWindows.h"
#include "platform/rapi/RapiExtension.h"
#include "tests/support/TestEnv.h"

namespace dx = cv::devxfer;
namespace fs = std::filesystem;

namespace {

// Flags differ on purpose: the install test expects the file with flag 1 to come out with mode
// 0755, and the 300-byte body gives the second entry a length that does not fit in one byte.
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

  // The damaged packages are made from one good one, so each differs from it in a single respect.
  // Bytes 8 to 11 are overwritten with FF FF FF 7F, which is 0x7FFFFFFF when read as a
  // little-endian count.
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
  // The vector still holds the two files of the successful read when the first case runs, so the
  // emptiness check also proves that a refused package clears earlier results.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(dx::ReadPackage(c.bytes, files, &error)) << c.what;
    EXPECT_TRUE(files.empty()) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

// Several numbers may share a family, as 10003 and 10004 both do with sh3. An unknown number gives
// an empty cab name and not a default family.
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
  // Null and empty input both pass size 0 and differ only in the block pointer, which is how the
  // two codes are told apart. Only the reply is freed here; the input block is left to the callee.
  auto call = [&](const std::string* input) {
    uint8_t* block = nullptr;
    if (input) {
      block = CvLocalAlloc(input->size());
      std::memcpy(block, input->data(), input->size());
    }
    uint32_t size = 0;
    uint8_t* out = nullptr;
    EXPECT_EQ(0, install(input ? uint32_t(input->size()) : 0, block, &size, &out, nullptr));
    // Stays at this value unless the reply is exactly four bytes, so a missing or misshapen reply
    // fails the comparison with the expected code.
    uint32_t code = 0xFFFFFFFF;
    if (size == 4) std::memcpy(&code, out, 4);
    CvLocalFree(out);
    return code;
  };
  // The escaping package is well formed and only its path is bad: it climbs one level above the
  // handheld folder, and is expected to get the same code as a truncated one.
  std::string empty, damaged = Package().substr(0, 20), escaping = dx::WritePackage({{"\\..\\cvinstall-escape", 0, "x"}});
  EXPECT_EQ(dx::kInstallNoInput, call(nullptr));
  EXPECT_EQ(dx::kInstallEmptyInput, call(&empty));
  EXPECT_EQ(dx::kInstallCabDamaged, call(&damaged));
  EXPECT_EQ(dx::kInstallCabDamaged, call(&escaping));
  EXPECT_FALSE(fs::exists(dir.Path() / "CVInstall.cab"));
  EXPECT_FALSE(fs::exists(dir.Path().parent_path() / "cvinstall-escape"));
  std::string good = Package();
  // Runs after the refusals on the same loaded library, so it also shows that a failed install
  // does not block a later good one.
  EXPECT_EQ(dx::kInstallOk, call(&good));
  EXPECT_EQ("library bytes", cv::test::ReadAll(dir.Path() / "Windows" / "a.so"));
  EXPECT_EQ(0755u, unsigned(fs::status(dir.Path() / "Windows" / "Corvane").permissions() & fs::perms::all));
  EXPECT_FALSE(fs::exists(dir.Path() / "CVInstall.cab"));
  dlclose(library);
}

// The handheld's installer library loaded from the Windows folder of a new handheld folder.
class InstalledLibrary {
 public:
  // A constructor cannot use the ASSERT macros, so a failed load just leaves install_ null; call
  // Loaded() before Install().
  InstalledLibrary() {
    fs::create_directories(dir_.Path() / "Windows");
    fs::copy_file(fs::path(std::getenv("CORVANE_BIN_DIR")) / "libCVInstall.so", dir_.Path() / "Windows" / "CVInstall.dll");
    library_ = dlopen((dir_.Path() / "Windows" / "CVInstall.dll").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_) install_ = reinterpret_cast<RapiExtensionFn>(dlsym(library_, "InstallCV"));
  }
  // The body runs before the members are destroyed, so the library is unloaded while dir_ still
  // exists.
  ~InstalledLibrary() {
    if (library_) dlclose(library_);
  }
  bool Loaded() const { return install_ != nullptr; }
  const fs::path& Root() const { return dir_.Path(); }
  uint32_t Install(const std::string& package) {
    uint8_t* block = CvLocalAlloc(package.size());
    std::memcpy(block, package.data(), package.size());
    uint32_t size = 0, code = 0xFFFFFFFF;
    uint8_t* out = nullptr;
    install_(uint32_t(package.size()), block, &size, &out, nullptr);
    if (size == 4) std::memcpy(&code, out, 4);
    CvLocalFree(out);
    return code;
  }

 private:
  cv::test::TempDir dir_;
  void* library_ = nullptr;
  RapiExtensionFn install_ = nullptr;
};

// A reader's window on the handheld, served on a thread of its own: it counts the close requests,
// notes whether the package was already unpacked at the first, and closes on it when obedient.
class ReaderWindow {
 public:
  // The window is created on the caller's thread, so it already exists when the constructor
  // returns and an install can start at once. From then on only the serving thread touches
  // window_.
  ReaderWindow(const fs::path& root, bool obedient)
      : root_(root), window_(cv::handheld::DeviceWindow::Create(cv::handheld::DeviceRoot(root), "Corvane")) {
    if (!window_) return;
    thread_ = std::thread([this, obedient] {
      while (!stop_ && window_) {
        pollfd p{window_->Fd(), POLLIN, 0};
        // The 20 ms limit lets the loop notice stop_ when no message comes, so the destructor's
        // join is short.
        if (::poll(&p, 1, 20) <= 0) continue;
        for (uint32_t m : window_->TakeMessages()) {
          if (m != cv::handheld::WM_CLOSE) continue;
          // The old count is tested, so only the first request looks at the disk.
          if (closes_++ == 0) unpackedFirst_ = fs::exists(root_ / "Windows" / "Corvane");
          if (obedient) window_.reset();
          // Leaves the batch after one close, since window_ may now be gone. Closes taken in the
          // same batch would count once, so the expected five relies on the requests being spaced
          // wider than the poll.
          break;
        }
      }
    });
  }
  ~ReaderWindow() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  // Stays true after an obedient window has closed, because a finished thread is joinable until it
  // is joined.
  bool Shown() const { return thread_.joinable(); }
  int Closes() const { return closes_; }
  bool UnpackedBeforeTheFirstClose() const { return unpackedFirst_; }

 private:
  fs::path root_;
  std::unique_ptr<cv::handheld::DeviceWindow> window_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> closes_{0};
  std::atomic<bool> unpackedFirst_{false};
};

TEST(InstallCvTest, ARunningReaderIsAskedToCloseBeforeThePackageIsUnpacked) {
  struct Case {
    const char* what;
    bool obedient;
    int closes;
  } cases[] = {{"a reader that closes is asked once", true, 1},
               {"one that stays is asked five times, then the package goes in", false, 5}};
  for (const Case& c : cases) {
    // Each case gets a new handheld folder, so no unpacked file is left over from the case before.
    // It is declared before the reader, so the reader's thread is joined before the folder goes.
    InstalledLibrary handheld;
    ASSERT_TRUE(handheld.Loaded()) << dlerror();
    ReaderWindow reader(handheld.Root(), c.obedient);
    ASSERT_TRUE(reader.Shown());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(dx::kInstallOk, handheld.Install(Package())) << c.what;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(c.closes, reader.Closes()) << c.what;
    // This would also hold if no request ever came; the count checked above is what gives it
    // meaning.
    EXPECT_FALSE(reader.UnpackedBeforeTheFirstClose()) << c.what;
    EXPECT_TRUE(fs::exists(handheld.Root() / "Windows" / "Corvane")) << c.what;
    // Each request is followed by a 100 ms pause.
    EXPECT_GE(took, std::chrono::milliseconds(100 * c.closes)) << c.what;
    EXPECT_LT(took, std::chrono::seconds(5)) << c.what;
  }
}

}  // namespace
