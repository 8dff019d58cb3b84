// The stand-in of the system's data protection: secrets sealed with a per-user key for storing them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace cv::protect {

// The prefix of a protected value: "cvp1:" and the base64 of the nonce and the sealed text.
inline constexpr std::string_view kProtectedPrefix = "cvp1:";

// The key file: "secret.key" in the config root, 32 random bytes, mode 0600, created on first
// use. A key file that other users may read or write is refused (nothing is protected or opened).
std::filesystem::path SecretKeyFile();

bool IsProtected(std::string_view stored);
// The protected form of plain; false (and out untouched) when the key cannot be had.
bool Protect(std::string_view plain, std::string* out, std::string* error = nullptr);
// The plain text of a protected value; false when the key is missing or the value was altered.
bool Unprotect(std::string_view stored, std::string* plain, std::string* error = nullptr);

// The same for settings: ProtectText gives "" when the key cannot be had; UnprotectText takes
// a value not in the protected form as it is (an older plain setting).
std::string ProtectText(std::string_view text);
bool UnprotectText(std::string_view value, std::string* text);

}  // namespace cv::protect
