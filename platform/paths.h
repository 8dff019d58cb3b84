// Where Corvane keeps its data and settings, safe names from outside, atomic writes and file search.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace cv::paths {

namespace fs = std::filesystem;

// $CORVANE_HOME, else $XDG_DATA_HOME/corvane, else ~/.local/share/corvane.
fs::path DataRoot();
// $CORVANE_CONFIG, else $XDG_CONFIG_HOME/corvane, else ~/.config/corvane.
fs::path ConfigRoot();
// The fixed articles folder ("c:\articles"), also the default of the articles-folder setting.
fs::path ArticlesFolder();
// The Windows system folder.
fs::path SystemFolder();

// Maps a Windows path of one of the fixed places to its place under the data root:
// "c:\articles\aml\x.txt" -> <data>/articles/aml/x.txt, "C:/file.swf" -> <data>/file.swf,
// "<system folder>\..." -> <data>/system/... . Separators may be '\' or '/', the drive letter
// and the fixed folder names match without regard to case. A path on another drive, a
// relative path or one with a ".." component maps to an empty path.
fs::path MapWindowsPath(std::string_view windowsPath);

// True when a name from outside may be used as one file name: not empty, not "." or "..",
// no '/' or '\\', no control character (bytes below 0x20 and 0x7F), no NUL.
bool IsSafeFileName(std::string_view name);

// Joins folder and an outside name after the check above; empty path when the name is refused.
fs::path SafeJoin(const fs::path& folder, std::string_view name);

// How far a write is made safe before it counts as done.
enum class Durability {
  Synced,    // flushed to the disk before the rename: survives a power cut
  Unsynced,  // renamed without waiting for the disk: survives a crash of the program; for the many
             // small files of a run, made durable together later with SyncFileSystem
};

// Writes data to a temporary file in the same folder, flushes it to disk and renames it over
// path, so that readers see the old file or the new one, never half of it. On failure the old
// file is left as it was, the temporary file is removed, and error (when given) says why.
bool WriteFileAtomic(const fs::path& path, std::string_view data, std::string* error = nullptr,
                     Durability durability = Durability::Synced);

// Flushes everything written to the file system that holds path; false when it cannot.
bool SyncFileSystem(const fs::path& path);

// Removes from folder the temporary files of WriteFileAtomic and AtomicFile ("<name>.<pid>.<8 hex
// digits>.tmp") whose process no longer runs: a program killed between writing and renaming
// leaves them, and nothing else would ever remove them. Returns how many were removed.
int RemoveStaleTempFiles(const fs::path& folder);

// Streaming form of WriteFileAtomic for large files: write through Append, then Commit.
// Destroying an uncommitted writer removes the temporary file and keeps the old one.
class AtomicFile {
 public:
  explicit AtomicFile(fs::path path, Durability durability = Durability::Synced);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  bool Append(std::string_view data);
  bool Append(const void* data, size_t size);
  bool Commit();
  const std::string& Error() const { return error_; }

 private:
  bool Flush();
  bool Write(const char* data, size_t size);
  fs::path path_;
  fs::path temp_;
  int fd_ = -1;
  Durability durability_;
  std::string buffer_;
  std::string error_;
  bool failed_ = false;
  uint64_t written_ = 0;
  uint64_t writeBackStart_ = 0;
};

// Writes every byte to fd, going on after short writes and interrupted calls; false when a
// write fails (errno says why; EIO when the file took nothing and gave no reason).
bool WriteAllBytes(int fd, const void* data, size_t size);
bool WriteAllBytes(int fd, std::string_view data);

// Reads a whole file; false when it cannot be opened or read.
bool ReadFile(const fs::path& path, std::string* data);

// What ReadRegularFile did.
enum class ReadOutcome { kRead, kMissing, kRefused };

// Reads a whole regular file of at most maxBytes bytes. Anything else at path (a folder, a FIFO,
// a device such as /dev/zero through a link, a larger file) is refused without waiting on it or
// reading it, and error says what was refused and why; kMissing when nothing is there.
ReadOutcome ReadRegularFile(const fs::path& path, uint64_t maxBytes, std::string* data, std::string* error = nullptr);

// ReadRegularFile for a file read once from front to back, through a reused buffer of about
// 256 KB rather than one the size of the file. take(piece, atEnd) returns how many bytes of the
// piece it used (the rest starts the next piece), or kStopReading. An empty file gives one empty
// piece. A read that fails, or a file that grows past maxBytes, ends the reading early with
// cutShort saying why; what take used until then stays used.
inline constexpr size_t kStopReading = static_cast<size_t>(-1);
ReadOutcome ReadRegularFileInPieces(const fs::path& path, uint64_t maxBytes,
                                    const std::function<size_t(std::string_view piece, bool atEnd)>& take,
                                    std::string* error, std::string* cutShort);

// ASCII-case-insensitive wildcard match of one name: '*' any run, '?' one byte.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// Regular files (or, with directories=true, folders) of folder whose names match pattern,
// sorted by name (bytewise after ASCII lower-casing, then bytewise), as full paths.
std::vector<fs::path> FindFiles(const fs::path& folder, std::string_view pattern, bool directories = false);

}  // namespace cv::paths
