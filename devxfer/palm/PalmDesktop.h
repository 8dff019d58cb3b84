// CPalmDesktop: the Palm Desktop's libraries loaded from the configured Palm Desktop folder, by file and function name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace cv::devxfer {

// The setting "PalmDesktopFolder" (default "PalmDesktop" in the data root): the folder that
// holds the conduit manager. Libraries are never looked for anywhere else than there and in
// the HotSync folder it names.
std::filesystem::path PalmDesktopFolder();

// Loads lazily and keeps the libraries until destroyed. A library or function that is missing
// makes its calls fail; nothing is ever loaded from the program's own folder or a search path.
class CPalmDesktop {
 public:
  explicit CPalmDesktop(std::filesystem::path folder = PalmDesktopFolder());
  virtual ~CPalmDesktop();
  CPalmDesktop(const CPalmDesktop&) = delete;
  CPalmDesktop& operator=(const CPalmDesktop&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  // The HotSync manager's path from the conduit manager: 0, or the manager's failure (-1 when
  // the conduit manager or its function is missing).
  int HotSyncPath(std::string& path);
  // The HotSync folder, from the conduit manager's HotSync path; empty without one.
  std::filesystem::path HotSyncFolder();
  bool LoadInstallAide();

  // Install aide: the users (a long name is asked for again with the size it needs).
  int GetUserCount();
  bool GetUser(unsigned index, std::string& name);
  std::vector<std::string> Users();
  int InstallFile(const std::string& user, const std::filesystem::path& file);
  int InstallFileToSlot(const std::string& user, const std::filesystem::path& file, uint32_t slot);
  // User data: the user's expansion-card slots.
  bool UserSlots(const std::string& user, std::vector<uint32_t>& slots);

  // A library of the Palm Desktop by file name, from the folder only; null when missing. Each
  // library is opened once and its handle kept: asking again gives the same handle.
  void* Library(const std::filesystem::path& folder, const char* file);
  void* Function(void* library, const char* name);

 private:
  std::filesystem::path folder_;
  std::map<std::filesystem::path, void*> loaded_;
  void* installAide_ = nullptr;
  void* userData_ = nullptr;
};

}  // namespace cv::devxfer
