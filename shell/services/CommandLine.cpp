// Command-line parsing of CVNewUI.
#include "shell/services/CommandLine.h"

#include "platform/ascii.h"

namespace cv::shell {

// Turns an argument list into a shell command, a file name and run flags. ParseCommandLine strips
// the prefix from switches and passes the arguments on in order through the virtual ParseParam, so
// the collecting parser records each one before the base parser acts on it. The command and the
// splash flag are settled on the call marked last; an empty list makes no call and leaves the
// defaults.
void CCommandLineInfo::ParseParam(const std::string& param, BOOL isSwitch, BOOL isLast) {
  if (isSwitch) {
    if (param == "pt") {
      m_nShellCommand = FilePrintTo;
    } else if (param == "p") {
      m_nShellCommand = FilePrint;
    } else if (param == "dde") {
      m_nShellCommand = FileDDE;
    } else if (AsciiEqualsNoCase(param, "Register") || AsciiEqualsNoCase(param, "Regserver")) {
      m_nShellCommand = AppRegister;
    } else if (AsciiEqualsNoCase(param, "Unregister") || AsciiEqualsNoCase(param, "Unregserver")) {
      m_nShellCommand = AppUnregister;
    } else if (AsciiEqualsNoCase(param, "Embedding")) {
      m_bRunEmbedded = TRUE;
    } else if (AsciiEqualsNoCase(param, "Automation")) {
      m_bRunAutomated = TRUE;
    }
  } else if (m_strFileName.empty()) {
    m_strFileName = param;
  }
  if (!isLast) return;
  // A command chosen by a switch wins: "-p a.txt" stays FilePrint, while "a.txt" alone becomes
  // FileOpen.
  if (m_nShellCommand == FileNew && !m_strFileName.empty()) m_nShellCommand = FileOpen;
  m_bShowSplash = !m_bRunEmbedded && !m_bRunAutomated;
}

void CSwitchCommandLineInfo::ParseParam(const std::string& param, BOOL isSwitch, BOOL isLast) {
  if (isSwitch) {
    switches_[param] = "TRUE";
    lastSwitch_ = param;
  } else if (!lastSwitch_.empty()) {
    switches_[lastSwitch_] = param;
    // Clearing lets a switch take one value: after "-a x y", a maps to "x" and "y" changes
    // nothing.
    lastSwitch_.clear();
  }
  CCommandLineInfo::ParseParam(param, isSwitch, isLast);
}

BOOL CSwitchCommandLineInfo::LookupSwitch(const std::string& name, std::string& value) const {
  auto it = switches_.find(name);
  if (it == switches_.end()) return FALSE;
  value = it->second;
  return TRUE;
}

void ParseCommandLine(const std::vector<std::string>& args, CCommandLineInfo& info) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const BOOL last = i + 1 == args.size() ? TRUE : FALSE;
    if (a.size() > 1 && (a[0] == '/' || a[0] == '-'))
      info.ParseParam(a.substr(1), TRUE, last);
    else
      info.ParseParam(a, FALSE, last);
  }
}

}  // namespace cv::shell
