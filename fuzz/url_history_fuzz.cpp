// Fuzz target: the URL history file of a news source, loaded from any bytes and saved again.
//
// The input is the file. Every non-empty line (without its CR) must be known after the load;
// the save must write those lines sorted, once each, CR LF ended; a second load of the saved
// file must know the same set. A file over a small bound must be moved aside whole.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "engine/StringSetFile.h"

namespace fs = std::filesystem;
using cv::engine::CStringSetFile;

namespace {

constexpr size_t kBound = 256;  // small, so that the fuzzer reaches the refused file often

const fs::path& Folder() {
  static const fs::path folder = [] {
    const fs::path f = fs::temp_directory_path() / ("corvane-history-fuzz-" + std::to_string(::getpid()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::error_code ec;
  fs::remove_all(Folder(), ec);
  fs::create_directories(Folder());
  const fs::path path = Folder() / "Fuzz_urlData";
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  std::set<std::string> lines;
  for (size_t start = 0; start < bytes.size();) {
    size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    size_t stop = end;
    if (stop > start && bytes[stop - 1] == '\r') --stop;
    if (stop > start) lines.emplace(bytes.substr(start, stop - start));
    start = end + 1;
  }

  CStringSetFile history;
  history.SetMaxBytes(kBound);
  std::string problem;
  const bool read = history.Load(path, &problem);
  if (!history.IsOpen()) __builtin_trap();
  const bool over = size > kBound;
  if (over) {
    if (read || problem.empty()) __builtin_trap();
    if (ReadAll(path.string() + ".too-large") != bytes) __builtin_trap();  // kept aside whole
    lines.clear();
  } else {
    if (!problem.empty() || read != !lines.empty()) __builtin_trap();
  }
  for (const std::string& line : lines)
    if (history.IsNew(line)) __builtin_trap();
  if (history.Count() != lines.size()) __builtin_trap();

  history.Add("http://fuzz/added");
  lines.insert("http://fuzz/added");
  if (!history.Save(path)) __builtin_trap();
  std::string expected;
  for (const std::string& line : lines) expected.append(line).append("\r\n");
  if (ReadAll(path) != expected) __builtin_trap();
  CStringSetFile again;
  again.SetMaxBytes(size_t(1) << 30);
  again.Load(path);
  if (again.Count() != lines.size()) __builtin_trap();
  return 0;
}
