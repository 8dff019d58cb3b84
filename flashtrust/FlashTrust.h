// Writing the Flash player's trust file for the program's own folder.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace cv::flashtrust {

// <system folder>/Macromed/Flash/FlashPlayerTrust/CVNewUI_FlashTrust.txt
std::filesystem::path TrustFile(const std::filesystem::path& systemFolder);

// Creates the trust folders (existing ones are fine) and replaces the trust file by the path and
// CR LF. An empty path leaves an empty file. 0 when the path was written, else 1 with error set.
int WriteTrustFile(const std::filesystem::path& systemFolder, std::string_view path, std::string* error);

}  // namespace cv::flashtrust
