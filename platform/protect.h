// The stand-in of the system's data protection: texts sealed with a per-user key for storing secrets.
#pragma once

#include <string>
#include <string_view>

namespace cv::protect {

// Seals text with the key of this user (libsodium secretbox; the key file "secret.key" in the
// config root, mode 0600, made on first use). The result is printable: "cvp1:" + base64 of the
// nonce and the sealed bytes. Empty when no key can be had.
std::string ProtectText(std::string_view text);

// True when value has the protected form (it may still fail to open).
bool IsProtected(std::string_view value);

// Opens a value made by ProtectText. A value not in the protected form is returned unchanged
// (an older plain setting); a protected value that does not open (another user's key, damage)
// gives false and an empty text.
bool UnprotectText(std::string_view value, std::string* text);

}  // namespace cv::protect
