// Page-command link parsing and URL helpers.
#include "shell/view/PageCommandLink.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace cv::shell {

// Takes link texts apart without touching any shared state. ParsePageCommandLink finds the
// delimiters and has ParseLinkNumber convert the spans between them. PercentDecodeOnce and
// UrlScheme stand on their own and serve callers that must decide by path or scheme.
bool ParseLinkNumber(unsigned long* number, const char* first, const char* end) {
  *number = 0;
  if (first == nullptr || end == nullptr || end <= first) return false;
  // strtoul needs a terminated text; the span is copied so that the text after it cannot
  // extend the number.
  const std::string span(first, end);
  char* stop = nullptr;
  // strtoul sets errno on overflow but does not clear it on success, so an old ERANGE would reject
  // a good number.
  errno = 0;
  const unsigned long value = std::strtoul(span.c_str(), &stop, 10);
  // Rejects a span without digits, one with a tail such as "12x", and a value too large for
  // unsigned long.
  if (stop == span.c_str() || *stop != '\0' || errno == ERANGE) return false;
  *number = value;
  return true;
}

std::optional<unsigned long> ParsePageCommandLink(std::string_view url) {
  const size_t open = url.find('<');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t colon1 = url.find(':', open + 1);
  if (colon1 == std::string_view::npos) return std::nullopt;
  const size_t colon2 = url.find(':', colon1 + 1);
  if (colon2 == std::string_view::npos) return std::nullopt;
  const size_t close = url.find('>', colon2 + 1);
  if (close == std::string_view::npos) return std::nullopt;

  unsigned long target = 0;
  if (!ParseLinkNumber(&target, url.data() + open + 1, url.data() + colon1)) return std::nullopt;
  if (target != 100) return std::nullopt;
  unsigned long command = 0;
  if (!ParseLinkNumber(&command, url.data() + colon1 + 1, url.data() + colon2)) return std::nullopt;
  return command;
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string PercentDecodeOnce(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (size_t i = 0; i < url.size(); ++i) {
    // Both digits must exist, so a trailing "%2" is copied as it is. "%3C" gives 3 * 16 + 12 = 60,
    // the "<". Output is not scanned again: "%253C" becomes "%3C".
    if (url[i] == '%' && i + 2 < url.size()) {
      const int hi = HexValue(url[i + 1]);
      const int lo = HexValue(url[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(url[i]);
  }
  return out;
}

std::string UrlScheme(std::string_view url) {
  std::string scheme;
  for (size_t i = 0; i < url.size(); ++i) {
    const char c = url[i];
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool other = (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (c == ':') return i == 0 ? std::string() : scheme;
    // A scheme starts with a letter, and a character such as "/" before the colon means there is
    // none: "a/b:c" gives an empty string.
    if (!(alpha || (i > 0 && other))) return {};
    scheme.push_back(static_cast<char>(alpha && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  return {};
}

}  // namespace cv::shell
