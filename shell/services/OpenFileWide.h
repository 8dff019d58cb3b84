// OpenFileWide: opens a file named by a UTF-16 path, converted to the UTF-8 of the file system.
#pragma once

#include <cstdio>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cv::shell {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f != nullptr) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Strict conversion: a lone surrogate gives nothing.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text);

// Null when a name cannot be converted or the file cannot be opened. There is no second try with
// a narrowed name: that could open a different file.
FilePtr OpenFileWide(std::u16string_view path, std::u16string_view mode);

}  // namespace cv::shell
