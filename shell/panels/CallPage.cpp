// CallPage: a page function's text answer, for a page host and for the device frame.
#include "shell/panels/CallPage.h"

#include "devxfer/IDeviceFrame.h"

namespace cv::shell {

std::string CallPage(pagehost::IPageHost* page, const std::string& name, const std::vector<std::string>& args,
                     bool* answered) {
  if (answered) *answered = false;
  if (!page) return {};
  const pagehost::PageCallResult r = page->CallFunction(name, args);
  if (answered) *answered = r.ok;
  return r.ok && r.text ? *r.text : std::string();
}

std::string CallPage(devxfer::IDeviceFrame* frame, const std::string& name, const std::vector<std::string>& args,
                     bool* answered) {
  if (answered) *answered = false;
  if (!frame) return {};
  std::string result;
  const bool ran = frame->CallPageFunction(name, result, args) != FALSE;
  if (answered) *answered = ran;
  return ran ? result : std::string();
}

}  // namespace cv::shell
