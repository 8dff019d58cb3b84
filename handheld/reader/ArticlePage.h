// The article view's page texts: the article page, the News Stand page, link targets, picture names, age and marquee.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::reader {

// What the viewer accepts: the page text in pieces (UTF-8, or UTF-16 for the reader's own texts),
// then the end of the source.
class IPageSink {
 public:
  virtual ~IPageSink() = default;
  virtual void Clear() = 0;
  virtual void AddText(std::string_view bytes) = 0;
  virtual void AddTextW(std::u16string_view text) = 0;
  virtual void EndOfSource() = 0;
};

constexpr size_t kArticlePiece = 16384;

// The header before the article file: the declaration that the page is UTF-8, the source logo as
// a link, the date in UTC, the title. logoName and title are UTF-8.
std::string ArticlePageHeader(const std::string& logoName, uint32_t sourceRecord, uint32_t date, const std::string& title);

// Streams the page into the sink: the header, the file in pieces of kArticlePiece bytes (a file
// of exactly one piece is followed by an empty piece; a file that is not UTF-8 is converted from
// the 8-bit code page), the closing tags. A missing file gives
// the "Article file not available." page. True when the file was streamed.
bool BuildArticlePage(IPageSink& sink, const std::filesystem::path& file, const std::string& title,
                      const std::string& logoName, uint32_t sourceRecord, uint32_t date);

struct NewsStandRow {
  uint32_t sourceRecord = 0;
  std::string logoName;  // UTF-8
};
std::string NewsStandPage(const std::vector<NewsStandRow>& rows);

extern const char16_t kArticleMissingPage[];

// A link target "<type:id:0>"; nothing when it does not parse.
struct LinkTarget {
  uint32_t type = 0, id = 0, third = 0;
};
std::optional<LinkTarget> ParseLinkTarget(std::string_view target);

// A picture the page names: "{logo}" or the article's picture number.
struct PictureName {
  bool isLogo = false;
  std::string logo;
  uint32_t index = 0;
};
std::optional<PictureName> ParsePictureName(std::string_view target);

// "2 weeks ago", "1 day ago", "3 Hrs ago", "1 min ago", "Just received"; false (and empty) when
// the date is not earlier than now.
bool FormatAge(uint32_t date, uint32_t now, std::string& text);

// The view's title: the source's name, "( ", the age, " )".
std::string ViewTitle(const std::string& sourceName, const std::string& age);

// The title that scrolls in the navigation bar: longer than 10 characters, it shows the title
// from an offset that moves one character per tick and wraps at length - 10.
class TitleMarquee {
 public:
  void SetTitle(std::u16string title) {
    title_ = std::move(title);
    offset_ = 0;
  }
  // The text to show now; false when the title is too short to scroll (the timer stops).
  bool Tick(std::u16string& shown);
  size_t Offset() const { return offset_; }
  const std::u16string& Title() const { return title_; }

 private:
  std::u16string title_;
  size_t offset_ = 0;
};

}  // namespace cv::reader
