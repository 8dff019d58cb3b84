// The lists "latest" and "latestall" that tell other programs which articles arrived last.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

inline constexpr std::string_view kLatestFileName = "latest";
inline constexpr std::string_view kLatestAllFileName = "latestall";
inline constexpr size_t kLatestAllLines = 50;

// In folder (the articles folder): "latest" holds the one name whose first twelve characters
// (yyyymmddhhmm) sort last, without a line end; on equal prefixes the older entry stays.
// "latestall" holds the newest names, oldest first, one per CR LF line, at most fifty: at the
// limit the oldest line goes. Both are replaced through a temporary file, so a reader sees the
// old list or the new one. A list that cannot be written is skipped; false then.
bool UpdateLatestFiles(const std::filesystem::path& folder, std::string_view fileName);
