// CSaverArticleList: the article file names the saver shows, from the lists or the "aml" folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace cv::saver {

// A local calendar date.
struct LocalDate {
  int year = 0;
  int month = 0;
  int day = 0;
};
LocalDate LocalDateOf(std::time_t when);

class CSaverArticleList {
 public:
  // Random numbers in [0, count); the standard generator seeded from the clock unless set.
  using RandomPick = std::function<size_t(size_t count)>;

  const std::vector<std::string>& Names() const { return names_; }
  size_t Count() const { return names_.size(); }
  size_t Current() const { return current_; }
  void SetCurrent(size_t index) { current_ = index; }
  const std::string& CurrentName() const { return names_.at(current_); }

  // The first line of "latest", when it names an existing file of "aml": the list becomes that one name.
  bool LoadLatestArticle(const std::filesystem::path& folder);
  // Every "*.aml" of "aml" within the expiration, newest first; true when the count changed
  // since the last scan.
  bool ScanArticleFolder(const std::filesystem::path& folder, uint32_t expiration, const LocalDate& today);
  // The last 50 names of "latestall", newest first, that the list does not hold yet; true when
  // any was appended.
  bool MergeLatestAll(const std::filesystem::path& folder);
  void StepArticle(bool forward, bool random, const RandomPick& pick);

  // The article file's date (its first eight characters) is at most expiration days old;
  // expiration 3 and above take every name.
  static bool IsWithinExpiration(const std::string& name, uint32_t expiration, const LocalDate& today);

 private:
  std::vector<std::string> names_;
  size_t current_ = 0;
  size_t lastScanCount_ = 0;
};

// Reads a text file's lines, CR LF or LF; false when it cannot be read.
bool ReadTextLines(const std::filesystem::path& file, std::vector<std::string>* lines);

}  // namespace cv::saver
