// The saver's article list: "latest", "latestall", the folder scan, the age filter and the stepping.
#include "saver/SaverArticleList.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>

#include "platform/paths.h"

namespace cv::saver {

namespace fs = std::filesystem;

// Builds and steps through the list of article names the saver shows. The list comes from the one
// name in "latest" or from a folder scan filtered by age, and names from "latestall" can be
// appended behind what it holds. The scan replaces the list, so a merge has to follow it to last.
// Ages are whole calendar days between the date at the start of a name and the caller's local
// date.
LocalDate LocalDateOf(std::time_t when) {
  std::tm tm{};
  localtime_r(&when, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date; whole days, so that a day with a clock
// change still counts as one.
long DaysFromCivil(int y, int m, int d) {
  // Counting years from March puts the leap day last. 2024-02-29 becomes day 365 of year 2023 and
  // gives 19782; 2024-03-01 becomes day 0 of year 2024 and gives 19783.
  y -= m <= 2;
  const long era = (y >= 0 ? y : y - 399) / 400;
  const long yoe = y - era * 400;
  const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// A name too short for the field, or without digits there, gives 0, which the month and day checks
// then reject.
int Number(const std::string& name, size_t at, size_t length) {
  return name.size() > at ? std::atoi(name.substr(at, length).c_str()) : 0;
}

}  // namespace

// A failed read leaves lines untouched; an empty file gives no lines and true. Blank lines are
// kept, but a final line break adds none.
bool ReadTextLines(const fs::path& file, std::vector<std::string>* lines) {
  std::string data;
  if (!cv::paths::ReadFile(file, &data)) return false;
  lines->clear();
  size_t start = 0;
  while (start < data.size()) {
    size_t end = data.find('\n', start);
    if (end == std::string::npos) end = data.size();
    std::string line = data.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines->push_back(std::move(line));
    start = end + 1;
  }
  return true;
}

// On failure the list stays as it was.
bool CSaverArticleList::LoadLatestArticle(const fs::path& folder) {
  std::vector<std::string> lines;
  if (!ReadTextLines(folder / "latest", &lines) || lines.empty() || lines[0].empty()) return false;
  const fs::path article = cv::paths::SafeJoin(folder / "aml", lines[0]);
  std::error_code ec;
  if (article.empty() || !fs::is_regular_file(article, ec)) return false;
  names_ = {lines[0]};
  return true;
}

bool CSaverArticleList::IsWithinExpiration(const std::string& name, uint32_t expiration, const LocalDate& today) {
  if (expiration >= 3) return true;
  const int year = Number(name, 0, 4), month = Number(name, 4, 2), day = Number(name, 6, 2);
  if (month < 1 || month > 12 || day < 1 || day > 31) return false;
  // With today 2024-03-01, a name starting 20240229 has age 1 and passes for expiration 1 or 2,
  // but not 0.
  const long age = DaysFromCivil(today.year, today.month, today.day) - DaysFromCivil(year, month, day);
  if (age == 0) return true;
  if (age == 1) return expiration == 1 || expiration == 2;
  if (age == 2) return expiration == 2;
  return false;  // older, or dated in the future
}

bool CSaverArticleList::ScanArticleFolder(const fs::path& folder, uint32_t expiration, const LocalDate& today) {
  names_.clear();
  for (const fs::path& file : cv::paths::FindFiles(folder / "aml", "*.aml")) {
    std::string name = file.filename().string();
    if (IsWithinExpiration(name, expiration, today)) names_.push_back(std::move(name));
  }
  // Newest first by the twelve-digit time that begins every name; equal times keep name order.
  std::stable_sort(names_.begin(), names_.end(), [](const std::string& a, const std::string& b) {
    // Fixed-width digits sort as text in time order, so no parsing is needed.
    return a.compare(0, 12, b, 0, 12) > 0;
  });
  // Compares with the previous scan, not with names_, so names merged since then do not count as a
  // change.
  const bool changed = names_.size() != lastScanCount_;
  lastScanCount_ = names_.size();
  // The position is kept as an index, so after new arrivals it may stand for another article.
  if (current_ >= names_.size()) current_ = 0;
  return changed;
}

bool CSaverArticleList::MergeLatestAll(const fs::path& folder) {
  std::vector<std::string> lines;
  if (!ReadTextLines(folder / "latestall", &lines)) return false;
  bool appended = false;
  const size_t first = lines.size() > 50 ? lines.size() - 50 : 0;
  // Of 120 lines, indexes 119 down to 70 are visited. The test comes before the decrement, so it
  // also stops properly at index 0. Blank lines use up part of the 50.
  for (size_t i = lines.size(); i-- > first;) {
    if (lines[i].empty()) continue;
    if (std::find(names_.begin(), names_.end(), lines[i]) != names_.end()) continue;
    names_.push_back(lines[i]);
    appended = true;
  }
  return appended;
}

void CSaverArticleList::StepArticle(bool forward, bool random, const RandomPick& pick) {
  if (names_.empty()) return;
  if (random) {
    if (pick) {
      // The remainder keeps a pick outside the range within the list.
      current_ = pick(names_.size()) % names_.size();
    } else {
      static std::mt19937 generator(static_cast<unsigned>(std::time(nullptr)));
      current_ = std::uniform_int_distribution<size_t>(0, names_.size() - 1)(generator);
    }
    return;
  }
  // Both directions wrap: with three names, forward from 2 gives 0 and back from 0 gives 2.
  if (forward) {
    current_ = current_ + 1 >= names_.size() ? 0 : current_ + 1;
  } else {
    current_ = current_ == 0 ? names_.size() - 1 : current_ - 1;
  }
}

}  // namespace cv::saver
