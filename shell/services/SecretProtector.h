// Protection of stored secrets (the FTP password), as the shell names it; the implementation is platform/protect.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/protect.h"

namespace cv::shell {

using cv::protect::kProtectedPrefix;
using cv::protect::SecretKeyFile;

inline bool IsProtectedSecret(std::string_view stored) { return cv::protect::IsProtected(stored); }
inline bool ProtectSecret(std::string_view plain, std::string* out, std::string* error = nullptr) {
  return cv::protect::Protect(plain, out, error);
}
inline bool UnprotectSecret(std::string_view stored, std::string* plain, std::string* error = nullptr) {
  return cv::protect::Unprotect(stored, plain, error);
}

}  // namespace cv::shell
