// Message shortening, title entity decoding and the article age test of the news update.
#include "update/UpdateText.h"

#include <cstdlib>

#include "platform/Utf8Text.h"
#include "platform/ascii.h"

namespace cv::update {

ShortenedMessage ShortenUpdateMessage(std::string_view input) {
  std::string text(input);
  const size_t slash = text.rfind('\\');
  if (slash != std::string::npos) text = "<BR><B>Processing : " + text.substr(slash + 1) + "</B>";
  // The search runs on a lowercase copy, but the offset found is used to erase from the original,
  // so both must have the same length.
  const size_t suffix = cv::AsciiLowerCopy(text).find("harvo.txt");
  if (suffix != std::string::npos) {
    text.erase(suffix);
    // The longer mark is tried first so that the underscore goes too: "News_[3]harvo.txt" ends as
    // "News", where cutting at '[' alone would leave "News_".
    size_t cut = text.find("_[");
    if (cut == std::string::npos) cut = text.find('[');
    if (cut != std::string::npos) text.erase(cut);
  }
  // This tests the finished text, so a message that arrived with "Processing :" already in it gets
  // false as well, even without a backslash.
  const bool postRow = text.find("Processing :") == std::string::npos;
  return {std::move(text), postRow};
}

void ReplaceAllText(std::string* text, std::string_view find, std::string_view replacement) {
  // An empty find matches at position 0 every time, so the loop below would never end. For the
  // same reason replacement must not contain find.
  if (find.empty()) return;
  // Searching from the start again after each replacement is what makes "&amp;amp;" end as "&".
  for (size_t at = text->find(find); at != std::string::npos; at = text->find(find)) {
    text->replace(at, find.size(), replacement);
  }
}

void DecodeTitleEntities(std::string* title) {
  static constexpr std::string_view kRemoved[] = {"<i>", "</i>", "<b>", "</b>", "<cite>",
                                                  "</cite>", "<I>", "</I>", "<em>", "</em>"};
  struct Entity {
    std::string_view find;
    std::string_view replacement;
  };
  // Order matters: "&amp;" comes before "&lt;", so "&amp;lt;" first becomes "&lt;" and then "<" in
  // the same pass.
  static constexpr Entity kEntities[] = {
      {"&#8211;", "-"},          {"&pound;", "\xC2\xA3"},  {"&quot;", "\""},           {"&amp;", "&"},
      {"&lt;", "<"},             {"&gt;", ">"},            {"&nbsp;", "\xC2\xA0"},     {"&iexcl;", "\xC2\xA1"},
      {"&cent;", "\xC2\xA2"},    {"&curren;", "\xC2\xA4"}, {"&yen;", "\xC2\xA5"},      {"&brvbar;", "\xC2\xA6"},
      {"&copy;", "\xC2\xA9"},    {"&laquo;", "\xC2\xAB"},  {"&reg;", "\xC2\xAE"},      {"&deg;", "\xC2\xB0"},
      {"&plusmn;", "\xC2\xB1"},  {"&sup2;", "\xC2\xB2"},   {"&sup3;", "\xC2\xB3"},     {"&sup1;", "\xC2\xB9"},
      {"&raquo;", "\xC2\xBB"},   {"&frac14;", "\xC2\xBC"}, {"&frac12;", "\xC2\xBD"},   {"&#038;", "&"},
  };
  // Tags go before entities are decoded, so a title that spells out "&lt;b&gt;" keeps a visible
  // "<b>".
  for (std::string_view tag : kRemoved) ReplaceAllText(title, tag, "");
  for (const Entity& e : kEntities) ReplaceAllText(title, e.find, e.replacement);
  // Sites write every other reference too ("&#8220;", "&eacute;", "&rsquo;"); the table's own
  // are gone by now, so what it decodes stays as it decoded it.
  *title = cv::DecodeCharacterReferences(*title);
}

std::optional<std::time_t> ArticleTimeFromFileName(std::string_view fileName) {
  // The loop below reads up to index 11, so shorter names must leave here.
  if (fileName.size() < 12) return std::nullopt;
  int parts[5];
  static constexpr size_t kStart[] = {0, 4, 6, 8, 10};
  static constexpr size_t kLength[] = {4, 2, 2, 2, 2};
  for (int i = 0; i < 5; ++i) {
    int value = 0;
    for (size_t k = 0; k < kLength[i]; ++k) {
      const char c = fileName[kStart[i] + k];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    parts[i] = value;
  }
  // Checked by hand because mktime would carry month 13 into the next year instead of failing.
  if (parts[0] < 1970 || parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > 31 || parts[3] > 23 ||
      parts[4] > 59) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = parts[0] - 1900;
  tm.tm_mon = parts[1] - 1;
  tm.tm_mday = parts[2];
  tm.tm_hour = parts[3];
  tm.tm_min = parts[4];
  // A negative value lets mktime work out whether daylight saving applied at that local time.
  tm.tm_isdst = -1;
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return t;
}

int PurgeAgeLimitDays(unsigned purgeAge) {
  switch (purgeAge) {
    case 0: return 0;
    case 1: return 3;
    case 2: return 7;
    case 3: return 14;
    default: return 30;
  }
}

bool IsArticleTooOld(std::string_view fileName, unsigned purgeAge, std::time_t now) {
  const int limit = PurgeAgeLimitDays(purgeAge);
  // Leaving before the name is parsed keeps undated articles when there is no limit.
  if (limit == 0) return false;
  const std::optional<std::time_t> when = ArticleTimeFromFileName(fileName);
  if (!when) return true;
  // Division drops the part day: with a limit of 3, an article aged 3 days 23 hours counts 3 and
  // stays, and at 4 full days it is too old.
  const long long days = (static_cast<long long>(now) - static_cast<long long>(*when)) / 86400;
  return days > limit;
}

}  // namespace cv::update
