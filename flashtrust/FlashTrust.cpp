// The trust file: its folders, its one line and the exit code the installer sees.
#include "flashtrust/FlashTrust.h"

#include <system_error>

#include "platform/paths.h"

namespace cv::flashtrust {

namespace fs = std::filesystem;

fs::path TrustFile(const fs::path& systemFolder) {
  return systemFolder / "Macromed" / "Flash" / "FlashPlayerTrust" / "CVNewUI_FlashTrust.txt";
}

int WriteTrustFile(const fs::path& systemFolder, std::string_view path, std::string* error) {
  if (systemFolder.empty()) {
    if (error) *error = "the system folder is not known";
    return 1;
  }
  const fs::path file = TrustFile(systemFolder);
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);  // a folder that cannot be made shows as a write failure
  // The file is replaced whole, so it never holds more than the one line.
  const std::string content = path.empty() ? std::string() : std::string(path) + "\r\n";
  if (!cv::paths::WriteFileAtomic(file, content, error)) return 1;
  if (path.empty()) {
    if (error) *error = "the path to trust is empty";
    return 1;
  }
  return 0;
}

}  // namespace cv::flashtrust
