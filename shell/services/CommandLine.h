// The command line of CVNewUI: the plain parser (file parameter) and the switch-collecting one.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace cv::shell {

class CCommandLineInfo {
 public:
  // FileNew without a plain parameter, FileOpen with one; the switches "p", "pt" and "dde" ask
  // for printing or a DDE conversation, "Register"/"Regserver" and "Unregister"/"Unregserver"
  // (any case) for the program's registration as a server.
  enum ShellCommand { FileNew, FileOpen, FilePrint, FilePrintTo, FileDDE, AppRegister, AppUnregister };
  virtual ~CCommandLineInfo() = default;

  // param is the text after "/" or "-" for a switch. The first plain parameter becomes the file
  // parameter; the last parameter settles the shell command and the splash.
  virtual void ParseParam(const std::string& param, BOOL isSwitch, BOOL isLast);

  ShellCommand m_nShellCommand = FileNew;
  std::string m_strFileName;
  // "Embedding" or "Automation" (any case): started by another program, not by the user.
  BOOL m_bRunEmbedded = FALSE;
  BOOL m_bRunAutomated = FALSE;
  // Off for a start by another program.
  BOOL m_bShowSplash = TRUE;
};

// Every switch maps to "TRUE", or to the plain parameter that follows it.
class CSwitchCommandLineInfo : public CCommandLineInfo {
 public:
  void ParseParam(const std::string& param, BOOL isSwitch, BOOL isLast) override;
  // Exact, case-sensitive look-up.
  BOOL LookupSwitch(const std::string& name, std::string& value) const;

 private:
  std::map<std::string, std::string> switches_;
  std::string lastSwitch_;
};

// Feeds the arguments (without the program name) to the parser: an argument that starts with
// "/" or "-" and has more after it is a switch.
void ParseCommandLine(const std::vector<std::string>& args, CCommandLineInfo& info);

}  // namespace cv::shell
