// The lists "latest" and "latestall" that tell other programs which articles arrived last.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cv::update {

inline constexpr std::string_view kLatestFileName = "latest";
inline constexpr std::string_view kLatestAllFileName = "latestall";
inline constexpr size_t kLatestAllLines = 50;
// At the limit the oldest names go, so that this many stay before the new one.
inline constexpr size_t kLatestAllKept = 25;

// The two lists in one folder (the articles folder). "latest" holds the one name whose first
// twelve characters (yyyymmddhhmm) sort last, without a line end; on equal prefixes the older
// entry stays; it is replaced through a temporary file, so a reader sees the old name or the new
// one. "latestall" holds the newest names, oldest first, one per CR LF line, never more than
// fifty: each name is appended as one write, and a full list is rewritten (through a temporary
// file) with only its newest names, instead of being emptied. A list that cannot be written is
// skipped. One object serves one update; it reads the files once and takes no lock (the update
// calls it inside its article lock).
class CLatestLists {
 public:
  explicit CLatestLists(std::filesystem::path folder) : folder_(std::move(folder)) {}
  // False when a list could not be written.
  bool Add(std::string_view fileName);

 private:
  void Load();
  std::filesystem::path folder_;
  bool loaded_ = false;
  std::string latest_;  // the first line of "latest"
  size_t allLines_ = 0;
};

// One article for lists that no update holds open (reads the files each time).
bool UpdateLatestFiles(const std::filesystem::path& folder, std::string_view fileName);

}  // namespace cv::update
