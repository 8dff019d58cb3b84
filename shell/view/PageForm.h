// CPageForm: the page's check boxes, drop-downs and text fields, read and written by page function.
#pragma once

#include <string>

#include "shell/view/HtmlCtrl.h"

namespace cv::shell {

// Every operation answers a neutral value when there is no page control.
class CPageForm {
 public:
  explicit CPageForm(CHtmlCtrl* owner) : owner_(owner) {}
  virtual ~CPageForm() = default;

  BOOL GetCheck(const std::string& id);
  void SetCheck(const std::string& id, BOOL check);
  int GetDropDownIndex(const std::string& id);
  void SetDropDownIndex(const std::string& id, int index);
  std::string GetText(const std::string& id);
  void SetText(const std::string& id, const std::string& text);

 private:
  CHtmlCtrl* owner_;
};

}  // namespace cv::shell
