// CBookProperties: the book-wide properties of one compile, set by meta options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace cv::bookc {

constexpr uint32_t kColourUnset = 0xFFFFFFFF;

// Owned by the compile; the compiler fills it while the source is read and the book writer
// reads it afterwards. Texts that no option gave are empty optionals, not empty strings.
struct CBookProperties {
  uint32_t bkcolor = kColourUnset;
  uint32_t text = kColourUnset;
  uint32_t link = kColourUnset;
  uint32_t vlink = kColourUnset;
  bool hugefile = false;
  uint32_t bktile = 0;  // tbl_Images row id of the background tile, 0 for none
  uint32_t maximagewidth = 0;
  uint32_t maximageheight = 0;
  bool sortfile = false;
  bool sortcats = false;
  bool skipnewlines = false;
  std::optional<std::u16string> charset;
  std::u16string sourcePath;
  std::optional<std::u16string> title;
  std::optional<std::u16string> author;
  std::optional<std::u16string> createdby;
  std::optional<std::u16string> url;
  uint32_t version = 0;  // major in the high half, minor in the low half, each 0 or 1
  uint32_t createddate = 0;  // year << 16 | month << 8 | day
  uint32_t publicationyear = 0;
  uint32_t vaultlibcat = 0;
  uint32_t reserved[4] = {0, 0, 0, 0};
  uint32_t optimizeimagesfor = 2;  // 0 palm, 1 ppc, 2 neither
};

}  // namespace cv::bookc
