// The handheld's platform as a folder: confined path look-up, its registry file, storage cards and clock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::handheld {

namespace fs = std::filesystem;

constexpr uint32_t FILE_ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint32_t FILE_ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTRIBUTE_NORMAL = 0x80;
constexpr uint32_t FILE_ATTRIBUTE_TEMPORARY = 0x100;

// The handheld's file system is one folder of this machine. Handheld paths use '\' (or '/'),
// are taken from the root whether or not they start with a separator, and match existing names
// without regard to ASCII case; new names keep their case. Nothing resolves outside the folder.
class DeviceRoot {
 public:
  explicit DeviceRoot(fs::path folder);

  const fs::path& Folder() const { return folder_; }

  // The host path of a handheld path; empty when the path is refused (a "." or ".." part, a
  // control character, a link that leads out of the folder or to nothing).
  fs::path Resolve(std::string_view handheldPath) const;

  // A name from outside joined to a resolved folder, after the safe-name check and the
  // case-insensitive match; empty when the name is refused.
  fs::path Child(const fs::path& folder, std::string_view name) const;

  // The handheld registry lives in this file of the folder; UseRegistry points the process's
  // registry store (platform/registry) at it.
  fs::path RegistryFile() const { return folder_ / ".registry.db"; }
  void UseRegistry() const;

  // The root of the handheld that holds a loaded library: the library lies in its "Windows"
  // folder. Empty when the address is not in a library of such a folder.
  static std::optional<DeviceRoot> OfLoadedLibrary(const void* address);

 private:
  bool Inside(const fs::path& path) const;
  fs::path folder_;
};

// Storage cards are folders at the root of the handheld; which ones are cards is kept in the
// handheld registry, so that every program on the same folder sees the same cards.
void SetStorageCards(const DeviceRoot& root, const std::vector<std::string>& names);
std::vector<std::string> StorageCardNames(const DeviceRoot& root);
bool IsStorageCard(const DeviceRoot& root, std::string_view name);

struct FlashCard {
  uint32_t attributes = 0;
  uint64_t totalBytes = 0;
  uint64_t freeBytesToCaller = 0;
  bool spaceKnown = false;
  std::string name;
};
// The cards in the order of the platform's first/next enumeration (by name).
std::vector<FlashCard> EnumerateFlashCards(const DeviceRoot& root);

// The handheld clock is the host clock plus an offset kept in the handheld registry, so that
// setting it never touches the host clock; the time zone is kept beside it.
namespace clock {
constexpr size_t kTimeZoneInfoSize = 172;
constexpr size_t kSystemTimeSize = 16;
bool SetTimeZone(const uint8_t* info, size_t size);
// A SYSTEMTIME in UTC; false when its fields are out of range.
bool SetSystemTime(const uint8_t* systemTime, size_t size);
int64_t NowUtc();
std::optional<std::string> TimeZone();
}  // namespace clock

}  // namespace cv::handheld
