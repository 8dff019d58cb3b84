// Pictures on gdk-pixbuf: load with file information, size without loading, bilinear resize, save as JPEG, PNG or BMP.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct _GdkPixbuf GdkPixbuf;

namespace cv::imaging {

// Every call answers 0 on success and one of these otherwise; callers only test for 0.
enum Error : int {
  kOk = 0,
  kNoFile = 1,        // the file cannot be opened or read
  kBadPicture = 2,    // not a picture of a known format, or damaged
  kBadArgument = 3,   // no picture, a size of 0, an unknown save format
  kNoMemory = 4,
  kWriteFailed = 5,   // the encoder or the destination failed
  kTooLarge = 6,      // more pixels than the bound of the load, refused before decoding
};

// Pictures come from the web: a small file can announce a huge picture. A load decodes at most
// this many pixels (about 160 MB decoded), the book compiler's bound; a larger JPEG is decoded at
// a reduced scale within it, any other larger picture is refused with kTooLarge.
constexpr uint64_t kMaxPixels = 40'000'000;
// The most a JPEG decoder shrinks while decoding (1/8 in each direction).
constexpr uint64_t kJpegLoadScale = 64;
// The bound is kept in memory, not only in pixels: maxPixels pixels of this many bytes. A JPEG
// stored progressively (or with its colours in separate scans) keeps two bytes for each of its
// coefficients, at the file's full size whatever the scale it is decoded at; those count too.
constexpr uint64_t kBytesPerPixel = 4;

// How a picture is decoded within a bound, worked out from its header alone.
struct DecodePlan {
  bool refused = true;  // more memory than the bound at every scale the decoder offers
  int width = 0;        // the size decoded: the file's, or a JPEG's at 1/2, 1/4 or 1/8 of it
  int height = 0;
  bool scaled = false;  // a JPEG decoded smaller than its file's size
  uint64_t bytes = 0;   // the most memory the decoding holds: its pixels, and a JPEG's coefficients
};

// format, width and height as the file's header gives them (GetFileInformation); read gives up
// to size bytes of the file from offset and answers how many it gave (a JPEG's header is read
// up to its first scan). box, when not 0 x 0, is the most the caller will show: a JPEG is then
// decoded at the smallest scale that still fills it, never at a larger one than the bound allows.
using ReadAtFn = std::function<size_t(uint64_t offset, uint8_t* out, size_t size)>;
DecodePlan PlanDecode(const std::string& format, int width, int height, const ReadAtFn& read, uint64_t maxPixels,
                      int boxWidth = 0, int boxHeight = 0);
DecodePlan PlanDecodeFile(const std::string& path, const std::string& format, int width, int height,
                          uint64_t maxPixels = kMaxPixels);
// Decodes a file as planned; null when the plan refuses it or the decoder fails.
GdkPixbuf* DecodeFileAsPlanned(const std::string& path, const DecodePlan& plan);

// What a load or the header read tells about a file.
struct FileInformation {
  int width = 0;
  int height = 0;
  std::string format;       // "jpeg", "png", "bmp", "gif", "ico", ...
  int formatIndex = -1;     // FormatIndexByName(format), -1 for a format that cannot be saved
  int xdpi = 0;             // 0 when the file does not say
  int ydpi = 0;
  int bitsPerComponent = 0;
  int componentsPerPixel = 0;
  uint64_t fileSize = 0;
};

// One decoded picture; empty until a load or a resize fills it.
class Bitmap {
 public:
  Bitmap() = default;
  bool IsEmpty() const { return !pixbuf_; }
  int Width() const;
  int Height() const;
  GdkPixbuf* Get() const { return pixbuf_.get(); }
  void Reset(GdkPixbuf* owned);

 private:
  struct Unref {
    void operator()(GdkPixbuf* p) const;
  };
  std::unique_ptr<GdkPixbuf, Unref> pixbuf_;
};

// The formats a picture can be saved in, by index: 0 "jpeg", 1 "png", 2 "bmp".
int FormatIndexByName(std::string_view name);

struct SaveParams {
  int formatIndex = -1;
  int quality = 90;  // JPEG only
};

// Loads a picture file (JPEG, PNG, GIF, BMP, ICO and whatever else gdk-pixbuf reads); the
// information is filled when given. The size is read from the file first: a picture whose
// decoding would take more memory than maxPixels pixels is refused with kTooLarge (info then
// holds the file's size), except a JPEG that fits at 1/2, 1/4 or 1/8 of its size, which is
// decoded at that scale (the bitmap is then smaller than the file's size in info).
int LoadBitmap(const std::string& path, Bitmap& out, FileInformation* info = nullptr, uint64_t maxPixels = kMaxPixels);
// Width, height and format from the file's header, without decoding the pixels.
int GetFileInformation(const std::string& path, FileInformation& info);
// A bilinear copy of exactly width x height pixels.
int Resize(const Bitmap& source, Bitmap& out, int width, int height);

// gdk-pixbuf's BMP encoder leaves the bytes that pad each row to four bytes unset, so a saved
// BMP carries whatever the heap held there: this zeroes them in a whole BMP file in memory.
// False (and nothing changed) when the data is not an uncompressed BMP that fits its own header.
bool ZeroBmpRowPadding(uint8_t* data, size_t size);

int SaveBitmap(const std::string& path, const Bitmap& bitmap, const SaveParams& params);
int SaveBitmapIntoMemory(std::vector<uint8_t>& out, const Bitmap& bitmap, const SaveParams& params);
// Encodes into the caller's stream; write answers false to give up (the save then fails).
using WriteFn = std::function<bool(const void* data, size_t size)>;
int SaveBitmapIntoStream(const WriteFn& write, const Bitmap& bitmap, const SaveParams& params);

}  // namespace cv::imaging
