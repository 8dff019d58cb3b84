// The frame's services as they act when their subsystem is not plugged in.
#include "shell/services/FrameServices.h"

using cv::update::IPalmDeletions;

namespace cv::shell {

namespace {

class NoBookCompiler final : public IBookCompiler {
 public:
  BOOL CompileArchive(const std::string&, const std::string&) override { return FALSE; }
  BOOL CompileExport(const std::string&) override { return FALSE; }
  BOOL ExportAllArticles(const std::filesystem::path&, int) override { return FALSE; }
  void StopCompile() override {}
};

class NoPalmDeletions final : public IPalmDeletions {
 public:
  // An empty list tells the update that no articles were deleted on the handheld.
  std::vector<uint32_t> OpenAndTakeDeleted(const std::filesystem::path&) override { return {}; }
  void Close() override {}
};

class NoUiControls final : public IUiControls {
 public:
  bool ChooseFolder(const std::string&, const std::string&, std::string*) override { return false; }
  // 0 is the same answer as a dismissed menu, so no command follows.
  UINT TrackPopupMenu(const std::vector<MenuItem>&, int, int) override { return 0; }
};

class WindowlessProgressBar final : public IProgressBar {
 public:
  BOOL SetRange(int, int, int) override { return FALSE; }
  void StepIt() override {}
  void SetText(const std::string&) override {}
};

class NoSystemTray final : public ISystemTray {
 public:
  BOOL Create(MessageTarget*, UINT, const std::string&, UINT) override { return FALSE; }
  void SetIcon(int) override {}
  void SetTooltipText(const std::string&) override {}
  BOOL MinimiseToTray(BOOL) override { return FALSE; }
  void MaximiseFromTray(BOOL) override {}
  // True, unlike the other answers here: false would ask the caller to show the text its own way,
  // whereas an absent tray drops it.
  bool ShowBalloon(const std::string&, const std::string&, DWORD, unsigned, DWORD) override { return true; }
  void RearmBalloons() override {}
};

class NoFolderMover final : public IArticlesFolderMover {
 public:
  // Only 1 means moved, so 0 keeps the old folder in use.
  int Move(const std::filesystem::path&, const std::filesystem::path&) override { return 0; }
};

class NoUsageCounters final : public IUsageCounters {
 public:
  void CountClick(int) override {}
  void CountEmail() override {}
  void SaveCounters() override {}
  BOOL PostNewsItem(const std::string&, const std::string&, const std::string&,
                    const std::function<void(const std::string&)>&) override {
    return FALSE;
  }
};

}  // namespace

std::shared_ptr<IArticlesFolderMover> AbsentFolderMover() { return std::make_shared<NoFolderMover>(); }
std::shared_ptr<IUsageCounters> AbsentUsageCounters() { return std::make_shared<NoUsageCounters>(); }
std::shared_ptr<IBookCompiler> AbsentBookCompiler() { return std::make_shared<NoBookCompiler>(); }

IPalmDeletions* CAbsentDeviceTransfer::PalmDeletions() {
  // One object serves all callers. It holds no data, lives until the program ends and stays owned
  // here, so the returned pointer must not be deleted.
  static NoPalmDeletions none;
  return &none;
}

std::shared_ptr<IDeviceTransfer> AbsentDeviceTransfer() { return std::make_shared<CAbsentDeviceTransfer>(); }
std::shared_ptr<IUiControls> AbsentUiControls() { return std::make_shared<NoUiControls>(); }
std::shared_ptr<IProgressBar> AbsentProgressBar() { return std::make_shared<WindowlessProgressBar>(); }
std::shared_ptr<ISystemTray> AbsentSystemTray() { return std::make_shared<NoSystemTray>(); }

// Sets the seven service pointers; the update steps and their owners keep the defaults from the
// struct, which are no steps and an empty list. A service added to the struct needs a line here,
// or its pointer stays null.
FrameServices FrameServices::Absent() {
  FrameServices s;
  s.bookCompiler = AbsentBookCompiler();
  s.deviceTransfer = AbsentDeviceTransfer();
  s.uiControls = AbsentUiControls();
  s.progressBar = AbsentProgressBar();
  s.systemTray = AbsentSystemTray();
  s.folderMover = AbsentFolderMover();
  s.usageCounters = AbsentUsageCounters();
  return s;
}

}  // namespace cv::shell
