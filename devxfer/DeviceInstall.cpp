// InstallDeviceCab: the processor table, the installer library written to the handheld, and its InstallCV invoked.
#include "devxfer/DeviceInstall.h"

#include <cstring>

#include "platform/paths.h"

namespace cv::devxfer {

PackageChoice PackageForProcessor(uint32_t processorType) {
  switch (processorType) {
    case 2577:   // StrongARM
    case 1824:   // ARM720
    case 2080:   // ARM820
    case 2336:   // ARM920
    case 70001:  // ARM7TDMI
      return {"Corvane.arm.CAB", "CVInstall.arm.dll"};
    case 10003:  // SH3
    case 10004:  // SH3E
      return {"Corvane.sh3.CAB", "CVInstall.sh3.dll"};
    case 4000:  // MIPS R4000
      return {"Corvane.mips.CAB", "CVInstall.mips.dll"};
    default:
      return {};
  }
}

uint32_t InstallDeviceCab(rapi::RapiSession& session, const std::filesystem::path& folder) {
  if (folder.empty()) return kInstallNoFolder;
  uint32_t processor = 0;
  if (!session.GetSystemInfo(processor)) processor = session.ProcessorType();
  PackageChoice choice = PackageForProcessor(processor);
  std::string cab, installer;
  // An unknown processor names no file, so nothing is read and nothing reaches the handheld.
  if (choice.cab.empty() || !paths::ReadFile(folder / choice.cab, &cab) ||
      !paths::ReadFile(folder / choice.installer, &installer))
    return kInstallNoCab;

  const std::u16string library = u"\\Windows\\CVInstall.dll";
  uint32_t file = session.CreateFile(library, rapi::GENERIC_WRITE, 0, rapi::CREATE_ALWAYS, 0x80);
  if (file == rapi::kInvalidHandle) return kInstallCannotCreate;
  uint32_t written = 0;
  bool complete = session.WriteFile(file, installer.data(), uint32_t(installer.size()), &written) &&
                  written == installer.size();
  // The handheld keeps a file written through RAPI only once it is closed whole.
  complete = session.CloseHandle(file) && complete;
  if (!complete) return kInstallShortWrite;

  std::vector<uint8_t> input(cab.begin(), cab.end()), output;
  cab.clear();
  if (session.Invoke(library, u"InstallCV", std::move(input), output) != 0 || output.size() < 4)
    return kInstallInvokeFailed;
  uint32_t code = 0;
  std::memcpy(&code, output.data(), 4);
  return code;
}

}  // namespace cv::devxfer
