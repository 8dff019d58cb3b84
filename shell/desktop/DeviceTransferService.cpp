// IDeviceTransfer over devxfer.
#include "shell/desktop/DeviceTransferService.h"

#include <mutex>

#include "devxfer/DesktopDeletion.h"
#include "devxfer/DeviceConnectionWatcher.h"
#include "devxfer/PocketPCSync.h"
#include "devxfer/IDeviceFrame.h"
#include "devxfer/PpcSettings.h"
#include "devxfer/palm/PalmDataStore.h"
#include "devxfer/palm/PalmInstaller.h"
#include "devxfer/palm/PalmUpdateSteps.h"
#include "shell/frame/MainFrame.h"
#include "shell/panels/PalmPanels.h"
#include "shell/panels/PocketPCPanels.h"
#include "shell/view/FrameMessages.h"
#include "shell/view/PageContract.h"

using cv::store::CArticleRecord;
using cv::store::CArticleStore;
using cv::store::PalmTransferSettings;
using cv::store::PpcTransferSettings;
using cv::update::IPalmDeletions;

namespace cv::shell {

namespace {

// The folder of the running program (its "PPCData" lies beside it).
std::filesystem::path RunningProgramFolder() {
  // The error_code form keeps a failed read of the link from throwing; the caller then gets an
  // empty path.
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::path() : self.parent_path();
}

// What the Pocket PC and Palm panels use of the main frame. The Palm panels' one is bound anew to
// the frame of every call.
class PanelFrame final : public devxfer::IDeviceFrame {
 public:
  PanelFrame() = default;
  explicit PanelFrame(CMainFrame& frame) : frame_(&frame) {}
  devxfer::IDeviceFrame* Bind(MessageTarget* target) {
    // A null target, or one that is not a CMainFrame, leaves this object unbound: the calls below
    // then do nothing or return FALSE, and the caller is handed null instead of a frame.
    frame_ = dynamic_cast<CMainFrame*>(target);
    return frame_ ? this : nullptr;
  }
  BOOL CallPageFunction(const std::string& name, std::string& result, const std::vector<std::string>& args) override {
    return frame_ ? frame_->Page()->CallPageFunction(name, result, args) : FALSE;
  }
  void ShowPageMessageBox(const std::string& heading, UINT flags, const std::string& text) override {
    if (frame_) frame_->ShowPageMessageBox(heading, flags, text);
  }
  void SetPpcTransferSettings(const PpcTransferSettings& settings) override {
    if (frame_) frame_->SetPpcTransferSettings(settings);
  }
  void PumpWaitingMessages() override {
    if (frame_) cv::PumpWaitingMessages();
  }

 private:
  CMainFrame* frame_ = nullptr;
};

// Joins the Pocket PC sync, the Palm installer and their panels into the one service the frame
// uses. StartConnectionWatcher has to come first for the Pocket PC side: it sets the owner that
// sync messages are posted to and creates panelFrame_. The Palm calls need no such start, since
// most of them bind palmPage_ to the frame they are given.
class DeviceTransfer final : public IDeviceTransfer {
 public:
  // Members are built in the order of their declaration, so socket_ and programFolder_ must stay
  // declared ahead of the watcher, the transfer controller and the installer that take them. The
  // fallback lambda reads frameStore_, which is built later, so it may run only once construction
  // is over.
  explicit DeviceTransfer(DeviceTransferSetup setup)
      : socket_(setup.socketPath.empty() ? devxfer::HandheldSocketPath() : setup.socketPath),
        programFolder_(setup.programFolder.empty() ? RunningProgramFolder() : setup.programFolder),
        watcher_(socket_),
        ppcTransfer_(socket_),
        palmInstaller_(programFolder_),
        palmDeletions_(setup.store ? std::move(setup.store)
                                   : std::function<CArticleStore*()>([this] { return frameStore_.load(); })) {
    palmInstaller_.SetUserChooser(&palmUsers_);
    context_.engine.socketPath = socket_;
    context_.programFolder = programFolder_;
    context_.post = [this](UINT msg, WPARAM wParam, LPARAM lParam) {
      // Holding the lock over the post keeps owner_ from being changed between the check and its
      // use. Messages posted before an owner is set are dropped.
      std::lock_guard<std::mutex> lock(mutex_);
      if (owner_ != nullptr) PostMessage(owner_, msg, wParam, lParam);
    };
  }
  // Stops the watcher while all members still exist, as they are destroyed only after this body.
  ~DeviceTransfer() override { watcher_.Stop(); }

  bool StartConnectionWatcher(MessageTarget* owner) override {
    {
      // The owner is set before the watcher starts, and the block frees the lock before handlers
      // are registered.
      std::lock_guard<std::mutex> lock(mutex_);
      owner_ = owner;
    }
    // The main frame answers the watcher's message by waking its device-sync thread.
    if (auto* frame = dynamic_cast<CMainFrame*>(owner)) {
      RegisterDeviceTransferHandlers(*frame);
      RegisterPocketPCPanels(*frame);
      // Read by the Palm deletions only if the setup brought no store function of its own.
      frameStore_ = frame->GetArticleStore();
    }
    return watcher_.Start(owner) != FALSE;
  }

  void RunDeviceSync(CArticleStore& store, const std::atomic<bool>& stop) override {
    // Only the device-sync thread runs this, one run at a time.
    context_.engine.stop = &stop;
    // The sync runs to its end within this call. context_ holds only the address of the caller's
    // stop flag, so that flag must live as long as the run.
    cv::devxfer::CPocketPCSync(store).SyncWithPPC(context_);
  }

  bool IsConnectionOpen() override { return context_.syncActive.load(); }

  // Only a result of 1 counts as success; any other value gives false.
  bool PalmInit() override { return palmInstaller_.Init() == 1; }
  void InstallPalmClient(MessageTarget* frame, BOOL forceChoice) override {
    palmInstaller_.InstallPalmClient(palmPage_.Bind(frame), 0, forceChoice);
  }
  void ConfigurePalm() override { palmInstaller_.ConfigurePalm(); }
  IPalmDeletions* PalmDeletions() override { return &palmDeletions_; }

  void InitPalmPreferences(MessageTarget* frame, const PalmTransferSettings& settings) override {
    palmPrefs_.Init(palmPage_.Bind(frame), settings);
  }
  bool ApplyPalmPreferences(MessageTarget* frame, PalmTransferSettings* settings) override {
    // InitPalmPreferences handed the controller this same palmPage_ object, so binding it again
    // points that object at the present frame without passing it to Apply.
    palmPage_.Bind(frame);
    return palmPrefs_.Apply(settings) != FALSE;
  }
  void ShowPalmTransfer(MessageTarget* frame, const std::string& bookPath) override {
    palmTransfer_.Show(palmPage_.Bind(frame), bookPath, palmDesktop_);
  }
  void ShowPocketPCTransfer(MessageTarget*, const std::string& bookPath) override {
    // The Pocket PC panels belong to the frame that started the watcher.
    if (!panelFrame_) return;
    // The book is set before the panel is shown, so the panel's button finds it in place.
    ppcTransfer_.SetBook(panelFrame_.get(), bookPath);
    std::string ignored;
    panelFrame_->CallPageFunction("CVGUIMaster_ShowDlg", ignored, {"TransferToPPCDIV", "show"});
  }
  void OnPalmTransfer(MessageTarget* frame) override {
    palmPage_.Bind(frame);
    palmTransfer_.OnTransfer(palmDesktop_);
  }
  void RebuildPalmPendingList(CArticleStore& store, const PalmTransferSettings& settings) override {
    // Held until the function returns, because the rebuild works on the store's own article list
    // through a pointer.
    auto lock = store.Lock();
    devxfer::CPalmDataStore palm(store.GetArticlesFolder());
    palm.RebuildPendingList(&store.GetAllArticles(), 0, int(settings.articleCount), settings.enabled);
  }
  void SendSelectedToPalm(CArticleStore& store) override {
    // The selection yields pointers to article records, so the store stays locked until the last
    // one has been added.
    auto lock = store.Lock();
    devxfer::CPalmDataStore palm(store.GetArticlesFolder());
    for (const CArticleRecord* record : store.GetSelection()) palm.AddArticle(record, 10, TRUE);
  }
  void MarkDeletedOnPC(const std::filesystem::path& articlesFolder, const std::string& fileName) override {
    // Works from the folder alone, so unlike the two calls above it needs no store and takes no
    // lock.
    devxfer::CPalmDataStore(articlesFolder).MarkDeletedOnPC(fileName);
  }

 private:
  // The Devices menu's Pocket PC preferences and their OK; the transfer panel's button copies the
  // compiled book (or, pressed again, cancels the copy).
  void RegisterPocketPCPanels(CMainFrame& frame) {
    // The handlers below keep a bare pointer to this object and to the service itself, so both
    // must outlive any call of them.
    panelFrame_ = std::make_unique<PanelFrame>(frame);
    devxfer::IDeviceFrame* panels = panelFrame_.get();
    frame.HandlePageCommand(kCmdPocketPCPrefs, [this, &frame, panels] {
      std::string ignored;
      frame.Page()->CallPageFunction("CVGUIMaster_ShowDlg", ignored, {"PPCPrefsDiv", "show"});
      // The settings are read when the command arrives, not at registration, so the panel starts
      // from the current ones.
      ppcPrefs_.Show(panels, frame.Settings().ppc);
    });
    frame.HandleClick("PPCPrefsOK", [this] { ppcPrefs_.Apply(); });
    frame.HandleClick("IDPPCTransfer", [this] { ppcTransfer_.OnTransfer(); });
  }

  std::string socket_;
  std::filesystem::path programFolder_;
  // Built from socket_, so it must stay below it.
  devxfer::CDeviceConnectionWatcher watcher_;
  std::unique_ptr<PanelFrame> panelFrame_;
  CPocketPCPrefsController ppcPrefs_;
  CPocketPCTransferController ppcTransfer_;
  devxfer::DeviceSyncContext context_;
  devxfer::CPalmInstaller palmInstaller_;
  devxfer::CPalmUpdateDeletions palmDeletions_;
  devxfer::CPalmDesktop palmDesktop_;
  PanelFrame palmPage_;
  CPalmUserChooser palmUsers_;  // the installer's chooser of the HotSync user
  CPalmPrefsController palmPrefs_;
  CPalmTransferController palmTransfer_;
  // Guards owner_, which StartConnectionWatcher sets and the context's post function reads.
  std::mutex mutex_;
  MessageTarget* owner_ = nullptr;
  std::atomic<CArticleStore*> frameStore_{nullptr};  // the watching frame's, for the Palm step
};

}  // namespace

std::shared_ptr<IDeviceTransfer> MakeDeviceTransfer(DeviceTransferSetup setup) {
  return std::make_shared<DeviceTransfer>(std::move(setup));
}

// The handler holds the frame by reference and asks for DeviceSync() at each message, so
// registering does not depend on the device sync's state at that moment.
void RegisterDeviceTransferHandlers(CMainFrame& frame) {
  frame.HandleMessage(devxfer::WM_DEVICE_CONNECTION,
                      [&frame](WPARAM code, LPARAM) { return OnDeviceConnection(code, frame.DeviceSync()); });
}

}  // namespace cv::shell
