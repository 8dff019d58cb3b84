// The URL history of a news source: a sorted set of strings backed by a locked text file.
#pragma once

#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace cv::engine {

// The history file: one URL per line, CR LF (LF alone is read too), written sorted and without
// duplicates. The file is locked (flock) while it is read and while it is saved; a save merges
// what another engine of the same source saved since this one loaded, so neither wipes the other.
class CStringSetFile {
 public:
  CStringSetFile() = default;
  ~CStringSetFile() = default;
  CStringSetFile(const CStringSetFile&) = delete;
  CStringSetFile& operator=(const CStringSetFile&) = delete;

  // Reads the file (created when missing, never truncated) into the set. True when at least one
  // URL was read. When the file cannot be opened the history is off: every URL is new, Add does
  // nothing and Save leaves the file alone.
  bool Load(const std::filesystem::path& path);
  // True when s is not a member, and always while the history is off.
  bool IsNew(std::string_view s) const;
  // Inserts s while the history is on.
  void Add(std::string_view s);
  // Rewrites the file (temporary file and rename) with the set merged with the file's current
  // lines, in ascending order, then empties the set. False when the file could not be written;
  // the file is then unchanged and the set stays in memory.
  bool Save(const std::filesystem::path& path);
  // Ends the history; IsNew is true for everything afterwards.
  void Close();

  bool IsOpen() const { return open_; }
  size_t Count() const { return set_.size(); }
  int AddedCount() const { return added_; }  // strings that were new when inserted, in this life

 private:
  void InsertLines(const std::string& data, bool count);

  std::set<std::string, std::less<>> set_;  // byte order, letter case significant
  int added_ = 0;
  bool open_ = false;
};

}  // namespace cv::engine
