// Paints a list control into a cairo image and encodes it as PNG.
#include "listctl/ListImage.h"

#include <zlib.h>

#include <cstdint>
#include <cstring>

#include "listctl/CairoListSurface.h"

namespace cv::listctl {

namespace {

// Paints a list control into an opaque cairo image and packs its pixels into a PNG in memory.
// RenderListPng lays down the white ground, lets the control draw itself through a cairo surface,
// and hands the finished image to EncodePng. That step strips the pixels to RGB rows, compresses
// them in one go and wraps them in chunks, each with its own length and checksum.
struct ContextDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

// PNG stores numbers with the high byte first, whatever the machine's order: 800 becomes 00 00 03
// 20.
void PutU32(std::string& out, uint32_t v) {
  const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                         static_cast<char>(v)};
  out.append(bytes, 4);
}

void PutChunk(std::string& out, const char* type, const std::string& data) {
  PutU32(out, static_cast<uint32_t>(data.size()));
  // Taken after the length field, because the checksum covers the type and the data but not the
  // length. The empty IEND chunk thus has length 0 and a checksum over its four type letters.
  const size_t start = out.size();
  out.append(type, 4);
  out.append(data);
  const auto* crcStart = reinterpret_cast<const Bytef*>(out.data() + start);
  PutU32(out, static_cast<uint32_t>(crc32(crc32(0, nullptr, 0), crcStart, static_cast<uInt>(out.size() - start))));
}

// The list is repainted at every pointer event and the image stays inside the process, so
// the PNG is made for speed: 8-bit RGB rows without a filter, deflated at the fastest level.
bool EncodePng(cairo_surface_t* image, std::string* png) {
  const int width = cairo_image_surface_get_width(image);
  const int height = cairo_image_surface_get_height(image);
  const int stride = cairo_image_surface_get_stride(image);
  const unsigned char* src = cairo_image_surface_get_data(image);

  std::string raw;
  // Each row takes one filter byte plus three bytes per pixel: 2 x 3 pixels need 3 * (1 + 6) = 21
  // bytes.
  raw.resize(static_cast<size_t>(height) * (1 + static_cast<size_t>(width) * 3));
  auto* out = reinterpret_cast<unsigned char*>(raw.data());
  for (int y = 0; y < height; ++y) {
    const unsigned char* in = src + static_cast<ptrdiff_t>(y) * stride;
    *out++ = 0;  // filter: none
    for (int x = 0; x < width; ++x) {
      uint32_t pixel;
      // Read as a native 32-bit word, so the shifts below find red, green and blue on either byte
      // order; the unused top byte is dropped.
      std::memcpy(&pixel, in + x * 4, 4);
      *out++ = static_cast<unsigned char>(pixel >> 16);
      *out++ = static_cast<unsigned char>(pixel >> 8);
      *out++ = static_cast<unsigned char>(pixel);
    }
  }
  // The worst-case size goes in as the room available, and compress2 replaces it with the size
  // really used, to which the buffer is then cut.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_SPEED) != Z_OK) {
    return false;
  }
  packed.resize(packedSize);

  std::string header;
  PutU32(header, static_cast<uint32_t>(width));
  PutU32(header, static_cast<uint32_t>(height));
  // The explicit length is needed because the bytes contain zeros, at which a plain C string would
  // end.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter method, no interlace
  png->assign("\x89PNG\r\n\x1a\n", 8);
  PutChunk(*png, "IHDR", header);
  PutChunk(*png, "IDAT", packed);
  PutChunk(*png, "IEND", {});
  return true;
}

}  // namespace

bool RenderListPng(IBv3VList& list, int width, int height, std::string* png) {
  if (width <= 0 || height <= 0 || !png) return false;
  CairoSurfacePtr image(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
  if (cairo_surface_status(image.get()) != CAIRO_STATUS_SUCCESS) return false;
  {
    // The block ends the drawing before the pixels are read: the list surface is destroyed first,
    // then the context it borrows.
    std::unique_ptr<cairo_t, ContextDeleter> cr(cairo_create(image.get()));
    cairo_set_source_rgb(cr.get(), 1, 1, 1);
    cairo_paint(cr.get());
    CairoListSurface surface(cr.get());
    list.OnDraw(surface, {0, 0, width, height});
  }
  cairo_surface_flush(image.get());
  // Cleared only after painting, so an earlier failure leaves the caller's string untouched; if
  // compression fails, it stays empty.
  png->clear();
  return EncodePng(image.get(), png);
}

}  // namespace cv::listctl
