// XDG autostart entry of CVNewUI.
#include "shell/services/AutoRun.h"

#include <cstdlib>
#include <system_error>

#include "platform/paths.h"

namespace cv::shell {

std::filesystem::path AutostartFolder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') return std::filesystem::path(config) / "autostart";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : "/") / ".config" / "autostart";
}

std::string DesktopExecValue(const std::vector<std::string>& commandLine) {
  // Each argument is double-quoted with ", `, $ and \ escaped by a backslash; then the whole
  // value gets the string escape of desktop files (a backslash doubled) and "%" is doubled so
  // that it is not read as a field code.
  std::string quoted;
  for (const std::string& arg : commandLine) {
    if (!quoted.empty()) quoted += ' ';
    quoted += '"';
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
  }
  std::string value;
  for (char c : quoted) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '%')
      value += "%%";
    else
      value += c;
  }
  return value;
}

BOOL SetAutoRun(const std::string& valueName, const std::vector<std::string>& commandLine, BOOL /*allUsers*/) {
  if (!paths::IsSafeFileName(valueName) || commandLine.empty()) return FALSE;
  for (const std::string& arg : commandLine)
    if (arg.find_first_of("\r\n") != std::string::npos) return FALSE;
  const std::filesystem::path folder = AutostartFolder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Corvane\n"
      "Exec=" + DesktopExecValue(commandLine) + "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  return paths::WriteFileAtomic(folder / (valueName + ".desktop"), entry) ? TRUE : FALSE;
}

BOOL RemoveAutoRun(const std::string& valueName, BOOL /*allUsers*/) {
  if (!paths::IsSafeFileName(valueName)) return FALSE;
  std::error_code ec;
  return std::filesystem::remove(AutostartFolder() / (valueName + ".desktop"), ec) ? TRUE : FALSE;
}

}  // namespace cv::shell
