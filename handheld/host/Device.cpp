// The handheld's folder: confined case-insensitive path look-up and the library's own root.
#include "handheld/host/Device.h"

#include <dlfcn.h>

#include <algorithm>
#include <system_error>

#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/ascii.h"

namespace cv::handheld {

namespace {

std::string Lower(std::string_view s) { return AsciiLowerCopy(s); }

// The existing entry of folder that matches name without regard to case; name itself when
// none does. An exact match wins; among case variants the first by name.
std::string MatchEntry(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  if (fs::exists(folder / std::string(name), ec)) return std::string(name);
  std::string want = Lower(name);
  std::vector<std::string> hits;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string entry = it->path().filename().string();
    if (Lower(entry) == want) hits.push_back(entry);
  }
  if (hits.empty()) return std::string(name);
  std::sort(hits.begin(), hits.end());
  return hits.front();
}

}  // namespace

DeviceRoot::DeviceRoot(fs::path folder) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(folder, ec);
  folder_ = ec ? folder : canonical;
}

bool DeviceRoot::Inside(const fs::path& path) const {
  std::error_code ec;
  // A link whose target is missing cannot be followed to see where it leads, and a file created
  // through it would be created at that target.
  for (fs::path p = path; p != folder_ && p.has_relative_path(); p = p.parent_path())
    if (fs::is_symlink(fs::symlink_status(p, ec)) && !fs::exists(p, ec)) return false;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  auto [rootEnd, at] = std::mismatch(folder_.begin(), folder_.end(), real.begin(), real.end());
  return rootEnd == folder_.end();
}

fs::path DeviceRoot::Resolve(std::string_view handheldPath) const {
  fs::path out = folder_;
  size_t pos = 0;
  while (pos <= handheldPath.size()) {
    size_t end = handheldPath.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = handheldPath.size();
    std::string_view part = handheldPath.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty()) continue;
    if (!paths::IsSafeFileName(part)) return {};
    out /= MatchEntry(out, part);
  }
  if (!Inside(out)) return {};
  return out;
}

fs::path DeviceRoot::Child(const fs::path& folder, std::string_view name) const {
  if (!paths::IsSafeFileName(name)) return {};
  fs::path out = folder / MatchEntry(folder, name);
  if (!Inside(out)) return {};
  return out;
}

void DeviceRoot::UseRegistry() const { reg::SetStoreFile(RegistryFile()); }

std::optional<DeviceRoot> DeviceRoot::OfLoadedLibrary(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname || !*info.dli_fname) return std::nullopt;
  std::error_code ec;
  fs::path library = fs::canonical(info.dli_fname, ec);
  if (ec) return std::nullopt;
  fs::path windows = library.parent_path();
  if (Lower(windows.filename().string()) != "windows") return std::nullopt;
  return DeviceRoot(windows.parent_path());
}

}  // namespace cv::handheld
