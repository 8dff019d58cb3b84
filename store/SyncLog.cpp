// The device-sync log: one time-stamped line per call, kept under 200 KB between runs. The store
// keeps it itself, so that the end of a news update can write to it without device transfer.
#include <cstdio>
#include <ctime>
#include <fstream>

#include "store/ArticleStore.h"

namespace cv::store {

namespace {

constexpr uintmax_t kSyncLogLimit = 204800;

}  // namespace

void CArticleStore::AppendSyncLog(std::string_view text) {
  std::time_t now = Now();
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %I:%M:%S %p - ", &local);
  std::string line = stamp;
  line.append(text);
  line += "\r\n";
  // The run on the device-sync thread and the end of an update on the main thread write here:
  // under the store's lock each line goes out whole.
  auto lock = Lock();
  std::filesystem::path logs = articlesFolder_ / "logs";
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  std::ofstream out(logs / "CvSyncLog.txt", std::ios::binary | std::ios::app);
  if (out) out << line;
}

void CArticleStore::TrimSyncLog() {
  auto lock = Lock();
  std::filesystem::path file = articlesFolder_ / "logs" / "CvSyncLog.txt";
  std::error_code ec;
  auto size = std::filesystem::file_size(file, ec);
  if (!ec && size > kSyncLogLimit) std::ofstream(file, std::ios::binary | std::ios::trunc);
}

}  // namespace cv::store
