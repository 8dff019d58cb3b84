// Fuzz target: the Palm exchange file reader on any bytes, and each record written back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "devxfer/palm/PalmDataStore.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<cv::devxfer::PalmArticleRecord> records;
  char reserved[3] = {0, 0, 0};
  cv::devxfer::ReadExchangeFile(std::string_view(reinterpret_cast<const char*>(data), size), records, reserved);
  for (const auto& r : records) {
    std::string bytes = r.Bytes();
    if (bytes.size() != cv::devxfer::PalmArticleRecord::kSize) std::abort();
    auto again = cv::devxfer::PalmArticleRecord::FromBytes(bytes.data());
    if (again.fileName != r.fileName || again.fileHeading != r.fileHeading || again.sourceName != r.sourceName ||
        again.recordId != r.recordId || again.read != r.read)
      std::abort();
  }
  return 0;
}
