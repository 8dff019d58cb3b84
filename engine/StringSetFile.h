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
  // URL was read. A file that can be read but not written is read all the same: its URLs are not
  // new, but Save will not write it (Writable is false) and *problem says so. When the file cannot
  // be read the history is off: every URL is new, Add does nothing, Save leaves the file alone and
  // *problem says so. A file over MaxBytes is not read: it is renamed aside (KeptAsidePath names
  // where), *problem says so, and the history starts empty at path.
  bool Load(const std::filesystem::path& path, std::string* problem = nullptr);
  // True when s is not a member, and always while the history is off.
  bool IsNew(std::string_view s) const;
  // Inserts s while the history is on.
  void Add(std::string_view s);
  // Rewrites the file (temporary file and rename) with the set merged with the file's current
  // lines, in ascending order, then empties the set. False when the file could not be written;
  // the file is then unchanged, the set stays in memory and *problem says why (unless Load said it
  // already). A current file over MaxBytes is not merged but renamed aside, as by Load.
  bool Save(const std::filesystem::path& path, std::string* problem = nullptr);
  // Ends the history; IsNew is true for everything afterwards.
  void Close();

  // The bound of a history file that is read: a third of a million URLs of usual length. A file
  // beyond it was not written by this program's saves of one source and would only cost memory.
  static constexpr size_t kMaxBytes = size_t(32) << 20;
  void SetMaxBytes(size_t bytes) { maxBytes_ = bytes; }
  size_t MaxBytes() const { return maxBytes_; }
  // Where a history over the bound is kept: path + ".too-large", or ".too-large-2" and up when
  // that name is taken.
  static std::filesystem::path KeptAsidePath(const std::filesystem::path& path);

  bool IsOpen() const { return open_; }
  bool Writable() const { return open_ && writable_; }
  size_t Count() const { return set_.size(); }
  int AddedCount() const { return added_; }  // strings that were new when inserted, in this life

 private:
  // True when data held at least one line that is not blank.
  bool InsertLines(const std::string& data, bool count);

  std::set<std::string, std::less<>> set_;  // byte order, letter case significant
  size_t maxBytes_ = kMaxBytes;
  int added_ = 0;
  bool open_ = false;
  bool writable_ = false;  // Load could open the file for writing
};

}  // namespace cv::engine
