// libCVInstall.so: the handheld installer library with its one export InstallCV, which unpacks the handheld package.
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "devxfer/DeviceInstall.h"
#include "devxfer/DevicePackage.h"
#include "handheld/host/Device.h"
#include "handheld/host/DeviceWindows.h"
#include "platform/paths.h"
#include "platform/rapi/RapiExtension.h"
#include "platform/registry.h"

#define CV_EXPORT extern "C" __attribute__((visibility("default")))

CV_EXPORT int InstallCV(uint32_t cbInput, uint8_t* pInput, uint32_t* pcbOutput, uint8_t** ppOutput, IRAPIStream*);

namespace {

using cv::devxfer::PackageFile;
using cv::handheld::DeviceRoot;
namespace fs = std::filesystem;

constexpr char kCabPath[] = "\\CVInstall.cab";
constexpr char kInstalledKey[] = "SOFTWARE\\Apps\\Veltrane Ltd Corvane";
// The cabinet installer must be done within this time, as on the handheld.
constexpr auto kInstallerLimit = std::chrono::milliseconds(10000);
constexpr char kReaderTitle[] = "Corvane";
constexpr int kCloseTries = 5;
constexpr auto kCloseWait = std::chrono::milliseconds(100);

// A running reader keeps the package's files in use: ask it to close, a few times, and go on
// whether or not it did.
void CloseRunningReader(const DeviceRoot& device) {
  for (int i = 0; i < kCloseTries; ++i) {
    const std::string reader = cv::handheld::FindDeviceWindow(device, kReaderTitle);
    if (reader.empty()) return;
    cv::handheld::PostDeviceMessage(reader, cv::handheld::WM_CLOSE);
    std::this_thread::sleep_for(kCloseWait);
  }
}

// The handheld's cabinet installer for this system's package: checks the whole package first,
// then puts each file in place (a replaced library stays intact for whoever still has it
// loaded: each file is written beside and renamed), then records the installed program.
uint32_t RunCabInstaller(const DeviceRoot& device, const fs::path& cab) {
  auto started = std::chrono::steady_clock::now();
  std::string bytes;
  std::vector<PackageFile> files;
  if (!cv::paths::ReadFile(cab, &bytes) || !cv::devxfer::ReadPackage(bytes, files))
    return cv::devxfer::kInstallCabDamaged;
  std::vector<fs::path> targets;
  for (const PackageFile& f : files) {
    fs::path target = device.Resolve(f.path);
    if (target.empty() || target == device.Folder()) return cv::devxfer::kInstallCabDamaged;
    targets.push_back(target);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (std::chrono::steady_clock::now() - started > kInstallerLimit) return cv::devxfer::kInstallTimeOut;
    std::error_code ec;
    fs::create_directories(targets[i].parent_path(), ec);
    if (!cv::paths::WriteFileAtomic(targets[i], files[i].data)) return cv::devxfer::kInstallCabDamaged;
    ::chmod(targets[i].c_str(), files[i].flags & cv::devxfer::kPackageProgram ? 0755 : 0644);
  }
  if (auto key = cv::reg::Key::Open(cv::reg::Root::LocalMachine, kInstalledKey, true)) {
    key->SetDWord("Instl", 1);
    key->SetString("InstlDir", "\\Windows");
  }
  return cv::devxfer::kInstallOk;
}

uint32_t Install(const uint8_t* input, uint32_t size) {
  auto device = DeviceRoot::OfLoadedLibrary(reinterpret_cast<const void*>(&InstallCV));
  if (!device) return cv::devxfer::kInstallCabNotCreated;
  device->UseRegistry();
  fs::path cab = device->Resolve(kCabPath);
  if (cab.empty()) return cv::devxfer::kInstallCabNotCreated;
  uint32_t code = cv::devxfer::kInstallOk;
  {
    cv::paths::AtomicFile file(cab, cv::paths::Durability::Unsynced);
    if (!file.IsOpen()) return cv::devxfer::kInstallCabNotCreated;
    if (!file.Append(input, size) || !file.Commit()) code = cv::devxfer::kInstallCabShort;
  }
  if (code == cv::devxfer::kInstallOk) {
    CloseRunningReader(*device);
    // The record of the installed program goes first, so the installer treats the package as new.
    if (auto apps = cv::reg::Key::Open(cv::reg::Root::LocalMachine, "SOFTWARE\\Apps", false))
      apps->DeleteSubKey("Veltrane Ltd Corvane");
    code = RunCabInstaller(*device, cab);
  }
  std::error_code ec;
  fs::remove(cab, ec);
  return code;
}

}  // namespace

CV_EXPORT int InstallCV(uint32_t cbInput, uint8_t* pInput, uint32_t* pcbOutput, uint8_t** ppOutput, IRAPIStream*) {
  uint32_t code = 0;
  if (!pInput) {
    code = cv::devxfer::kInstallNoInput;
  } else if (cbInput == 0) {
    code = cv::devxfer::kInstallEmptyInput;
  } else {
    code = Install(pInput, cbInput);
  }
  CvLocalFree(pInput);
  if (pcbOutput && ppOutput) {
    *ppOutput = CvLocalAlloc(4);
    *pcbOutput = *ppOutput ? 4 : 0;
    if (*ppOutput) std::memcpy(*ppOutput, &code, 4);
  }
  return 0;
}
