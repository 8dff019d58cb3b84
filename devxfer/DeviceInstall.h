// Installation of the handheld package over an open session: the installer library for the processor, then its InstallCV.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/rapi/RapiSession.h"

namespace cv::devxfer {

// Result codes of an installation; 100 and above come from the handheld's InstallCV.
enum InstallCode : uint32_t {
  kInstallOk = 0,
  kInstallNoFolder = 1,
  kInstallNoCab = 3,
  kInstallCannotCreate = 6,
  kInstallShortWrite = 7,
  kInstallInvokeFailed = 8,
  kInstallNoInput = 100,
  kInstallEmptyInput = 101,
  kInstallCabNotCreated = 102,
  kInstallNotStarted = 103,
  kInstallCabShort = 104,
  kInstallCabDamaged = 105,  // the package does not unpack: nothing of it was installed
  kInstallTimeOut = 106,
  kInstallAbandoned = 107,
};

// The package and installer build for a handheld processor type, "" for an unknown type. Every
// family gets this host's build; the table keeps the names the handheld expects.
struct PackageChoice {
  std::string cab;        // "Corvane.arm.CAB", ...
  std::string installer;  // "CVInstall.arm.dll", ...
};
PackageChoice PackageForProcessor(uint32_t processorType);

// Writes the installer library for the handheld's processor to "\Windows\CVInstall.dll" and
// invokes its InstallCV with the package from folder. Returns an InstallCode.
uint32_t InstallDeviceCab(rapi::RapiSession& session, const std::filesystem::path& folder);

}  // namespace cv::devxfer
