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

constexpr std::array<const char*, 3> kSaveFormats = {"jpeg", "png", "bmp"};

struct GErrorFree {
  void operator()(GError* e) const { g_error_free(e); }
};

int DpiOption(GdkPixbuf* pixbuf, const char* key) {
  const gchar* value = gdk_pixbuf_get_option(pixbuf, key);
  return value ? std::atoi(value) : 0;
}

bool Readable(const std::string& path, uint64_t* size) {
  std::error_code ec;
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
  gdk_pixbuf_fill(flat, 0xFFFFFFFFu);
  gdk_pixbuf_composite(source, flat, 0, 0, w, h, 0, 0, 1, 1, GDK_INTERP_NEAREST, 255);
  return flat;
}

// The pixbuf to hand the encoder (a new reference) and its options.
GdkPixbuf* Prepare(const Bitmap& bitmap, const SaveParams& params, std::string& quality) {
  if (bitmap.IsEmpty() || params.formatIndex < 0 || params.formatIndex >= int(kSaveFormats.size())) return nullptr;
  GdkPixbuf* source = bitmap.Get();
  quality = std::to_string(params.quality < 0 ? 0 : params.quality > 100 ? 100 : params.quality);
  if (params.formatIndex != 1 && gdk_pixbuf_get_has_alpha(source)) return Flattened(source);
  return GDK_PIXBUF(g_object_ref(source));
}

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
  bool ok = save(pixbuf, type, jpeg ? keys : nullptr, jpeg ? values : nullptr, &raw);
  std::unique_ptr<GError, GErrorFree> error(raw);
  g_object_unref(pixbuf);
  return ok ? kOk : kWriteFailed;
}

gboolean ForwardWrite(const gchar* data, gsize size, GError** error, gpointer user) {
  const WriteFn& write = *static_cast<const WriteFn*>(user);
  if (write(data, size)) return TRUE;
  g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "the stream refused the data");
  return FALSE;
}

}  // namespace

void Bitmap::Unref::operator()(GdkPixbuf* p) const { g_object_unref(p); }

int Bitmap::Width() const { return pixbuf_ ? gdk_pixbuf_get_width(pixbuf_.get()) : 0; }
int Bitmap::Height() const { return pixbuf_ ? gdk_pixbuf_get_height(pixbuf_.get()) : 0; }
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
  const uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  const uint64_t used = (uint64_t(width) * bits + 7) / 8;
  const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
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

int GetFileInformation(const std::string& path, FileInformation& info) {
  info = FileInformation{};
  if (!Readable(path, &info.fileSize)) return kNoFile;
  int w = 0, h = 0;
  GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &w, &h);
  if (!format || w <= 0 || h <= 0) return kBadPicture;
  gchar* name = gdk_pixbuf_format_get_name(format);
  info.format = name ? name : "";
  g_free(name);
  info.formatIndex = FormatIndexByName(info.format);
  info.width = w;
  info.height = h;
  return kOk;
}

int LoadBitmap(const std::string& path, Bitmap& out, FileInformation* info, uint64_t maxPixels) {
  out.Reset(nullptr);
  FileInformation local;
  int code = GetFileInformation(path, local);
  if (code != kOk) return code;
  const uint64_t pixels = uint64_t(local.width) * uint64_t(local.height);
  GError* raw = nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (pixels <= maxPixels) {
    pixbuf = gdk_pixbuf_new_from_file(path.c_str(), &raw);
  } else if (local.format == "jpeg" && maxPixels > 0 && pixels / kJpegLoadScale <= maxPixels) {
    // The JPEG decoder shrinks while decoding when asked for a smaller size, so the whole
    // picture is never held; the other decoders would decode it whole first.
    const double scale = std::sqrt(double(maxPixels) / double(pixels));
    const int w = std::max(1, int(double(local.width) * scale));
    const int h = std::max(1, int(double(local.height) * scale));
    pixbuf = gdk_pixbuf_new_from_file_at_scale(path.c_str(), w, h, TRUE, &raw);
  } else {
    if (info) *info = local;
    return kTooLarge;
  }
  std::unique_ptr<GError, GErrorFree> error(raw);
  if (!pixbuf) return kBadPicture;
  out.Reset(pixbuf);
  if (pixels <= maxPixels) {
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
  out.Reset(scaled);
  return kOk;
}

int SaveBitmap(const std::string& path, const Bitmap& bitmap, const SaveParams& params) {
  if (params.formatIndex == 2) {
    // BMP goes through memory so its row padding is cleared before the file is written.
    std::vector<uint8_t> bytes;
    const int code = SaveBitmapIntoMemory(bytes, bitmap, params);
    if (code != kOk) return code;
    return g_file_set_contents(path.c_str(), reinterpret_cast<const gchar*>(bytes.data()), gssize(bytes.size()),
                               nullptr)
               ? kOk
               : kWriteFailed;
  }
  return Encode(bitmap, params, [&](GdkPixbuf* p, const char* type, char** keys, char** values, GError** error) {
    return gdk_pixbuf_savev(p, path.c_str(), type, keys, values, error);
  });
}

int SaveBitmapIntoMemory(std::vector<uint8_t>& out, const Bitmap& bitmap, const SaveParams& params) {
  out.clear();
  return Encode(bitmap, params, [&](GdkPixbuf* p, const char* type, char** keys, char** values, GError** error) {
    gchar* buffer = nullptr;
    gsize size = 0;
    if (!gdk_pixbuf_save_to_bufferv(p, &buffer, &size, type, keys, values, error)) return false;
    out.assign(reinterpret_cast<uint8_t*>(buffer), reinterpret_cast<uint8_t*>(buffer) + size);
    g_free(buffer);
    if (params.formatIndex == 2) ZeroBmpRowPadding(out.data(), out.size());
    return true;
  });
}

int SaveBitmapIntoStream(const WriteFn& write, const Bitmap& bitmap, const SaveParams& params) {
  if (!write) return kBadArgument;
  if (params.formatIndex == 2) {
    std::vector<uint8_t> bytes;
    const int code = SaveBitmapIntoMemory(bytes, bitmap, params);
    if (code != kOk) return code;
    return write(bytes.data(), bytes.size()) ? kOk : kWriteFailed;
  }
  return Encode(bitmap, params, [&](GdkPixbuf* p, const char* type, char** keys, char** values, GError** error) {
    return gdk_pixbuf_save_to_callbackv(p, ForwardWrite, const_cast<WriteFn*>(&write), type, keys, values, error);
  });
}

}  // namespace cv::imaging
