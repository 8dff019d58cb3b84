// Fuzz target: arbitrary bytes as a book mark-up source through the whole parser and finish.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bookc/BookMessages.h"
#include "bookc/ParseRun.h"

namespace {

using namespace cv::bookc;

// Formats every message (so the argument handling runs too) and keeps none.
class QuietListener : public CMessageListener {
 public:
  void OnProgress(int, unsigned) override {}
  void Output(int, const std::u16string& text) override { length += text.size(); }
  const char16_t* GetString(unsigned id) override { return BookMessageText(id); }
  size_t length = 0;
};

// The source is read from a file, as in a real compile; one file per process, rewritten per input.
const std::string& SourcePath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    std::string templ = std::string(dir != nullptr ? dir : "/tmp") + "/markup_parser_fuzz_XXXXXX";
    const int fd = mkstemp(templ.data());
    if (fd >= 0) close(fd);
    return templ;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(SourcePath().c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  QuietListener listener;
  CParseRun run;
  run.Run(std::u16string(SourcePath().begin(), SourcePath().end()), &listener);
  return 0;
}
