// Fuzz target: arbitrary bytes as an article's title line, reduced to the text the heading shows.
// What comes out must be text only: no character that could open a tag or end an attribute, and
// every '&' the start of a whole character reference.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/HtmlEscape.h"

namespace {

bool IsReferenceChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view title(reinterpret_cast<const char*>(data), size);
  const std::string text = cv::HtmlTextKeepingReferences(title);
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<' || c == '>' || c == '"' || c == '\'') std::abort();
    if (c == '&') {
      size_t j = i + 1;
      while (j < text.size() && IsReferenceChar(text[j])) ++j;
      if (j == i + 1 || j >= text.size() || text[j] != ';') std::abort();
    }
  }
  // Text in, the same text out: a second pass changes nothing.
  if (cv::HtmlTextKeepingReferences(text) != text) std::abort();
  return 0;
}
