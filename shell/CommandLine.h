// The command line of CVNewUI: the plain parser (file parameter) and the switch-collecting one.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace cv::shell {

class CCommandLineInfo {
 public:
  enum ShellCommand { FileNew, FileOpen };
  virtual ~CCommandLineInfo() = default;

  // param is the text after "/" or "-" for a switch. The first plain parameter becomes the file
  // parameter.
  virtual void ParseParam(const std::string& param, BOOL isSwitch, BOOL isLast);

  ShellCommand m_nShellCommand = FileNew;
  std::string m_strFileName;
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
