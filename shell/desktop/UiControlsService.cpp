// IUiControls over uictl: CXFolderDialog and COwnerDrawMenu with CMenuTracker.
#include "shell/desktop/UiControlsService.h"

#include "uictl/ArticleMenuImages.h"
#include "uictl/MenuTracker.h"
#include "uictl/OwnerDrawMenu.h"
#include "uictl/XFolderDialog.h"

namespace cv::shell {

namespace {

// Each call builds its dialog or menu on the stack, runs it until the user answers and returns
// plain values, so no control outlives its call and the object keeps no state.
class UiControls final : public IUiControls {
 public:
  UiControls() { uictl::RegisterArticleMenuToolbar(); }

  bool ChooseFolder(const std::string& initialFolder, const std::string& title, std::string* chosen) override {
    uictl::CXFolderDialog dialog(initialFolder, 0, nullptr);
    dialog.SetTitle(title);
    if (dialog.DoModal() != uictl::IDOK) return false;
    // Null still gets true for an accepted folder; unless the dialog ends with IDOK, *chosen keeps
    // its old value.
    if (chosen) *chosen = dialog.GetPath();
    return true;
  }

  UINT TrackPopupMenu(const std::vector<MenuItem>& items, int screenX, int screenY) override {
    uictl::COwnerDrawMenu menu;
    for (size_t i = 0; i < items.size(); ++i) {
      const MenuItem& item = items[i];
      menu.AppendMenu(item.flags, item.command, item.text.c_str(), item.image);
      // The default goes by position: i fits because the menu starts empty and gets one append per
      // item.
      if (item.isDefault) menu.SetDefaultItem(static_cast<int>(i));
    }
    if (menu.ItemCount() == 0) return 0;
    uictl::CMenuTracker tracker(menu);
    return static_cast<UINT>(tracker.Track(screenX, screenY, nullptr));
  }
};

}  // namespace

std::shared_ptr<IUiControls> MakeUiControls() { return std::make_shared<UiControls>(); }

}  // namespace cv::shell
