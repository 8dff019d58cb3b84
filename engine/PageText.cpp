// Reading a page's bytes in the character set its site declares.
#include "engine/PageText.h"

#include <optional>

#include "platform/Utf8Text.h"
#include "platform/ascii.h"

namespace cv::engine {

namespace {

// A meta element after this much of the page is not looked for: browsers stop far earlier.
constexpr size_t kMetaScanBytes = 64 * 1024;

bool IsCharsetNameChar(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == ':';
}

// The name after "charset=" in text (a lower-cased copy), blanks and quotes before it skipped.
std::string CharsetAfterKey(std::string_view lower) {
  const size_t key = lower.find("charset");
  if (key == std::string_view::npos) return {};
  size_t i = key + 7;
  while (i < lower.size() && lower[i] == ' ') ++i;
  if (i >= lower.size() || lower[i] != '=') return {};
  ++i;
  while (i < lower.size() && (lower[i] == ' ' || lower[i] == '"' || lower[i] == '\'')) ++i;
  const size_t start = i;
  while (i < lower.size() && IsCharsetNameChar(lower[i])) ++i;
  return std::string(lower.substr(start, i - start));
}

}  // namespace

std::string CharsetOfContentType(std::string_view contentType) {
  return CharsetAfterKey(AsciiLowerCopy(contentType));
}

std::string CharsetOfMeta(std::string_view page) {
  const std::string lower = AsciiLowerCopy(page.substr(0, kMetaScanBytes));
  const size_t body = lower.find("<body");
  for (size_t at = lower.find("<meta"); at != std::string::npos && at < body; at = lower.find("<meta", at + 5)) {
    const size_t end = lower.find('>', at);
    if (end == std::string::npos) break;
    std::string charset = CharsetAfterKey(std::string_view(lower).substr(at, end - at));
    if (!charset.empty()) return charset;
  }
  return {};
}

std::string PageTextAsUtf8(std::string_view bytes, std::string_view contentType) {
  std::string meta = CharsetOfMeta(bytes);
  // A page that read its own meta element was not in UTF-16, whatever the element says.
  if (meta.rfind("utf-16", 0) == 0) meta = "utf-8";
  for (const std::string& declared : {CharsetOfContentType(contentType), meta}) {
    if (declared.empty()) continue;
    if (std::optional<std::string> text = CharsetToUtf8(bytes, declared)) return std::move(*text);
  }
  return TextAsUtf8(bytes);
}

}  // namespace cv::engine
