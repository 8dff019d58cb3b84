// Fuzz target: arbitrary bytes as a BV2 book, opened read-only and every entry read as mark-up,
// then the same bytes as one packed LZ block.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bookc/Bv2BookReader.h"

using cv::bookc::CBv2BookReader;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // fmemopen wants a writable buffer even for reading; a copy keeps the input untouched.
  std::vector<uint8_t> bytes(data, data + size);
  if (bytes.empty()) bytes.push_back(0);
  CBv2BookReader reader;
  std::FILE* f = fmemopen(bytes.data(), size == 0 ? 1 : size, "rb");
  if (reader.OpenStream(f, true) == cv::bookc::kBv2Opened) {
    std::string out;
    // Enough entries to reach every block of a small input, not so many that one input takes long.
    for (uint32_t i = 0; i < reader.GetEntryCount() && i < 256; ++i) {
      reader.GetHeading(i);
      out.clear();
      reader.GetEntryHtml(i, out);
    }
  }
  reader.Close();
  std::vector<uint8_t> expanded(4096);
  CBv2BookReader::ExpandBlock(data, expanded.data(), static_cast<uint32_t>(size), size % 2 == 1,
                              static_cast<uint32_t>(expanded.size()));
  return 0;
}
