// CBookImage on gdk-pixbuf, and CPictureUses.
#include "bookc/BookImage.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "bookc/BookTags.h"
#include "platform/imaging/Imaging.h"

namespace cv::bookc {

namespace {

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

void PutU16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  PutU16(p, v);
  PutU16(p + 2, v >> 16);
}

// The picture as an uncompressed 24-bit BMP, appended to out: the library's own layout (a
// 14-byte file header, a 40-byte information header, rows bottom up in blue, green, red, each
// padded to four bytes, alpha dropped), with the padding zero. Written here, straight into
// memory sized for it, rather than through the library's saver, which passes the picture in
// pieces through a callback. False when the picture is too large for the format.
bool AppendBmp(GdkPixbuf* pixbuf, std::vector<uint8_t>& out) {
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || gdk_pixbuf_get_n_channels(pixbuf) < 3) return false;
  const uint64_t width = static_cast<uint64_t>(gdk_pixbuf_get_width(pixbuf));
  const uint64_t height = static_cast<uint64_t>(gdk_pixbuf_get_height(pixbuf));
  const uint64_t stride = (width * 3 + 3) / 4 * 4;
  constexpr uint64_t kHeaders = 54;
  const uint64_t total = kHeaders + stride * height;
  if (width == 0 || height == 0 || total > 0xFFFFFFFFu) return false;
  const size_t start = out.size();
  out.resize(start + static_cast<size_t>(total));
  uint8_t* p = out.data() + start;
  std::memset(p, 0, kHeaders);
  p[0] = 'B';
  p[1] = 'M';
  PutU32(p + 2, static_cast<uint32_t>(total));
  PutU32(p + 10, kHeaders);
  PutU32(p + 14, 40);
  PutU32(p + 18, static_cast<uint32_t>(width));
  PutU32(p + 22, static_cast<uint32_t>(height));
  PutU16(p + 26, 1);
  PutU16(p + 28, 24);
  PutU32(p + 34, static_cast<uint32_t>(stride * height));
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const size_t rowstride = static_cast<size_t>(gdk_pixbuf_get_rowstride(pixbuf));
  const uint8_t* pixels = gdk_pixbuf_read_pixels(pixbuf);
  uint8_t* row = p + kHeaders;
  for (uint64_t y = height; y-- > 0; row += stride) {
    const uint8_t* in = pixels + y * rowstride;
    uint8_t* o = row;
    for (uint64_t x = 0; x < width; ++x, in += channels, o += 3) {
      o[0] = in[2];
      o[1] = in[1];
      o[2] = in[0];
    }
    std::memset(o, 0, static_cast<size_t>(stride - width * 3));
  }
  return true;
}

gboolean AppendChunk(const gchar* buf, gsize count, GError**, gpointer data) {
  auto* out = static_cast<std::vector<uint8_t>*>(data);
  out->insert(out->end(), reinterpret_cast<const uint8_t*>(buf), reinterpret_cast<const uint8_t*>(buf) + count);
  return TRUE;
}

}  // namespace

CBookImage::CBookImage() = default;

CBookImage::~CBookImage() { Close(); }

void CBookImage::Close() {
  file_.reset();
  fileSize_ = 0;
  if (pixbuf_ != nullptr) g_object_unref(pixbuf_);
  pixbuf_ = nullptr;
  format_.clear();
  width_ = height_ = bitsPerPixel_ = xDpi_ = yDpi_ = 0;
  tooLarge_ = false;
}

std::string CBookImage::NarrowPath(const std::u16string& path, bool unescape) {
  std::string out;
  out.reserve(path.size());
  for (size_t i = 0; i < path.size(); ++i) {
    if (unescape && path[i] == u'%') {
      const int hi = i + 1 < path.size() ? HexValue(path[i + 1]) : -1;
      const int lo = i + 2 < path.size() ? HexValue(path[i + 2]) : -1;
      if (hi >= 0 && lo >= 0 && (hi | lo) != 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(path[i] & 0xFF);
  }
  return out;
}

bool CBookImage::ReadHeader(const std::u16string& path, PictureHeader& header) {
  header = PictureHeader();
  if (path.empty()) return false;
  // The size comes from the file's header before anything is decoded: a small file can
  // describe a picture of gigabytes (a 1 MB PNG of 20,000 x 20,000 pixels decodes to 1.2 GB).
  for (bool unescape : {false, true}) {
    header.name = NarrowPath(path, unescape);
    int w = 0, h = 0;
    if (GdkPixbufFormat* format = gdk_pixbuf_get_file_info(header.name.c_str(), &w, &h)) {
      gchar* formatName = gdk_pixbuf_format_get_name(format);
      header.format = formatName != nullptr ? formatName : "";
      g_free(formatName);
      header.width = w > 0 ? static_cast<uint32_t>(w) : 0;
      header.height = h > 0 ? static_cast<uint32_t>(h) : 0;
      return true;
    }
  }
  return false;
}

imaging::DecodePlan CBookImage::PlanFor(const PictureHeader& header, uint64_t maxPixels) {
  return imaging::PlanDecodeFile(header.name, header.format, static_cast<int>(std::min<uint32_t>(header.width, INT32_MAX)),
                                 static_cast<int>(std::min<uint32_t>(header.height, INT32_MAX)), maxPixels);
}

uint64_t CBookImage::DecodedPixels(const PictureHeader& header, uint64_t maxPixels) {
  const imaging::DecodePlan plan = PlanFor(header, maxPixels);
  if (plan.refused) return 0;
  // A JPEG's coefficients count as the pixels their memory would hold.
  return (plan.bytes + imaging::kBytesPerPixel - 1) / imaging::kBytesPerPixel;
}

bool CBookImage::Open(const std::u16string& path, uint64_t maxPixels) {
  Close();
  PictureHeader header;
  return ReadHeader(path, header) && Open(header, maxPixels);
}

bool CBookImage::Open(const PictureHeader& header, uint64_t maxPixels) {
  Close();
  if (header.name.empty()) return false;
  format_ = header.format;
  width_ = header.width;
  height_ = header.height;
  // A picture whose header does not tell its size cannot be bounded, so it is not decoded. A
  // large JPEG decodes at 1/2, 1/4 or 1/8 of its size, so a large photo is loaded within the
  // bound; resizing then works from the smaller copy, and a picture that needs no resizing is
  // copied from its file as it is.
  const imaging::DecodePlan plan = PlanFor(header, maxPixels);
  if (plan.refused) {
    tooLarge_ = true;
    return false;
  }
  GdkPixbuf* pixbuf = imaging::DecodeFileAsPlanned(header.name, plan);
  if (pixbuf == nullptr) {
    Close();
    return false;
  }
  pixbuf_ = pixbuf;
  if (!plan.scaled) {
    // Decoded whole, the picture's own size counts (a header may say otherwise for some formats).
    width_ = static_cast<uint32_t>(gdk_pixbuf_get_width(pixbuf));
    height_ = static_cast<uint32_t>(gdk_pixbuf_get_height(pixbuf));
  }
  const std::string& name = header.name;
  bitsPerPixel_ = static_cast<uint32_t>(gdk_pixbuf_get_bits_per_sample(pixbuf) * gdk_pixbuf_get_n_channels(pixbuf));
  if (const gchar* dpi = gdk_pixbuf_get_option(pixbuf, "x-dpi")) xDpi_ = static_cast<uint32_t>(std::atoi(dpi));
  if (const gchar* dpi = gdk_pixbuf_get_option(pixbuf, "y-dpi")) yDpi_ = static_cast<uint32_t>(std::atoi(dpi));
  file_.reset(std::fopen(name.c_str(), "rb"));
  if (file_ && std::fseek(file_.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(file_.get());
    fileSize_ = size > 0 ? static_cast<uint32_t>(size) : 0;
  }
  return true;
}

bool CBookImage::CopyInto(std::vector<uint8_t>& out, uint32_t& size) {
  size = 0;
  if (!file_) return false;
  std::rewind(file_.get());
  const size_t start = out.size();
  uint8_t piece[32768];
  for (;;) {
    const size_t n = std::fread(piece, 1, sizeof piece, file_.get());
    if (n == 0) break;
    out.insert(out.end(), piece, piece + n);
  }
  if (std::ferror(file_.get()) != 0) {
    out.resize(start);
    return false;
  }
  size = static_cast<uint32_t>(out.size() - start);
  return true;
}

bool CBookImage::Encode(GdkPixbuf* pixbuf, std::vector<uint8_t>& out, const char* type, uint32_t& size) {
  const size_t start = out.size();
  GError* error = nullptr;
  // JPEG has no alpha channel: flatten transparent pictures onto white first.
  GdkPixbuf* toSave = pixbuf;
  GdkPixbuf* flat = nullptr;
  if (std::strcmp(type, "jpeg") == 0 && gdk_pixbuf_get_has_alpha(pixbuf)) {
    flat = gdk_pixbuf_composite_color_simple(pixbuf, gdk_pixbuf_get_width(pixbuf), gdk_pixbuf_get_height(pixbuf),
                                             GDK_INTERP_NEAREST, 255, 16, 0xFFFFFF, 0xFFFFFF);
    if (flat == nullptr) return false;
    toSave = flat;
  }
  if (std::strcmp(type, "bmp") == 0) {
    if (!AppendBmp(toSave, out)) return false;
    size = static_cast<uint32_t>(out.size() - start);
    return true;
  }
  gboolean ok = gdk_pixbuf_save_to_callback(toSave, AppendChunk, &out, type, &error, nullptr);
  if (flat != nullptr) g_object_unref(flat);
  if (error != nullptr) g_error_free(error);
  if (!ok || out.size() - start > 0xFFFFFFFFu) {
    out.resize(start);
    return false;
  }
  size = static_cast<uint32_t>(out.size() - start);
  return true;
}

bool CBookImage::WriteInto(std::vector<uint8_t>& out, bool notJpeg, uint32_t& size, uint32_t& width,
                           uint32_t& height, bool png) {
  size = 0;
  if (pixbuf_ == nullptr || width_ == 0 || height_ == 0) return false;
  const char* type = !notJpeg ? "jpeg" : (png ? "png" : "bmp");
  if (width != 0 && height != 0) {
    uint32_t w = 0, h = 0;
    if (height_ < width_) {
      w = width;
      h = static_cast<uint32_t>(static_cast<uint64_t>(width) * height_ / width_);
    } else {
      h = height;
      w = static_cast<uint32_t>(static_cast<uint64_t>(height) * width_ / height_);
    }
    // A picture squeezed to nothing in one direction keeps one pixel of it.
    w = w == 0 ? 1 : w;
    h = h == 0 ? 1 : h;
    width = w;
    height = h;
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf_, static_cast<int>(w), static_cast<int>(h), GDK_INTERP_BILINEAR);
    if (scaled == nullptr) return false;
    const bool ok = Encode(scaled, out, type, size);
    g_object_unref(scaled);
    return ok;
  }
  if (IsBmp() || IsJpeg()) return CopyInto(out, size);
  return Encode(pixbuf_, out, type, size);
}

void CPictureUses::Clear() {
  source_.reset();
  uses_.clear();
  flags_ = 0;
  widest_.reset();
  tallest_.reset();
  first_.reset();
  cursor_ = 0;
}

void CPictureUses::SetSource(const std::u16string* name) {
  Clear();
  if (name != nullptr) source_ = *name;
}

bool CPictureUses::IsSource(const std::u16string* name) const {
  // Exact: file names here tell case apart, so "Pic.png" and "pic.png" are two pictures, and taking
  // them for one would show the first in place of the second.
  return source_ && name != nullptr && *source_ == *name;
}

uint32_t CPictureUses::AddUse(uint32_t rowId, uint32_t line, uint32_t column, uint32_t flags, uint32_t width,
                              uint32_t height) {
  uses_.push_back({rowId, width, height, flags, line, column});
  const size_t i = uses_.size() - 1;
  // A use without a limit (0) ranks above every limit, and then stays.
  if (!widest_ || (uses_[*widest_].width >= 1 && (width == 0 || width > uses_[*widest_].width))) widest_ = i;
  if (!tallest_ || (uses_[*tallest_].height >= 1 && (height == 0 || height > uses_[*tallest_].height))) tallest_ = i;
  if (!first_ || line < uses_[*first_].line || (line == uses_[*first_].line && column < uses_[*first_].column)) {
    first_ = i;
  }
  flags_ |= flags;
  cursor_ = uses_.size();
  return static_cast<uint32_t>(uses_.size());
}

void CPictureUses::GetLargestWidthPosition(uint32_t& line, uint32_t& column) const {
  line = widest_ ? uses_[*widest_].line : 0;
  column = widest_ ? uses_[*widest_].column : 0;
}

void CPictureUses::GetLargestHeightPosition(uint32_t& line, uint32_t& column) const {
  line = tallest_ ? uses_[*tallest_].line : 0;
  column = tallest_ ? uses_[*tallest_].column : 0;
}

bool CPictureUses::NextUse(uint32_t& rowId, uint32_t& line, uint32_t& column) {
  if (cursor_ == 0) return false;
  const Use& u = uses_[--cursor_];
  rowId = u.rowId;
  line = u.line;
  column = u.column;
  return true;
}

}  // namespace cv::bookc
