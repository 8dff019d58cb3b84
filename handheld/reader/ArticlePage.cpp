// Building the article and News Stand pages, and the small parsers and texts of the article view.
#include "handheld/reader/ArticlePage.h"

#include <cstdio>
#include <ctime>
#include <memory>

#include "platform/rapi/TextCodec.h"

namespace cv::reader {

// Turns stored articles and sources into HTML for the viewer, and reads back the small names that
// this HTML carries. BuildArticlePage drives an IPageSink in a fixed order, Clear, the text, then
// EndOfSource, also when the article file cannot be opened. The links "<1:record:0>" and the
// pictures "{logo}" written here are the forms that ParseLinkTarget and ParsePictureName take
// apart. TitleMarquee carries its title and offset from tick to tick.
const char16_t kArticleMissingPage[] =
    u"<html><body><table width=\"100%\" height = \"100%\"><tr><td align = center><font color=red><b>Article file not "
    u"available.</b></font></td></tr></table><body></html>";

namespace {

// snprintf returns the length the whole text needs, so a result of 512 characters or more is
// printed again into a string of that size; its extra byte takes the terminator and is then cut
// off.
template <typename... Args>
std::string Format(const char* format, Args... args) {
  char buffer[512];
  int n = std::snprintf(buffer, sizeof buffer, format, args...);
  if (n < 0) return {};
  if (size_t(n) < sizeof buffer) return std::string(buffer, size_t(n));
  std::string out(size_t(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), format, args...);
  out.resize(size_t(n));
  return out;
}

// A whole decimal number: digits only, at least one, fitting 32 bits.
std::optional<uint32_t> Decimal(std::string_view text) {
  // Ten digits are enough for the largest 32-bit value and cannot overflow the 64-bit sum;
  // "4294967296" passes here and is refused by the range check below.
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + uint64_t(c - '0');
  }
  if (v > 0xFFFFFFFFu) return std::nullopt;
  return uint32_t(v);
}

}  // namespace

std::string ArticlePageHeader(const std::string& logoName, uint32_t sourceRecord, uint32_t date,
                              const std::string& title) {
  // The page is UTF-8 whatever the article declares later: the first declaration holds.
  std::string page = "<html><head><meta charset=\"utf-8\"></head><body>";
  if (!logoName.empty())
    page += "<a href=\"<" + std::to_string(1) + ":" + std::to_string(sourceRecord) + ":0>\"><img src=\"{" + logoName +
            "}\" border=0></a><br>";
  std::time_t t = std::time_t(date);
  std::tm tm{};
  // tm_year counts from 1900 and tm_mon from 0, so a date of 0 prints as 1970/01/01 00:00 (GMT).
  gmtime_r(&t, &tm);
  page += Format("<b>%d/%02d/%02d %02d:%02d (GMT)</b>", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                 tm.tm_min);
  page += "<h3>" + title + "</h3>";
  return page;
}

bool BuildArticlePage(IPageSink& sink, const std::filesystem::path& file, const std::string& title,
                      const std::string& logoName, uint32_t sourceRecord, uint32_t date) {
  // The unique_ptr does not call fclose on a null handle, so a failed open needs no cleanup of its
  // own.
  std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "r"), &std::fclose);
  sink.Clear();
  if (!in) {
    sink.AddTextW(kArticleMissingPage);
    sink.EndOfSource();
    return false;
  }
  sink.AddText(ArticlePageHeader(logoName, sourceRecord, date, title));
  // One fixed buffer, one byte longer than a piece, so that a long article needs no allocation
  // of its size.
  static char buffer[kArticlePiece + 1];
  // Bodies arrive as the desktop wrote them, in UTF-8; a body that is not UTF-8 was stored from
  // the 8-bit code page and is converted (byte by byte, so piece by piece). The file is read
  // twice rather than held whole.
  rapi::Utf8Checker checker;
  for (;;) {
    // A short read ends the loop: 20000 bytes come as 16384 and then 3616.
    const size_t n = std::fread(buffer, 1, kArticlePiece, in.get());
    checker.Feed(std::string_view(buffer, n));
    if (n < kArticlePiece) break;
  }
  const bool utf8 = checker.Finish();
  // rewind also clears the end-of-file mark that the first pass left.
  std::rewind(in.get());
  for (;;) {
    const size_t n = std::fread(buffer, 1, kArticlePiece, in.get());
    // n can reach kArticlePiece, where the terminator takes the buffer's extra byte.
    buffer[n] = '\0';
    if (utf8)
      sink.AddText(std::string_view(buffer, n));
    else
      sink.AddText(rapi::Utf16ToUtf8(rapi::CodePageToUtf16(std::string_view(buffer, n))));
    if (n < kArticlePiece) break;
  }
  sink.AddText("</html></body>");
  sink.EndOfSource();
  return true;
}

std::string NewsStandPage(const std::vector<NewsStandRow>& rows) {
  std::string page =
      "<html><body bgcolor=\"#747474\"><table border=\"1\" width=\"100%\" bgcolor=\"#A4A4A4\" bordercolor=\"#FFFFFF\" "
      "cellpadding=\"5\">";
  for (const NewsStandRow& row : rows)
    page += "<tr><td width=\"100%\"><p align=\"center\"><a href=\"<1:" + std::to_string(row.sourceRecord) +
            ":0>\"><img src=\"{" + row.logoName + "}\" border=0></a></td></tr>";
  page += "</table></body></html>";
  return page;
}

// In "<1:42:0>" the marks stand at 0, 2, 5 and 7, which gives 1, 42 and 0. Text before the last
// "<" is ignored, text after the ">" is refused.
std::optional<LinkTarget> ParseLinkTarget(std::string_view target) {
  const size_t open = target.rfind('<');
  if (open == std::string_view::npos) return std::nullopt;
  const size_t first = target.find(':', open);
  const size_t last = target.rfind(':');
  const size_t close = target.rfind('>');
  if (first == std::string_view::npos || close == std::string_view::npos) return std::nullopt;
  // A third colon falls into the middle field, where Decimal refuses it, as it does an empty
  // field.
  if (!(open < first && first < last && last < close) || close != target.size() - 1) return std::nullopt;
  auto type = Decimal(target.substr(open + 1, first - open - 1));
  auto id = Decimal(target.substr(first + 1, last - first - 1));
  auto third = Decimal(target.substr(last + 1, close - last - 1));
  if (!type || !id || !third) return std::nullopt;
  return LinkTarget{*type, *id, *third};
}

std::optional<PictureName> ParsePictureName(std::string_view target) {
  // "7" is picture 7 and "{abc}" the logo abc; text outside the braces is ignored.
  if (auto n = Decimal(target)) return PictureName{false, {}, *n};
  const size_t open = target.find('{');
  const size_t close = target.find('}');
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  return PictureName{true, std::string(target.substr(open + 1, close - open - 1)), 0};
}

bool FormatAge(uint32_t date, uint32_t now, std::string& text) {
  text.clear();
  if (!(date < now)) return false;
  const uint32_t s = now - date;
  // Units are cut down, not rounded: 13 days give "1 week ago", 7199 seconds "1 Hr ago".
  const uint32_t days = s / 86400;
  auto plural = [](uint32_t n) { return n > 1 ? "s" : ""; };
  if (days >= 7) {
    const uint32_t weeks = days / 7;
    text = Format("%d week%s ago", int(weeks), plural(weeks));
  } else if (days >= 1) {
    text = Format("%d day%s ago", int(days), plural(days));
  } else if (s / 3600 >= 1) {
    text = Format("%d Hr%s ago", int(s / 3600), plural(s / 3600));
  } else if (s / 60 >= 1) {
    text = Format("%d min%s ago", int(s / 60), plural(s / 60));
  } else {
    text = "Just received";
  }
  return true;
}

std::string ViewTitle(const std::string& sourceName, const std::string& age) { return sourceName + "( " + age + " )"; }

bool TitleMarquee::Tick(std::u16string& shown) {
  if (title_.size() <= 10) {
    shown = title_;
    return false;
  }
  // With 12 characters the offset goes 0, 1, 0, so at least 11 characters stay in view.
  shown = title_.substr(offset_);
  ++offset_;
  if (offset_ >= title_.size() - 10) offset_ = 0;
  return true;
}

}  // namespace cv::reader
