// The saver's article page: title, logo, body lines, picture addresses and font sizes.
#include "saver/SaverPage.h"

#include <system_error>

#include "platform/Utf8Text.h"
#include "platform/paths.h"

namespace cv::saver {

namespace fs = std::filesystem;

const char kSaverPagePolicy[] =
    "default-src 'none'; img-src file: data:; style-src 'unsafe-inline'; font-src data:; form-action 'none'";

int FontPoints(uint32_t fontSize) {
  switch (fontSize) {
    case 0: return 12;
    case 1: return 14;
    default: return 16;
  }
}

uint32_t GetScrollInterval(uint32_t speed) {
  static const uint32_t kIntervals[10] = {100, 90, 80, 70, 60, 50, 40, 25, 15, 10};
  return speed < 10 ? kIntervals[speed] : speed;
}

std::string FindSourceLogo(const fs::path& articlesFolder, const std::string& fileName) {
  const size_t first = fileName.find('_');
  if (first == std::string::npos) return {};
  const size_t second = fileName.find('_', first + 1);
  if (second == std::string::npos) return {};
  const fs::path logo = cv::paths::SafeJoin(articlesFolder / "logos", fileName.substr(first + 1, second - first - 1));
  std::error_code ec;
  if (logo.empty() || !fs::is_regular_file(logo, ec)) return {};
  return logo.string();
}

std::string StripFontSizes(std::string line) {
  for (const char* tag : {"<font", "<FONT "}) {
    for (size_t open = line.find(tag); open != std::string::npos; open = line.find(tag, open + 1)) {
      const size_t close = line.find('>', open);
      if (close == std::string::npos) break;
      const size_t size = line.find("size");
      if (size == std::string::npos || size < open || size > close) continue;
      size_t quote = size + 4;
      while (quote < line.size() && line[quote] == ' ') ++quote;
      if (quote >= line.size() || line[quote] != '=') continue;
      ++quote;
      while (quote < line.size() && line[quote] == ' ') ++quote;
      if (quote >= line.size() || line[quote] != '"') continue;
      const size_t end = line.find('"', quote + 1);
      if (end == std::string::npos || end - quote >= 6) continue;
      line.erase(size, end + 1 - size);
    }
  }
  return line;
}

SaverPage ComposeArticlePage(const std::string& articleBytes, const std::string& fileName,
                             const fs::path& articlesFolder, uint32_t fontSize) {
  SaverPage out;
  // An older version's article file that is not UTF-8 holds the Windows-1252 code page.
  const std::string articleText = cv::TextAsUtf8(articleBytes);
  auto both = [&out](const std::string& text) {
    out.page += text;
    out.pageFile += text;
  };
  size_t lineEnd = articleText.find('\n');
  std::string title = articleText.substr(0, lineEnd);
  if (!title.empty() && title.back() == '\r') title.pop_back();
  if (const size_t tag = title.find("<new>"); tag != std::string::npos) title.erase(tag, 5);

  both("<html>\n<meta charset=\"utf-8\">");
  out.page += std::string("<meta http-equiv=\"Content-Security-Policy\" content=\"") + kSaverPagePolicy + "\">";
  // The show scrolls down only: a wide picture or table never brings a horizontal scroll bar.
  out.page += "<style>.Test{ font-size: " + std::to_string(FontPoints(fontSize)) +
              "pt; } html{ overflow-x: hidden; }</style><body class = Test>";
  out.pageFile += "<body>";
  if (const std::string logo = FindSourceLogo(articlesFolder, fileName); !logo.empty())
    both("<img src=\"" + logo + "\"><BR>");
  both("<h1>" + title + "</h1><P>\n");

  // The engine's pictures are named by their absolute path in the articles folder's "images";
  // as file addresses they load from there, and every one of them on a line does.
  const std::string images = (articlesFolder / "images").string();
  const std::string local = "file://" + images;
  size_t at = lineEnd == std::string::npos ? articleText.size() : lineEnd + 1;
  at = articleText.find('\n', at);  // the categories line is not shown
  at = at == std::string::npos ? articleText.size() : at + 1;
  while (at < articleText.size()) {
    size_t end = articleText.find('\n', at);
    if (end == std::string::npos) end = articleText.size();
    std::string line = articleText.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    for (size_t p = line.find(images); p != std::string::npos; p = line.find(images, p + local.size())) {
      if (p >= 7 && line.compare(p - 7, 7, "file://") == 0) continue;  // already an address
      line.replace(p, images.size(), local);
    }
    both(StripFontSizes(line));
    at = end + 1;
  }
  both("</html>");
  return out;
}

}  // namespace cv::saver
