// The main frame's Palm commands: the Palm preferences and user panels, the book transfer to a HotSync user, the
// articles added to the Palm list and the Palm mark of deleted articles.
#include "shell/MainFrame.h"
#include "shell/MainFrameShell.h"
#include "shell/PageContract.h"
#include "shell/PageState.h"

namespace cv::shell {

void CMainFrame::SetPalmTransferSettings(const PalmTransferSettings& palm) {
  settings_.palm = palm;
  store_.SetTransferSettings(settings_.palm, settings_.ppc);
}

void CMainFrame::RegisterPalmHandlers() {
  HandlePageCommand(kCmdPalmPrefs, [this] {
    if (services_.deviceTransfer->PalmInit()) {
      std::string result;
      page_.CallPageFunction("CVGUIMaster_ShowDlg", result, {"PalmPrefsDiv", "show"});
      services_.deviceTransfer->InitPalmPreferences(this, settings_.palm);
    } else {
      ShowPageMessageBox("Corvane Palm", MB_ICONSTOP, "PalmOS device support is not available in your PC");
    }
  });
  HandlePageCommand(kCmdInstallPalmClient, [this] { services_.deviceTransfer->InstallPalmClient(this, TRUE); });
  HandleClick("ConfigurePalm", [this] { services_.deviceTransfer->ConfigurePalm(); });
  HandleClick("PalmPrefsOK", [this] {
    PalmTransferSettings palm = settings_.palm;
    if (services_.deviceTransfer->ApplyPalmPreferences(this, &palm)) {
      // The list is built anew for the new limit, or emptied of what waited while Palm is off.
      services_.deviceTransfer->RebuildPalmPendingList(store_, palm);
      SetPalmTransferSettings(palm);
    } else {
      settings_.palm = palm;
    }
  });
  HandleClick("IDTransfer", [this] { services_.deviceTransfer->OnPalmTransfer(this); });

  ArticleViewHooks& hooks = ViewHooks();
  hooks.showPalmTransfer = [this](const std::string& book) { services_.deviceTransfer->ShowPalmTransfer(this, book); };
  hooks.sendSelectedToPalm = [this] { services_.deviceTransfer->SendSelectedToPalm(store_); };
  // The store calls this under its lock, on whichever thread deletes.
  store_.SetPalmDeletionMarker([this](const std::string& fileName) {
    services_.deviceTransfer->MarkDeletedOnPC(store_.GetArticlesFolder(), fileName);
  });
}

}  // namespace cv::shell
