// CallPage: how every page panel calls a function of its page and reads the answer.
#pragma once

#include <string>
#include <vector>

#include "platform/pagehost/IPageHost.h"

namespace cv::devxfer {
class IDeviceFrame;
}

namespace cv::shell {

// The text the named page function answered; "" when there is no page, the page lacks the
// function or it answered no text. answered, when given, says whether the page ran the function
// (a panel that tells an empty answer from a missing function asks it).
std::string CallPage(pagehost::IPageHost* page, const std::string& name, const std::vector<std::string>& args,
                     bool* answered = nullptr);
// The same through the device frame the handheld panels are given.
std::string CallPage(devxfer::IDeviceFrame* frame, const std::string& name, const std::vector<std::string>& args,
                     bool* answered = nullptr);

}  // namespace cv::shell
