// Fuzz target: the Palm picture converter's BMP reader on any bytes (pictures come from sites), and what it gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "devxfer/palm/PalmBitmapConverter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  cv::devxfer::CPalmBitmapConverter converter;
  cv::devxfer::PalmBitmapDescriptor out;
  out.width = 7;  // a failed conversion must leave nothing of this behind
  const bool converted = converter.Convert(out, std::string_view(reinterpret_cast<const char*>(data), size));
  if (!converted) {
    if (out.width || out.height || !out.pixels.empty() || converter.Error().empty()) std::abort();
    return 0;
  }
  // A picture of the size the header claims, never more than the reader's bound, and a file of
  // the 16-byte header and its pixels.
  if (out.width == 0 || out.height == 0 || out.width > 4096 || out.height > 4096) std::abort();
  if (out.pixels.size() != size_t(2) * out.width * out.height) std::abort();
  if (cv::devxfer::PalmBitmapFile(out).size() != 16 + out.pixels.size()) std::abort();
  return 0;
}
