// CPalmInstaller: HotSync found through the conduit manager, the client files queued, the conduit registered.
#include "devxfer/palm/PalmInstaller.h"

#include <chrono>
#include <thread>

#include "platform/RegistryKey.h"
#include "platform/ascii.h"
#include "store/ArticleStore.h"
#include "store/BigLog.h"

using cv::store::AppendBigLog;
using cv::store::kSettingsKeyPath;

namespace cv::devxfer {

namespace {

constexpr char kCreator[] = "CVPM";
constexpr char kNoUser[] = "NoneInPalm";
// With the default wait of 500 ms, 60 looks give HotSync up to about 30 seconds to stop or start.
constexpr int kPolls = 60;
using StatusFn = int (*)();
using SyncStatusFn = int (*)(uint32_t*);
using SetAppStatusFn = int (*)(int, int);
using TextFn = int (*)(const char*, const char*);
using NumberFn = int (*)(const char*, int);
using CreatorFn = int (*)(const char*);
using InstallCreatorFn = int (*)(const char*, int);

}  // namespace

CPalmInstaller::CPalmInstaller(std::filesystem::path programFolder, std::filesystem::path palmDesktopFolder)
    : programFolder_(std::move(programFolder)), desktop_(std::make_unique<CPalmDesktop>(std::move(palmDesktopFolder))) {
  pollWait_ = [] { std::this_thread::sleep_for(std::chrono::milliseconds(500)); };
}

// Answers 0 for success and 1 for every failure, the reverse of what Init returns. hotSyncFolder_
// is assigned only after all checks pass, so a failed call leaves the earlier folder in place.
int CPalmInstaller::InitConduitManager() {
  AppendBigLog("cnd init start");
  std::string exe;
  int r = desktop_->HotSyncPath(exe);
  if (r != 0) {
    AppendBigLog("cnd hotsync path error - " + std::to_string(r));
    return 1;
  }
  // The whole path is searched without regard to case, so a folder name containing "hotsync"
  // satisfies the test as well as the program's name.
  if (cv::AsciiLowerCopy(exe).find("hotsync") == std::string::npos) return 1;
  AppendBigLog(exe);
  std::filesystem::path hotSync = std::filesystem::path(exe).parent_path();
  if (hotSync.empty()) return 1;
  hotSyncFolder_ = hotSync;
  AppendBigLog("cnd init end");
  return 0;
}

int CPalmInstaller::Init() {
  if (programFolder_.empty()) return -1;
  ready_ = InitConduitManager() == 0 ? 1 : 0;
  return ready_;
}

BOOL CPalmInstaller::LoadInstallAide() { return desktop_->LoadInstallAide(); }

int CPalmInstaller::QueueInstallFile(const std::filesystem::path& file, const std::string& user) {
  // The install aide's code is dropped and 1 is returned in every case, so the result tells a
  // caller nothing about the queueing.
  desktop_->InstallFile(user, file);
  return 1;
}

bool CPalmInstaller::IsHotSyncRunning() {
  void* api = desktop_->Library(hotSyncFolder_, "HsApi.dll");
  auto status = reinterpret_cast<StatusFn>(desktop_->Function(api, "HsCheckApiStatus"));
  // A missing library or function counts as not running, the same as a status other than 0.
  return status && status() == 0;
}

bool CPalmInstaller::IsHotSyncBusy() {
  // A HotSync that is not running is reported as busy, so callers that need to tell the two apart
  // ask IsHotSyncRunning first, as StopHotSyncForChange does. Every doubt below also counts as
  // busy: no function, a failed call or a status other than 0.
  if (!IsHotSyncRunning()) return true;
  void* api = desktop_->Library(hotSyncFolder_, "HsApi.dll");
  auto sync = reinterpret_cast<SyncStatusFn>(desktop_->Function(api, "HsGetSyncStatus"));
  uint32_t status = 1;
  return !sync || sync(&status) != 0 || status != 0;
}

void CPalmInstaller::StopHotSync() {
  if (!IsHotSyncRunning()) return;
  auto set = reinterpret_cast<SetAppStatusFn>(
      desktop_->Function(desktop_->Library(hotSyncFolder_, "HsApi.dll"), "HsSetAppStatus"));
  if (set) set(0, 0);
  // The request only starts the shutdown, so this waits until the status changes or the looks run
  // out. It returns the same way in both cases, and a caller that must know asks IsHotSyncRunning
  // again.
  for (int i = 0; i < kPolls && IsHotSyncRunning(); ++i) pollWait_();
}

// The mirror image of StopHotSync: 1 instead of 0 is requested, and the wait ends as soon as
// HotSync answers.
void CPalmInstaller::StartHotSync() {
  if (IsHotSyncRunning()) return;
  auto set = reinterpret_cast<SetAppStatusFn>(
      desktop_->Function(desktop_->Library(hotSyncFolder_, "HsApi.dll"), "HsSetAppStatus"));
  if (set) set(1, 0);
  for (int i = 0; i < kPolls && !IsHotSyncRunning(); ++i) pollWait_();
}

// The conduit manager and the HotSync API must be there; a running HotSync that is idle is stopped for the
// change (running says whether to start it again), a busy one refuses it.
int CPalmInstaller::StopHotSyncForChange(bool& running) {
  // The conduit manager is asked only while no HotSync folder is known, so these routines also
  // work when Init was not called before.
  if (hotSyncFolder_.empty() && InitConduitManager() != 0) return kPalmNoConduitManager;
  if (!desktop_->Library(hotSyncFolder_, "HsApi.dll")) return kPalmNoHotSyncApi;
  running = IsHotSyncRunning();
  if (running) {
    // This must come before the stop, so that a synchronisation in progress is not cut off.
    if (IsHotSyncBusy()) return kPalmHotSyncBusy;
    StopHotSync();
  }
  return 0;
}

int CPalmInstaller::RemoveConduitByCreator(const std::string& creator) {
  void* manager = desktop_->Library(desktop_->Folder(), "CondMgr.dll");
  if (!manager) return kPalmNoConduitManager;
  // The function is looked up before HotSync is touched, so a manager without it fails with
  // HotSync still running.
  auto remove = reinterpret_cast<CreatorFn>(desktop_->Function(manager, "CmRemoveConduitByCreatorID"));
  if (!remove) return kPalmNoFunction;
  bool running = false;
  if (const int r = StopHotSyncForChange(running); r != 0) return r;
  int r = remove(creator.c_str());
  if (running) StartHotSync();
  // Zero and positive answers both become 0, and only negative codes reach the caller.
  return r >= 0 ? 0 : r;
}

int CPalmInstaller::InstallConduit(const std::string& creator, const std::string& moduleFile,
                                   const std::string& directory, const std::string& dataFile, const std::string& title,
                                   int priority) {
  std::filesystem::path module = programFolder_ / moduleFile;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(module, ec)) return kPalmNoModule;
  void* manager = desktop_->Library(desktop_->Folder(), "CondMgr.dll");
  if (!manager) return kPalmNoConduitManager;
  // All functions are resolved before HotSync is stopped or anything is registered, so an
  // incomplete manager cannot leave a half-made registration. CmSetCreatorRemote and
  // CmSetCreatorInfo are only required to exist and are not called here.
  auto install = reinterpret_cast<InstallCreatorFn>(desktop_->Function(manager, "CmInstallCreator"));
  auto setModule = reinterpret_cast<TextFn>(desktop_->Function(manager, "CmSetCreatorModule"));
  auto setTitle = reinterpret_cast<TextFn>(desktop_->Function(manager, "CmSetCreatorTitle"));
  auto setDirectory = reinterpret_cast<TextFn>(desktop_->Function(manager, "CmSetCreatorDirectory"));
  auto setFile = reinterpret_cast<TextFn>(desktop_->Function(manager, "CmSetCreatorFile"));
  auto setRemote = desktop_->Function(manager, "CmSetCreatorRemote");
  auto setName = reinterpret_cast<TextFn>(desktop_->Function(manager, "CmSetCreatorName"));
  auto setPriority = reinterpret_cast<NumberFn>(desktop_->Function(manager, "CmSetCreatorPriority"));
  auto setInfo = desktop_->Function(manager, "CmSetCreatorInfo");
  auto setIntegrate = reinterpret_cast<NumberFn>(desktop_->Function(manager, "CmSetCreatorIntegrate"));
  if (!install || !setModule || !setTitle || !setDirectory || !setFile || !setRemote || !setName || !setPriority ||
      !setInfo || !setIntegrate)
    return kPalmNoFunction;
  bool running = false;
  if (const int r = StopHotSyncForChange(running); r != 0) return r;
  const char* c = creator.c_str();
  int r = install(c, 1);
  // HotSync has normally been stopped by now, so the nested removal finds it not running and does
  // not restart it; the restart stays with the end of this method.
  if (r == -1005) {
    // The old registration goes; the manager answers the values of a creator it no longer has
    // with -1012, and RegisterConduit then runs the whole install once more.
    r = RemoveConduitByCreator(creator);
    // -1003 from the removal is accepted as if the creator had been removed.
    if (r == -1003) r = 0;
  }
  // Each step runs only while r is 0, so the first failure skips the remaining values and is the
  // code returned. Values set before it stay set.
  if (r == 0) r = setName(c, module.c_str());
  if (r == 0) r = setDirectory(c, directory.c_str());
  if (r == 0) r = setFile(c, dataFile.c_str());
  if (r == 0) r = setModule(c, "Test");
  if (r == 0) r = setTitle(c, title.c_str());
  if (r == 0) r = setPriority(c, priority);
  if (r == 0) r = setIntegrate(c, 0);
  // The restart does not depend on r: a HotSync that was running is started again after a failed
  // registration too.
  if (running) StartHotSync();
  return r;
}

int CPalmInstaller::RegisterConduit() {
  std::string folder = programFolder_.string();
  std::string data = (programFolder_ / "SyncCnd.dll").string();
  int r = InstallConduit(kCreator, "SyncCnd.dll", folder, data, "Corvane palm 5.0", 2);
  // Only -1012 leads to a second run, this time with an empty data file. Other codes are returned
  // from the first run.
  if (r == -1012) r = InstallConduit(kCreator, "SyncCnd.dll", folder, "", "Corvane palm 5.0", 2);
  return r;
}

BOOL CPalmInstaller::InstallPalmClient(IDeviceFrame* owner, int, BOOL choose) {
  owner_ = owner;
  AppendBigLog("cnd install palm start");
  // The chooser is emptied first, so that it offers no users from an earlier call if one of the
  // checks below fails.
  if (chooser_) chooser_->SetUsers(owner, {});
  // The comparison with 1 matters because Init also answers -1, which would pass as true in a
  // plain test.
  if (Init() != 1 || !LoadInstallAide()) return FALSE;
  std::string user = CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).ReadString("PalmUserName", kNoUser);
  std::vector<std::string> users = desktop_->Users();
  // This has to be noted before the list is moved into the chooser, after which users can no
  // longer be relied on.
  const bool noUsers = users.empty();
  if (chooser_) chooser_->SetUsers(owner, std::move(users));
  if (noUsers) {
    AppendBigLog("cnd No users");
    return FALSE;
  }
  BOOL result = TRUE;
  // kNoUser doubles as the default of the setting, so a user never stored and one stored under
  // that name are treated alike. In this branch nothing is queued or registered and the result
  // stays TRUE; ConfigurePalm completes the work once a user is chosen.
  if (user == kNoUser || user.empty() || choose) {
    if (chooser_) chooser_->Show();
  } else {
    QueueInstallFile(programFolder_ / "CvPalm.prc", user);
    QueueInstallFile(programFolder_ / "Jpegdata.prc", user);
    result = RegisterConduit() == 0;
  }
  AppendBigLog("cnd install palm end");
  return result;
}

BOOL CPalmInstaller::ConfigurePalm() {
  std::string user = chooser_ ? chooser_->GetSelectedUser() : std::string();
  // No user to choose from: nothing is stored or queued.
  if (user.empty()) return FALSE;
  // The choice is stored before the install aide is loaded, so it is kept even when the
  // installation fails, and a later InstallPalmClient can use it without asking.
  CRegistryKey(HKEY_LOCAL_MACHINE, kSettingsKeyPath).WriteString("PalmUserName", user);
  if (!LoadInstallAide()) return FALSE;
  QueueInstallFile(programFolder_ / "CvPalm.prc", user);
  QueueInstallFile(programFolder_ / "Jpegdata.prc", user);
  int r = RegisterConduit();
  // The chooser is hidden whether or not the registration succeeded, but it stays as it was when
  // one of the earlier returns is taken.
  if (chooser_) chooser_->Hide();
  return r == 0;
}

}  // namespace cv::devxfer
