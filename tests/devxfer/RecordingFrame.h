// A frame for the Pocket PC panels that records page calls and answers the page's reads from a table.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "devxfer/IDeviceFrame.h"

namespace cv::test {

class RecordingFrame : public devxfer::IDeviceFrame {
 public:
  BOOL CallPageFunction(const std::string& name, std::string& result, const std::vector<std::string>& args) override {
    std::string call = name;
    for (const auto& a : args) call += " " + a;
    calls.push_back(call);
    auto it = answers.find(name + " " + (args.empty() ? "" : args[0]));
    result = it == answers.end() ? "" : it->second;
    return TRUE;
  }
  void ShowPageMessageBox(const std::string& heading, UINT flags, const std::string& text) override {
    boxes.push_back(heading + "|" + std::to_string(flags) + "|" + text);
  }
  void SetPpcTransferSettings(const store::PpcTransferSettings& s) override {
    settings = s;
    ++settingsGiven;
  }
  void PumpWaitingMessages() override {
    if (onPump) onPump();
  }

  std::vector<std::string> calls;
  std::map<std::string, std::string> answers;  // "function firstArgument" -> answer
  std::vector<std::string> boxes;
  store::PpcTransferSettings settings;
  int settingsGiven = 0;
  std::function<void()> onPump;
};

}  // namespace cv::test
