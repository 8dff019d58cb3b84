// CPageForm: form fields of the page through its accessor functions.
#include "shell/view/PageForm.h"

#include <cstdlib>

namespace cv::shell {

// Reads and writes form fields by calling script functions of the page through the control it was
// given but does not own. Each call goes to the page anew, since no field value is cached here.
// Values travel as strings in both directions and are converted at this boundary.
BOOL CPageForm::GetCheck(const std::string& id) {
  if (owner_ == nullptr) return FALSE;
  std::string answer;
  owner_->CallPageFunction("CV_GetCheckSelection", answer, {id});
  // Anything but the exact text "true", an empty answer included, counts as unchecked.
  return answer == "true" ? TRUE : FALSE;
}

void CPageForm::SetCheck(const std::string& id, BOOL check) {
  if (owner_ != nullptr) owner_->CallPageFunction2("CV_CheckSelection", id, check ? "1" : "0");
}

int CPageForm::GetDropDownIndex(const std::string& id) {
  if (owner_ == nullptr) return -1;
  std::string answer;
  owner_->CallPageFunction("CV_GetDropDownSelection", answer, {id});
  // atoi turns an answer without a leading number into 0, whereas a missing control gives -1.
  return std::atoi(answer.c_str());
}

void CPageForm::SetDropDownIndex(const std::string& id, int index) {
  if (owner_ != nullptr) owner_->CallPageFunction2("CV_SetDropDownSelection", id, std::to_string(index));
}

std::string CPageForm::GetText(const std::string& id) {
  if (owner_ == nullptr) return {};
  std::string answer;
  owner_->CallPageFunction("CV_GetTextField", answer, {id});
  return answer;
}

void CPageForm::SetText(const std::string& id, const std::string& text) {
  if (owner_ == nullptr) return;
  std::string ignored;
  owner_->CallPageFunction("CV_SetTextField", ignored, {id, text, "0"});
}

}  // namespace cv::shell
