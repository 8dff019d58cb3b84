// The page the saver shows for one article file, and the helpers that build it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace cv::saver {

struct SaverPage {
  std::string page;      // shown in the browser
  std::string pageFile;  // the same with a plain "<body>", kept as "aml/temp.html"
};

// The content policy every shown page carries first: no script, nothing from the network, only
// the pictures of the local folders and inline styles.
extern const char kSaverPagePolicy[];

// Builds the page from an article file's text (Part of the article folder's "aml"): the title
// from its first line, the source's logo, the body lines with the local picture paths made
// file addresses and the font sizes stripped. fontSize is the "fntSize" setting.
SaverPage ComposeArticlePage(const std::string& articleText, const std::string& fileName,
                             const std::filesystem::path& articlesFolder, uint32_t fontSize);

// The logo of the article's source (the text between the first two '_' of the name) in "logos";
// "" when the name has no source or the logo file does not exist.
std::string FindSourceLogo(const std::filesystem::path& articlesFolder, const std::string& fileName);
// Deletes a quoted size of under five characters from the "<font" and "<FONT " tags of a line.
std::string StripFontSizes(std::string line);
// Milliseconds between scroll steps for a speed index; any other value is taken as milliseconds.
uint32_t GetScrollInterval(uint32_t speed);
// The point size of a "fntSize" setting; a value outside 0 .. 2 counts as large.
int FontPoints(uint32_t fontSize);

}  // namespace cv::saver
