// OpenFileWide and the UTF-16 to UTF-8 conversion it needs.
#include "shell/services/OpenFileWide.h"

namespace cv::shell {

// Opens a C stream from UTF-16 names by first turning path and mode into UTF-8 for fopen.
// Utf16ToUtf8 walks the code units once, joins each surrogate pair into one code point and writes
// one to four bytes for it. A lone surrogate or a NUL fails the whole conversion, and OpenFileWide
// then returns null without touching the file system.
std::optional<std::string> Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
      // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return std::nullopt;
    }
    if (cp == 0) return std::nullopt;  // a NUL would cut the name short
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

FilePtr OpenFileWide(std::u16string_view path, std::u16string_view mode) {
  if (path.empty() || mode.empty()) return nullptr;
  const auto p = Utf16ToUtf8(path);
  const auto m = Utf16ToUtf8(mode);
  if (!p || !m) return nullptr;
  return FilePtr(std::fopen(p->c_str(), m->c_str()));
}

}  // namespace cv::shell
