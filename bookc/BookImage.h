// CBookImage: a picture file loaded with gdk-pixbuf, written into a book unchanged or
// re-encoded (and resized); CPictureUses: every use of one picture source in a book.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bookc/FileBookSource.h"
#include "platform/imaging/Imaging.h"

typedef struct _GdkPixbuf GdkPixbuf;

namespace cv::bookc {

// What a picture file's header tells, read without decoding the picture.
struct PictureHeader {
  std::string name;    // the 8-bit path that opened it (as written, or with %xx unescaped)
  std::string format;  // "jpeg", "png", "gif", "bmp", ...
  uint32_t width = 0;  // 0 when the header does not tell
  uint32_t height = 0;
};

// Pictures are written into memory, so that several can be made side by side; the caller
// appends them to the book in order.
class CBookImage {
 public:
  // Pictures of more pixels than this are not decoded whole: 40 megapixels take 160 MB
  // decoded, a bit more than a large camera photo has.
  static constexpr uint64_t kMaxPixels = 40'000'000;

  CBookImage();
  virtual ~CBookImage();
  CBookImage(const CBookImage&) = delete;
  CBookImage& operator=(const CBookImage&) = delete;

  // The header of a picture file; a path whose blanks are written %20 is tried unescaped when
  // the name as written is no picture. False when neither is a picture gdk-pixbuf knows.
  static bool ReadHeader(const std::u16string& path, PictureHeader& header);
  // The memory Open's decoding takes for a picture of this header, in pixels of four bytes: all
  // of its pixels, fewer for a large JPEG (decoded at a scale within maxPixels), more for a JPEG
  // whose every coefficient is kept while it decodes; 0 for a picture that is refused.
  static uint64_t DecodedPixels(const PictureHeader& header, uint64_t maxPixels = kMaxPixels);

  // Loads the picture. True once the picture loaded, even when its file cannot be reopened.
  // The size is read from the file first: a picture whose decoding would take more memory than
  // maxPixels pixels is refused (TooLarge() then tells why), except a JPEG that fits at a
  // smaller scale, which is decoded so while the reported size stays the file's.
  bool Open(const std::u16string& path, uint64_t maxPixels = kMaxPixels);
  bool Open(const PictureHeader& header, uint64_t maxPixels = kMaxPixels);
  bool TooLarge() const { return tooLarge_; }
  // Appends the file unchanged.
  bool CopyInto(std::vector<uint8_t>& out, uint32_t& size);
  // Appends the picture: with a box (width and height both non-zero) resized into it keeping
  // the aspect ratio (the size made comes back), else a JPEG or BMP file unchanged and
  // anything else encoded. notJpeg false encodes JPEG; else png selects PNG over BMP.
  bool WriteInto(std::vector<uint8_t>& out, bool notJpeg, uint32_t& size, uint32_t& width, uint32_t& height, bool png);
  bool WriteUnscaled(std::vector<uint8_t>& out, bool notJpeg, uint32_t& size, bool png) {
    uint32_t w = 0, h = 0;
    return WriteInto(out, notJpeg, size, w, h, png);
  }

  bool IsJpeg() const { return format_ == "jpeg"; }
  bool IsBmp() const { return format_ == "bmp"; }
  uint32_t GetFileSize() const { return fileSize_; }
  uint32_t GetFileWidth() const { return width_; }
  uint32_t GetFileHeight() const { return height_; }
  uint32_t GetBitsPerPixel() const { return bitsPerPixel_; }
  uint32_t GetXDpi() const { return xDpi_; }
  uint32_t GetYDpi() const { return yDpi_; }

  // Low byte of every unit; with unescape, "%" and two hexadecimal digits (not 00) give that byte.
  static std::string NarrowPath(const std::u16string& path, bool unescape);

 private:
  static imaging::DecodePlan PlanFor(const PictureHeader& header, uint64_t maxPixels);
  void Close();
  bool Encode(GdkPixbuf* pixbuf, std::vector<uint8_t>& out, const char* type, uint32_t& size);

  FilePtr file_;
  uint32_t fileSize_ = 0;
  GdkPixbuf* pixbuf_ = nullptr;
  std::string format_;
  uint32_t width_ = 0;
  uint32_t height_ = 0;
  uint32_t bitsPerPixel_ = 0;
  uint32_t xDpi_ = 0;
  uint32_t yDpi_ = 0;
  bool tooLarge_ = false;
};

class CPictureUses {
 public:
  struct Use {
    uint32_t rowId, width, height, flags, line, column;
  };

  void Clear();
  void SetSource(const std::u16string* name);
  const std::u16string* GetSource() const { return source_ ? &*source_ : nullptr; }
  bool HasNoSource() const { return !source_; }
  // Both names set and equal, case included.
  bool IsSource(const std::u16string* name) const;
  uint32_t AddUse(uint32_t rowId, uint32_t line, uint32_t column, uint32_t flags, uint32_t width, uint32_t height);

  uint32_t GetUseCount() const { return static_cast<uint32_t>(uses_.size()); }
  uint32_t GetFlags() const { return flags_; }
  uint32_t GetLargestWidth() const { return widest_ ? uses_[*widest_].width : 0; }
  uint32_t GetLargestHeight() const { return tallest_ ? uses_[*tallest_].height : 0; }
  uint32_t GetFirstLine() const { return first_ ? uses_[*first_].line : 0; }
  uint32_t GetFirstColumn() const { return first_ ? uses_[*first_].column : 0; }
  void GetLargestWidthPosition(uint32_t& line, uint32_t& column) const;
  void GetLargestHeightPosition(uint32_t& line, uint32_t& column) const;
  // Most recent use first.
  void Rewind() { cursor_ = uses_.size(); }
  bool NextUse(uint32_t& rowId, uint32_t& line, uint32_t& column);

 private:
  std::optional<std::u16string> source_;
  std::vector<Use> uses_;  // in the order added
  uint32_t flags_ = 0;
  std::optional<size_t> widest_, tallest_, first_;
  size_t cursor_ = 0;
};

}  // namespace cv::bookc
