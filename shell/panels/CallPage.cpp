// CallPage: a page function's text answer.
#include "shell/panels/CallPage.h"

namespace cv::shell {

std::string CallPage(pagehost::IPageHost* page, const std::string& name, const std::vector<std::string>& args,
                     bool* answered) {
  if (answered) *answered = false;
  if (!page) return {};
  const pagehost::PageCallResult r = page->CallFunction(name, args);
  if (answered) *answered = r.ok;
  return r.ok && r.text ? *r.text : std::string();
}

}  // namespace cv::shell
