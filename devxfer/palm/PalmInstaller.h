// CPalmInstaller: queues the Palm client files for the HotSync user and registers the conduit with HotSync.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "devxfer/IDeviceFrame.h"
#include "devxfer/palm/PalmDesktop.h"

namespace cv::devxfer {

// Failure codes of the conduit registration.
enum PalmInstallCode : int {
  kPalmNoModule = -1,        // "SyncCnd.dll" is missing from the program folder
  kPalmNoFunction = -2,      // the conduit manager lacks a function
  kPalmNoConduitManager = -3,
  kPalmHotSyncBusy = -4,     // HotSync is synchronising; nothing was changed
  kPalmNoHotSyncApi = -5,
};

// The page's chooser of the HotSync user; the shell's Palm panels provide it. The installer gives
// it the users to choose from, shows it when no user is stored or a new choice is asked for, and
// reads the choice when the user has made it.
class IPalmUserChooser {
 public:
  virtual ~IPalmUserChooser() = default;
  // The users to choose from, on the owner's page.
  virtual void SetUsers(IDeviceFrame* owner, std::vector<std::string> users) = 0;
  virtual void Show() = 0;
  // The chosen user; "" when the list has no user at the chosen place.
  virtual std::string GetSelectedUser() = 0;
  virtual void Hide() = 0;
};

// Lives as long as the frame, on the UI thread. The Palm Desktop is loaded from its configured
// folder only; the conduit module and the client files are expected in the program folder.
class CPalmInstaller {
 public:
  explicit CPalmInstaller(std::filesystem::path programFolder, std::filesystem::path palmDesktopFolder = PalmDesktopFolder());
  virtual ~CPalmInstaller() = default;

  // 1 ready (the HotSync folder was found), 0 not, -1 without a program folder.
  int Init();
  int InitConduitManager();
  BOOL LoadInstallAide();
  BOOL InstallPalmClient(IDeviceFrame* owner, int unused, BOOL choose);
  BOOL ConfigurePalm();
  int RegisterConduit();
  int QueueInstallFile(const std::filesystem::path& file, const std::string& user);
  // Without a chooser no user can be chosen: a client is installed only for a stored user.
  void SetUserChooser(IPalmUserChooser* chooser) { chooser_ = chooser; }
  // Called between two looks at whether HotSync has stopped or started (500 ms by default).
  void SetPollWait(std::function<void()> wait) { pollWait_ = std::move(wait); }

  // The registration's routines, on the Palm Desktop's libraries.
  bool IsHotSyncRunning();
  bool IsHotSyncBusy();
  void StopHotSync();
  void StartHotSync();
  int RemoveConduitByCreator(const std::string& creator);
  int InstallConduit(const std::string& creator, const std::string& moduleFile, const std::string& directory,
                     const std::string& dataFile, const std::string& title, int priority);

 private:
  int StopHotSyncForChange(bool& running);
  std::filesystem::path programFolder_;
  std::unique_ptr<CPalmDesktop> desktop_;
  std::filesystem::path hotSyncFolder_;
  int ready_ = 0;
  IDeviceFrame* owner_ = nullptr;
  IPalmUserChooser* chooser_ = nullptr;
  std::function<void()> pollWait_;
};

}  // namespace cv::devxfer
