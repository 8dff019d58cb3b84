// One folder of the handheld's data held open: names matched without regard to case from one listing, files made
// beside their names and put in place relative to the folder.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace cv::handheld {

// The folder is resolved (and confined to the handheld) once, when it is opened; every later
// operation works relative to its descriptor and takes only plain names (no separator, no ".."),
// so nothing needs checking again per file. The listing is read once, on first need; afterwards
// the folder keeps it in step with what it does itself. Another program that adds a case
// variant of a name meanwhile is not seen: its file is replaced rather than matched.
class DeviceFolder {
 public:
  DeviceFolder() = default;
  ~DeviceFolder();
  DeviceFolder(const DeviceFolder&) = delete;
  DeviceFolder& operator=(const DeviceFolder&) = delete;

  // path must already be resolved inside the handheld; it is opened without following a link.
  bool Open(const std::filesystem::path& path);
  void Close();
  bool IsOpen() const { return fd_ >= 0; }
  const std::filesystem::path& Path() const { return path_; }
  int Fd() const { return fd_; }

  // The existing entry that name matches: itself when it exists, else the first case variant
  // by name, else name. Empty when name may not be a file name.
  std::string Match(std::string_view name);
  // A regular file (not a link or a folder) answers to name.
  bool HasFile(std::string_view name);
  // The entries whose names start with prefix, compared without regard to case.
  std::vector<std::string> StartingWith(std::string_view prefix);

  // Creates a new temporary file beside name for writing; -1 on failure. The name carries the
  // process id, so that one left by a process that is gone is removed by the next listing.
  int CreateTemporary(std::string_view name, std::string& temporary);
  // Puts temporary in place under name (replacing what was there) and keeps the listing.
  bool Replace(const std::string& temporary, const std::string& name);
  bool Remove(const std::string& name);
  bool Sync();

 private:
  void List();
  void Added(const std::string& name);
  void Removed(const std::string& name);

  int fd_ = -1;
  std::filesystem::path path_;
  bool listed_ = false;
  std::map<std::string, std::vector<std::string>> names_;  // lower-case name -> its entries, sorted
};

// Names of temporary files this layer makes: "<name>.<pid>.<number>.part".
bool IsTemporaryName(std::string_view name, long* pid = nullptr);

}  // namespace cv::handheld
