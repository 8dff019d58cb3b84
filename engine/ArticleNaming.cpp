// Article file naming and the date-part range check used before an article is written.
#include "engine/ArticleNaming.h"

#include <climits>

#include "engine/Md5Digest.h"

namespace cv::engine {

// Builds an article's .aml file name and range-checks its date parts. The name holds a digest of
// the URL, not the URL itself, so equal inputs give the same name and characters such as '/' in
// the URL stay out of it.
std::string MakeArticleFileName(std::string_view datePrefix, std::string_view source, std::string_view url,
                                std::string_view suffix) {
  std::string name;
  // The 40 covers 32 digest digits, two underscores and ".aml", 38 in all.
  name.reserve(datePrefix.size() + source.size() + suffix.size() + 40);
  name.append(datePrefix).append("_").append(source).append("_");
  name.append(Md5HexOfString(url)).append(suffix).append(".aml");
  return name;
}

int DateTextToInt(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    // Holding the value at INT_MAX + 1 stops a long digit run from overflowing, yet still lets
    // "-2147483648" come out exactly.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  if (negative) value = -value;
  if (value > INT_MAX) value = INT_MAX;
  return static_cast<int>(value);
}

bool IsValidDateParts(std::string_view year, std::string_view month, std::string_view day, std::string_view hour,
                      std::string_view minute) {
  struct Part {
    std::string_view text;
    int low, high;
  };
  const Part parts[] = {{year, 1971, 2500}, {month, 1, 12}, {day, 1, 31}, {hour, 0, 23}, {minute, 0, 59}};
  for (const Part& part : parts) {
    const int value = DateTextToInt(part.text);
    // A part without digits reads as 0: it fails as year, month or day but passes as hour or
    // minute.
    if (value < part.low || value > part.high) return false;
  }
  return true;
}

}  // namespace cv::engine
