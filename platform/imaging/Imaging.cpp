// The picture calls on gdk-pixbuf; pictures come from the web, so every failure is a result, never a crash.
#include "platform/imaging/Imaging.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace cv::imaging {

namespace {

// Reads picture headers, decodes files within a memory bound, resizes, and encodes to JPEG, PNG or
// BMP. A load goes from the header read to PlanDecode, which picks a scale or refuses, then to
// DecodeFileAsPlanned, and the Bitmap takes over the reference that comes back. Saves meet in
// Encode, which prepares the pixbuf and runs the save step handed to it; BMP goes through memory
// first so that its padding can be zeroed. The order of this table is the public format index, and
// the tests against 0, 1 and 2 further down depend on it.
constexpr std::array<const char*, 3> kSaveFormats = {"jpeg", "png", "bmp"};

// unique_ptr skips its deleter for null, so g_error_free is not called when no error was set.
struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

int DpiOption(GdkPixbuf* pixbuf, const char* key) {
  // The string belongs to the pixbuf and must not be freed. A missing option and text that is not
  // a number both give 0.
  const gchar* value = gdk_pixbuf_get_option(pixbuf, key);
  return value ? std::atoi(value) : 0;
}

bool Readable(const std::string& path, uint64_t* size) {
  std::error_code ec;
  // Directories and devices are turned away here, before the stream tries to open them. The
  // error_code overloads report failure without throwing.
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream probe(path, std::ios::binary);
  if (!probe) return false;
  *size = std::filesystem::file_size(path, ec);
  return !ec;
}

// JPEG and BMP keep no transparency: a picture with alpha is laid on white first, as a viewer
// would show it, instead of letting its hidden colours come through.
GdkPixbuf* Flattened(GdkPixbuf* source) {
  int w = gdk_pixbuf_get_width(source), h = gdk_pixbuf_get_height(source);
  GdkPixbuf* flat = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
  if (!flat) return nullptr;
  // gdk_pixbuf_new leaves the pixels uninitialised, so the white has to be laid down before the
  // composite blends onto it.
  gdk_pixbuf_fill(flat, 0xFFFFFFFFu);
  gdk_pixbuf_composite(source, flat, 0, 0, w, h, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);
  return flat;
}

// The pixbuf to hand the encoder (a new reference) and its options.
GdkPixbuf* Prepare(const Bitmap& bitmap, const SaveParams& params, std::string& quality) {
  // Null stands for a bad argument as well as for a failed allocation; Encode repeats these tests
  // to tell the two apart.
  if (bitmap.IsEmpty() || params.formatIndex < 0 || params.formatIndex >= int(kSaveFormats.size())) return nullptr;
  GdkPixbuf* source = bitmap.Get();
  // Clamped to 0..100: 150 becomes "100" and -5 becomes "0". The string lives in the caller
  // because the option list points into it.
  quality = std::to_string(params.quality < 0 ? 0 : params.quality > 100 ? 100 : params.quality);
  if (params.formatIndex != 1 && gdk_pixbuf_get_has_alpha(source)) return Flattened(source);
  // The extra reference lets Encode unref the result the same way whether it is the caller's
  // pixbuf or a flattened copy.
  return GDK_PIXBUF(g_object_ref(source));
}

// Shared frame of the saves: save receives the pixbuf, the type name, null-terminated option lists
// and an error slot, and answers whether it worked. The pixbuf is released here, so save must not
// keep or unref it.
template <typename Save>
int Encode(const Bitmap& bitmap, const SaveParams& params, Save&& save) {
  std::string quality;
  GdkPixbuf* pixbuf = Prepare(bitmap, params, quality);
  if (!pixbuf) return bitmap.IsEmpty() || params.formatIndex < 0 || params.formatIndex > 2 ? kBadArgument : kNoMemory;
  const char* type = kSaveFormats[size_t(params.formatIndex)];
  char* keys[] = {const_cast<char*>("quality"), nullptr};
  char* values[] = {quality.data(), nullptr};
  bool jpeg = params.formatIndex == 0;
  GError* raw = nullptr;
  // Only JPEG gets the quality option; the other formats are passed null lists, meaning no
  // options.
  bool ok = save(pixbuf, type, jpeg ? keys : nullptr, jpeg ? values : nullptr, &raw);
  std::unique_ptr<GError, GErrorFree> error(raw);
  g_object_unref(pixbuf);
  return ok ? kOk : kWriteFailed;
}

// Adapts a WriteFn to gdk-pixbuf's save callback. By GLib's convention a FALSE return must come
// with the error set; Encode frees that error and answers kWriteFailed.
gboolean ForwardWrite(const gchar* data, gsize size, GError** error, gpointer user) {
  const WriteFn& write = *static_cast<const WriteFn*>(user);
  if (write(data, size)) return TRUE;
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the stream refused the data");
  return FALSE;
}

// What a JPEG's header tells about the memory its decoding takes, read up to its first scan.
struct JpegLayout {
  bool found = false;       // the frame header and the first scan's header were read
  bool wholeImage = false;  // the decoder keeps every coefficient of the picture at once
  uint64_t coefficientBytes = 0;
};

// Walks the segments from the start-of-image marker, remembers the latest frame header, and works
// out the coefficient memory at the first scan. Each early return leaves found false, which
// PlanDecode takes as the worst case.
JpegLayout ReadJpegLayout(const ReadAtFn& read) {
  JpegLayout layout;
  uint8_t two[2];
  if (!read || read(0, two, 2) != 2 || two[0] != 0xFF || two[1] != 0xD8) return layout;
  struct Component {
    uint64_t h, v;
  };
  std::vector<Component> components;
  uint64_t width = 0, height = 0;
  int frameKind = -1;  // the low two bits of the frame marker: 2 progressive, 3 lossless
  uint64_t at = 2;
  // Markers, each but a few with a length, up to the first scan; a file of nothing but tiny
  // segments ends the walk after a while instead of at its end.
  for (int segment = 0; segment < 100000; ++segment) {
    uint8_t code = 0;
    if (read(at, &code, 1) != 1 || code != 0xFF) return layout;
    // A marker may be preceded by any number of 0xFF fill bytes. Afterwards at stands on the code
    // byte, and the increment below moves it to the length field.
    do {
      if (read(++at, &code, 1) != 1) return layout;
    } while (code == 0xFF);
    ++at;
    // These markers stand alone without a length, so the next marker follows directly.
    if (code == 0x01 || (code >= 0xD0 && code <= 0xD8)) continue;
    if (code == 0xD9 || read(at, two, 2) != 2) return layout;
    const size_t length = size_t(two[0]) << 8 | two[1];
    // The length counts its own two bytes. A smaller value would make length - 2 wrap around
    // below, and 0 would leave the walk standing still.
    if (length < 2) return layout;
    const bool frame = code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC;
    if (frame || code == 0xDA) {
      std::vector<uint8_t> body(length - 2);
      if (read(at + 2, body.data(), body.size()) != body.size()) return layout;
      if (frame) {
        if (body.size() < 6) return layout;
        height = uint64_t(body[1]) << 8 | body[2];
        width = uint64_t(body[3]) << 8 | body[4];
        const size_t count = body[5];
        if (count == 0 || body.size() < 6 + 3 * count) return layout;
        components.clear();
        for (size_t i = 0; i < count; ++i) {
          // Each component takes three bytes from body[6]: its id, then the sampling factors,
          // horizontal in the high half and vertical in the low. 0x21 gives h = 2, v = 1. Zero is
          // rejected because the block count divides by the factor.
          const uint64_t h = body[7 + 3 * i] >> 4, v = body[7 + 3 * i] & 0x0F;
          if (h == 0 || v == 0) return layout;
          components.push_back({h, v});
        }
        frameKind = code & 3;
      } else {
        // A scan before any frame header has no size or components to count with.
        if (frameKind < 0 || body.empty()) return layout;
        // A first scan without every colour means more scans follow, as in a progressive file.
        layout.wholeImage = frameKind >= 2 || body[0] < components.size();
        uint64_t hMax = 1, vMax = 1;
        for (const Component& c : components) {
          hMax = std::max(hMax, c.h);
          vMax = std::max(vMax, c.v);
        }
        // Blocks of 8 samples along one side of a component, rounded up to a multiple of its
        // factor. For a width of 1000 and a largest factor of 2, factor 2 gives 2015 / 16 = 125,
        // rounded to 126, and factor 1 gives 1015 / 16 = 63.
        auto blocks = [](uint64_t size, uint64_t factor, uint64_t most) {
          const uint64_t n = (size * factor + most * 8 - 1) / (most * 8);
          return (n + factor - 1) / factor * factor;  // whole groups of blocks, as the decoder keeps them
        };
        for (const Component& c : components)
          layout.coefficientBytes += blocks(width, c.h, hMax) * blocks(height, c.v, vMax) * 64 * 2;
        layout.found = true;
        return layout;
      }
    }
    at += length;
  }
  return layout;
}

}  // namespace

// The plan starts out refused, so a size of 0 or less is returned as a refusal. Formats other than
// "jpeg" are decoded at full size or not at all.
DecodePlan PlanDecode(const std::string& format, int width, int height, const ReadAtFn& read, uint64_t maxPixels,
                      int boxWidth, int boxHeight) {
  DecodePlan plan;
  if (width <= 0 || height <= 0) return plan;
  const uint64_t w = uint64_t(width), h = uint64_t(height);
  const uint64_t limit = maxPixels * kBytesPerPixel;
  plan.width = width;
  plan.height = height;
  plan.bytes = w * h * kBytesPerPixel;
  if (format != "jpeg") {
    plan.refused = plan.bytes > limit;
    return plan;
  }
  const JpegLayout layout = ReadJpegLayout(read);
  // A header that cannot be followed to its first scan is taken at its worst: three colours at
  // full resolution, every coefficient kept.
  const uint64_t coefficients =
      !layout.found ? (w + 7) / 8 * ((h + 7) / 8) * 64 * 2 * 3 : layout.wholeImage ? layout.coefficientBytes : 0;
  // Only the pixel part shrinks with the scale, rounding sides up (1001 at scale 2 is 501); the
  // coefficients are a fixed cost.
  auto at = [&](uint64_t scale) { return coefficients + (w + scale - 1) / scale * ((h + scale - 1) / scale) * kBytesPerPixel; };
  // Takes the largest picture that fits. With 40,000,000 pixels the limit is 160,000,000 bytes: a
  // 10000 x 8000 baseline JPEG in one scan needs 320,000,000 at scale 1 and 80,000,000 at scale 2,
  // so 2 is chosen. If the coefficients alone pass the limit, no scale helps and the plan stays
  // refused.
  uint64_t scale = 1;
  while (scale <= 8 && at(scale) > limit) scale *= 2;
  if (scale > 8) {
    plan.bytes = at(1);
    return plan;
  }
  if (boxWidth > 0 && boxHeight > 0) {
    // Shown in the box, the picture needs no more than its size fitted into it.
    const double fit = std::min({1.0, double(boxWidth) / double(w), double(boxHeight) / double(h)});
    const uint64_t needW = uint64_t(std::ceil(double(w) * fit)), needH = uint64_t(std::ceil(double(h) * fit));
    // Goes one step smaller only while that step still covers the needed size. 4000 x 3000 for an
    // 800 x 600 box stops at scale 4 (1000 x 750), since 8 would give 500 x 375. Starting from the
    // scale found above and only growing keeps the bound.
    while (scale < 8 && (w + 2 * scale - 1) / (2 * scale) >= needW && (h + 2 * scale - 1) / (2 * scale) >= needH)
      scale *= 2;
  }
  plan.refused = false;
  plan.scaled = scale > 1;
  plan.width = int((w + scale - 1) / scale);
  plan.height = int((h + scale - 1) / scale);
  plan.bytes = at(scale);
  return plan;
}

// No box is passed on, so a file is reduced only when the bound demands it. If the file cannot be
// opened, reads give 0 bytes and a JPEG is planned at its worst case.
DecodePlan PlanDecodeFile(const std::string& path, const std::string& format, int width, int height,
                          uint64_t maxPixels) {
  std::ifstream file(path, std::ios::binary);
  const ReadAtFn read = [&file](uint64_t offset, uint8_t* out, size_t size) -> size_t {
    // A read that hit the end leaves the stream failed, and later seeks would fail too without
    // this.
    file.clear();
    if (!file.seekg(std::streamoff(offset))) return 0;
    file.read(reinterpret_cast<char*>(out), std::streamsize(size));
    return size_t(file.gcount());
  };
  return PlanDecode(format, width, height, read, maxPixels);
}

// The result is a new reference that the caller must release or hand to a Bitmap.
GdkPixbuf* DecodeFileAsPlanned(const std::string& path, const DecodePlan& plan) {
  if (plan.refused) return nullptr;
  if (!plan.scaled) return gdk_pixbuf_new_from_file(path.c_str(), nullptr);
  // Asked for exactly the size the JPEG decoder makes at its scale, nothing larger is decoded
  // and nothing is resized afterwards.
  return gdk_pixbuf_new_from_file_at_scale(path.c_str(), plan.width, plan.height, FALSE, nullptr);
}

void Bitmap::Unref::operator()(GdkPixbuf* p) const { g_object_unref(p); }

int Bitmap::Width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_.get()) : 0; }
int Bitmap::Height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_.get()) : 0; }
// Takes over the caller's reference and drops the one held before; null empties the bitmap.
void Bitmap::Reset(GdkPixbuf* owned) { pixbuf_.reset(owned); }

bool ZeroBmpRowPadding(uint8_t* data, size_t size) {
  // The file header (14 bytes) and at least the 40-byte information header, little-endian.
  if (data == nullptr || size < 54 || data[0] != 'B' || data[1] != 'M') return false;
  auto u32 = [data](size_t at) {
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
  };
  const uint64_t pixels = u32(10);
  const uint32_t headerSize = u32(14);
  const int32_t width = int32_t(u32(18));
  const int32_t height = int32_t(u32(22));
  const uint32_t bits = uint32_t(data[28]) | uint32_t(data[29]) << 8;
  const uint32_t compression = u32(30);
  if (headerSize < 40 || width <= 0 || height == 0 || compression != 0 || bits == 0 || bits > 32) return false;
  // Negative height marks rows stored top down. Widening before the negation keeps the lowest
  // int32 value from overflowing.
  const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  // Bytes holding pixels against bytes per row rounded up to four: 3 pixels of 24 bits use 9 of
  // 12, so 3 are cleared. Width and bits are at least 1 here, so stride is at least 4 and can be
  // divided by.
  const uint64_t used = (uint64_t(width) * bits + 7) / 8;
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
  // The first test keeps the subtraction from wrapping, and dividing instead of multiplying rows
  // by stride avoids overflow.
  if (pixels > size || rows > (size - pixels) / stride) return false;
  if (used == stride) return true;
  for (uint64_t row = 0; row < rows; ++row) {
    uint8_t* line = data + pixels + row * stride;
    std::fill(line + used, line + stride, uint8_t(0));
  }
  return true;
}

int FormatIndexByName(std::string_view name) {
  for (size_t i = 0; i < kSaveFormats.size(); ++i)
    if (name == kSaveFormats[i]) return int(i);
  return -1;
}

// info is reset first, so nothing from an earlier call survives a failure. On kBadPicture only the
// file size is filled in.
int GetFileInformation(const std::string& path, FileInformation& info) {
  info = FileInformation{};
  if (!Readable(path, &info.fileSize)) return kNoFile;
  int w = 0, h = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &w, &h);
  if (!format || w <= 0 || h <= 0) return kBadPicture;
  // The name is a fresh copy to be released with g_free; the format itself belongs to gdk-pixbuf.
  gchar* name = gdk_pixbuf_format_get_name(format);
  info.format = name ? name : "";
  g_free(name);
  info.formatIndex = FormatIndexByName(info.format);
  info.width = w;
  info.height = h;
  return kOk;
}

// out is emptied first, so any failure leaves it empty. info is written only on success and on
// kTooLarge; other failures leave it as it was.
int LoadBitmap(const std::string& path, Bitmap& out, FileInformation* info, uint64_t maxPixels) {
  out.Reset(nullptr);
  FileInformation local;
  int code = GetFileInformation(path, local);
  if (code != kOk) return code;
  const DecodePlan plan = PlanDecodeFile(path, local.format, local.width, local.height, maxPixels);
  if (plan.refused) {
    if (info) *info = local;
    return kTooLarge;
  }
  GdkPixbuf* pixbuf = DecodeFileAsPlanned(path, plan);
  if (!pixbuf) return kBadPicture;
  out.Reset(pixbuf);
  // A scaled decode keeps the header's size in info, which lets the caller see that the bitmap is
  // smaller than the file.
  if (!plan.scaled) {
    local.width = gdk_pixbuf_get_width(pixbuf);
    local.height = gdk_pixbuf_get_height(pixbuf);
  }
  local.bitsPerComponent = gdk_pixbuf_get_bits_per_sample(pixbuf);
  local.componentsPerPixel = gdk_pixbuf_get_n_channels(pixbuf);
  local.xdpi = DpiOption(pixbuf, "x-dpi");
  local.ydpi = DpiOption(pixbuf, "y-dpi");
  if (info) *info = local;
  return kOk;
}

int Resize(const Bitmap& source, Bitmap& out, int width, int height) {
  if (source.IsEmpty() || width <= 0 || height <= 0) return kBadArgument;
  GdkPixbuf* scaled = gdk_pixbuf_scale_simple(source.Get(), width, height, GDK_INTERP_BILINEAR);
  if (!scaled) return kNoMemory;
  // out is replaced only after the scaling succeeded, so source and out may be the same bitmap,
  // and a failure leaves out unchanged.
  out.Reset(scaled);
  return kOk;
}

int SaveBitmap(const std::string& path, const Bitmap& bitmap, const SaveParams& params) {
  if (params.formatIndex == 2) {
    // BMP goes through memory so its row padding is cleared before the file is written.
    std::vector<uint8_t> bytes;
    const int code = SaveBitmapIntoMemory(bytes, bitmap, params);
    if (code != kOk) return code;
    // GLib writes a temporary file and renames it over the target, so a failed write does not
    // leave a half-written BMP under that name.
    return g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(bytes.data()), gssize(bytes.size()),
                               nullptr)
               ? kOk
               : kWriteFailed;
  }
  return Encode(bitmap, params, [&](GdkPixbuf* p, const char* type, char** keys, char** values, GError** error) {
    return gdk_pixbuf_savev(p, path.c_str(), type, keys, values, error);
  });
}

// out is cleared first and filled only after the encoder succeeded, so it is empty after any
// failure.
int SaveBitmapIntoMemory(std::vector<uint8_t>& out, const Bitmap& bitmap, const SaveParams& params) {
  out.clear();
  return Encode(bitmap, params, [&](GdkPixbuf* p, const char* type, char** keys, char** values, GError** error) {
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_bufferv(p, &buffer, &size, type, keys, values, error)) return false;
    out.assign(reinterpret_cast<uint8_t*>(buffer), reinterpret_cast<uint8_t*>(buffer) + size);
    // The encoder's buffer is g_malloc memory and has to go back through g_free once copied.
    g_free(buffer);
    if (params.formatIndex == 2) ZeroBmpRowPadding(out.data(), out.size());
    return true;
  });
}

int SaveBitmapIntoStream(const WriteFn& write, const Bitmap& bitmap, const SaveParams& params) {
  // Calling an empty std::function would throw, so it is turned away first.
  if (!write) return kBadArgument;
  if (params.formatIndex == 2) {
    std::vector<uint8_t> bytes;
    const int code = SaveBitmapIntoMemory(bytes, bitmap, params);
    if (code != kOk) return code;
    // A BMP reaches the stream as one write of the whole file, while the other formats arrive in
    // whatever pieces the encoder produces.
    return write(bytes.data(), bytes.size()) ? kOk : kWriteFailed;
  }
  return Encode(bitmap, params, [&](GdkPixbuf* p, const char* type, char** keys, char** values, GError** error) {
    // The cast only fits the callback's untyped pointer; ForwardWrite turns it back into a const
    // WriteFn. The pointer stays valid because the encoding finishes before this call returns.
    return gdk_pixbuf_save_to_callbackv(p, ForwardWrite, const_cast<WriteFn*>(&write), type, keys, values, error);
  });
}

}  // namespace cv::imaging
