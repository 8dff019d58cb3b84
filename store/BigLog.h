// The program's event log "CorvaneBigLog.txt" in the logs folder of the articles folder.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string_view>

namespace cv::store {

inline constexpr std::string_view kBigLogFileName = "CorvaneBigLog.txt";
inline constexpr std::string_view kBigLogTempFileName = "cvlogtemp.txt";
inline constexpr uintmax_t kBigLogTrimThreshold = 307200;  // a larger log is cut back
inline constexpr uintmax_t kBigLogKeep = 153600;           // to about this much

// The log lives in the logs folder (never created here) of the articles folder the source gives:
// the program's holder of that folder is asked at every line, so the log follows a moved folder.
// The source is called without the log's lock held, from any thread. Without a source, or when
// it gives an empty path, the default articles folder. owner marks whose source it is, so that
// an owner going away removes its own source and never a later one's.
void SetBigLogFolderSource(std::function<std::filesystem::path()> source, const void* owner = nullptr);
void RemoveBigLogFolderSource(const void* owner);
// A fixed articles folder (tools and tests without a holder of their own); empty: none.
void SetBigLogArticlesFolder(const std::filesystem::path& articlesFolder);
std::filesystem::path BigLogPath();
// The time source of the stamps (tests fix it); null restores the system clock.
void SetBigLogClock(std::function<std::time_t()> clock);

// Appends "YYYY/MM/DD hh:mm:ss AM - text" and a line end, from any thread; a line that cannot
// be written is lost without a report. Nothing is buffered: the line is in the file on return.
void AppendBigLog(std::string_view text);
// Cuts the log back to its newest part once it is larger than the threshold. The newest part
// is written to the temporary file and renamed over the log, so the log is never half written.
void TrimBigLog();

}  // namespace cv::store
