// What the main frame uses of other subsystems, as small interfaces that act as absent until those are plugged in.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/msgloop.h"
#include "platform/wintypes.h"
#include "store/ArticleStore.h"
#include "update/UpdateServices.h"

namespace cv::shell {

// ---- book compiler ----
// The compile job and the book-source exporter. Everything runs on the main thread; long steps
// call PumpMessagesAndCheckRunning between them. Absent: nothing is compiled or exported, every
// call answers FALSE.
class IBookCompiler {
 public:
  virtual ~IBookCompiler() = default;
  // CBookCompileJob::CompileArchive: the archive book source into a book file at bookPath.
  virtual BOOL CompileArchive(const std::string& sourceFile, const std::string& bookPath) = 0;
  // CBookCompileJob::CompileExport: the exported mark-up file into a book file at bookPath.
  virtual BOOL CompileExport(const std::string& bookPath) = 0;
  // CBookSourceExporter::ExportAllArticles of the articles folder: period 0 "All", 1 "Last 3
  // Days", 2 "Last Week", 3 "Last 2 Weeks", 4 "Last Year".
  virtual BOOL ExportAllArticles(const std::filesystem::path& articlesFolder, int period) = 0;
  // CBookCompileJob::StopCompile: the compile running now stops at its next check and fails;
  // nothing happens when none runs.
  virtual void StopCompile() = 0;
};

// ---- device transfer ----
// The device connection watcher, the Pocket PC synchronisation run of the device-sync thread,
// the Palm installer and the handheld panels. Absent: no connection manager (the watcher does
// not start), nothing to synchronise, `CPalmInstaller::Init` FALSE, panels that show nothing.
class IDeviceTransfer {
 public:
  virtual ~IDeviceTransfer() = default;
  // CDeviceConnectionWatcher::Start: WM_DEVICE_CONNECTION goes to owner from now on.
  virtual bool StartConnectionWatcher(MessageTarget* owner) = 0;
  // One run of the device-sync thread (devxfer::CPocketPCSync::SyncWithPPC); stop turns true when
  // the program ends, and a run watches it between its handheld calls and returns soon after.
  virtual void RunDeviceSync(store::CArticleStore& store, const std::atomic<bool>& stop) = 0;
  // The store's handheld connection is open (read by the one-second indicator timer).
  virtual bool IsConnectionOpen() = 0;
  // CPalmInstaller.
  virtual bool PalmInit() = 0;
  virtual void InstallPalmClient(MessageTarget* frame, BOOL forceChoice) = 0;
  virtual void ConfigurePalm() = 0;
  // The Palm panels of the frame's page: CPalmPrefsController::Init and Apply (true when the
  // article limit or the enabled setting changed; the block then holds the new values), and
  // CPalmTransferController::Show and OnTransfer; a compiled book for the Pocket PC's transfer
  // panel (CPocketPCTransferController::SetBook, once the watcher runs). As absent unless
  // overridden.
  virtual void InitPalmPreferences(MessageTarget* /*frame*/, const store::PalmTransferSettings& /*settings*/) {}
  virtual bool ApplyPalmPreferences(MessageTarget* /*frame*/, store::PalmTransferSettings* /*settings*/) {
    return false;
  }
  virtual void ShowPalmTransfer(MessageTarget* /*frame*/, const std::string& /*bookPath*/) {}
  virtual void ShowPocketPCTransfer(MessageTarget* /*frame*/, const std::string& /*bookPath*/) {}
  virtual void OnPalmTransfer(MessageTarget* /*frame*/) {}
  // The Palm article list of the store's articles folder: CPalmDataStore::RebuildPendingList
  // with all articles, CArticleStore::SendSelectedToPalm (each selected article added, limit
  // 10, forced) and CPalmDataStore::MarkDeletedOnPC for an article the store deleted. As absent
  // unless overridden.
  virtual void RebuildPalmPendingList(store::CArticleStore& /*store*/,
                                      const store::PalmTransferSettings& /*settings*/) {}
  virtual void SendSelectedToPalm(store::CArticleStore& /*store*/) {}
  virtual void MarkDeletedOnPC(const std::filesystem::path& /*articlesFolder*/, const std::string& /*fileName*/) {}
  // The update's Palm step (articles deleted on the Palm); absent: none.
  virtual update::IPalmDeletions* PalmDeletions() = 0;
};

// The device transfer when none is plugged in (tests derive from it what they record).
class CAbsentDeviceTransfer : public IDeviceTransfer {
 public:
  bool StartConnectionWatcher(MessageTarget*) override { return false; }
  void RunDeviceSync(store::CArticleStore&, const std::atomic<bool>&) override {}
  bool IsConnectionOpen() override { return false; }
  bool PalmInit() override { return false; }
  void InstallPalmClient(MessageTarget*, BOOL) override {}
  void ConfigurePalm() override {}
  update::IPalmDeletions* PalmDeletions() override;
};

// ---- UI controls ----
// One item of an owner-drawn popup menu (flags as the system's menu flags; 0x800 separator).
struct MenuItem {
  UINT flags = 0;
  UINT command = 0;
  std::string text;
  int image = -1;
  bool isDefault = false;
};

// The folder chooser and the owner-drawn popup menus. Absent: the chooser is cancelled at once
// and no menu shows (the command is 0).
class IUiControls {
 public:
  virtual ~IUiControls() = default;
  // CXFolderDialog(initial, 0, no parent) with the title: true (IDOK) and the folder in chosen.
  virtual bool ChooseFolder(const std::string& initialFolder, const std::string& title, std::string* chosen) = 0;
  // COwnerDrawMenu tracked at the screen point; the chosen command, 0 when dismissed.
  virtual UINT TrackPopupMenu(const std::vector<MenuItem>& items, int screenX, int screenY) = 0;
};

// CProgressBar: the frame's progress control. It never has a window in this program, so
// SetRange is FALSE and the others do nothing unless a later control gives it one.
class IProgressBar {
 public:
  virtual ~IProgressBar() = default;
  virtual BOOL SetRange(int lower, int upper, int step) = 0;
  virtual void StepIt() = 0;
  virtual void SetText(const std::string& text) = 0;
};

// ---- system tray ----
// CSystemTray: the notification-area icon, its balloons and minimise-to-tray. Absent: no icon;
// MinimiseToTray answers FALSE and the frame minimises the window instead; balloons go nowhere.
class ISystemTray {
 public:
  virtual ~ISystemTray() = default;
  virtual BOOL Create(MessageTarget* target, UINT callbackMessage, const std::string& tip, UINT id) = 0;
  virtual void SetIcon(int iconId) = 0;
  virtual void SetTooltipText(const std::string& tip) = 0;
  virtual BOOL MinimiseToTray(BOOL hide) = 0;
  virtual void MaximiseFromTray(BOOL maximise) = 0;
  // False when the desktop could not show it (no notification service): the caller shows the
  // text its own way. A balloon the user does not want (balloons clicked away) counts as shown.
  virtual bool ShowBalloon(const std::string& text, const std::string& title, DWORD flags, unsigned seconds,
                           DWORD useFlags) = 0;
  virtual void RearmBalloons() = 0;
};

// ---- articles-folder mover ----
// CArticleFolderMover: moves the articles folder's files to a new folder. Absent: nothing is
// moved and the result is 0, so the old folder stays in use.
class IArticlesFolderMover {
 public:
  virtual ~IArticlesFolderMover() = default;
  // 1 when the folder was moved.
  virtual int Move(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
};

// ---- usage statistics ----
// CUsageStatistics as the frame uses it: the counters and the news posting. Absent: nothing is
// counted or saved, and a posting is not sent (FALSE, nothing shown).
class IUsageCounters {
 public:
  virtual ~IUsageCounters() = default;
  virtual void CountClick(int kind) = 0;
  virtual void CountEmail() = 0;
  virtual void SaveCounters() = 0;
  // CUsageStatistics::PostNewsItem; tell shows its failure in the system's message box.
  virtual BOOL PostNewsItem(const std::string& news, const std::string& heading, const std::string& time,
                            const std::function<void(const std::string&)>& tell) = 0;
};

// The services of one frame. Every pointer is valid: what is not plugged in acts as absent.
struct FrameServices {
  std::shared_ptr<IBookCompiler> bookCompiler;
  std::shared_ptr<IDeviceTransfer> deviceTransfer;
  std::shared_ptr<IUiControls> uiControls;
  std::shared_ptr<IProgressBar> progressBar;
  std::shared_ptr<ISystemTray> systemTray;
  std::shared_ptr<IArticlesFolderMover> folderMover;
  std::shared_ptr<IUsageCounters> usageCounters;
  // The news update's own later steps (server exchange, FTP, statistics, remote stop), and the
  // objects a plugged-in step points at, kept alive as long as the services.
  update::UpdateServices update = update::UpdateServices::None();
  std::vector<std::shared_ptr<void>> updateStepOwners;

  // Every service absent.
  static FrameServices Absent();
};

std::shared_ptr<IBookCompiler> AbsentBookCompiler();
std::shared_ptr<IDeviceTransfer> AbsentDeviceTransfer();
std::shared_ptr<IUiControls> AbsentUiControls();
std::shared_ptr<IProgressBar> AbsentProgressBar();
std::shared_ptr<ISystemTray> AbsentSystemTray();
std::shared_ptr<IArticlesFolderMover> AbsentFolderMover();
std::shared_ptr<IUsageCounters> AbsentUsageCounters();

}  // namespace cv::shell
