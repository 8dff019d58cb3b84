// Page state: small services that keep the page in step with the program.
#include "shell/view/PageState.h"

#include <algorithm>

#include "platform/ascii.h"
#include "store/ArticleRecord.h"
#include "store/ArticleStore.h"

namespace cv::shell {

std::string MessageBoxIconName(UINT flags) {
  switch (flags & 0xF0) {
    case MB_ICONSTOP: return "stop";
    case MB_ICONQUESTION: return "quest";
    case MB_ICONEXCLAMATION: return "excl";
    case MB_ICONINFORMATION: return "info";
    default: return "";
  }
}

std::string MessageBoxButtons(UINT flags) { return (flags & MB_YESNO) ? "yesno" : ""; }

int ShowPageMessageBox(CHtmlCtrl& page, const std::string& heading, UINT flags, const std::string& message) {
  std::string ignored;
  page.CallPageFunction("CV_ShowMessageBox", ignored,
                        {heading, message, MessageBoxIconName(flags), MessageBoxButtons(flags)});
  return 1;
}

BOOL EnableToolbarButton(CHtmlCtrl& page, int command, BOOL enable) {
  return page.CallPageFunction2("BV3GUIMaster_EnableToolbarComponent", std::to_string(command - 2),
                                enable ? "e" : "d");
}

BOOL EnableMenuEntry(CHtmlCtrl& page, int entry, BOOL enable) {
  return page.CallPageFunction2("BV3GUIMaster_EnableMenuComponent", std::to_string(entry), enable ? "e" : "d");
}

void EnablePageControls(CHtmlCtrl& page, const PageControlState& state) {
  EnableToolbarButton(page, 304, TRUE);
  EnableToolbarButton(page, 308, TRUE);
  EnableToolbarButton(page, 307, TRUE);
  if (state.installedDir) EnableToolbarButton(page, 309, TRUE);
  EnableToolbarButton(page, 310, TRUE);
  if (state.hasViewItems) EnableToolbarButton(page, 303, TRUE);
  page.CallPageFunction1("BV3GUIMaster_AnimateMenu", state.animateMenus ? "true" : "false");
  for (int entry = 1; entry <= 11; ++entry) EnableMenuEntry(page, entry, TRUE);
  EnableMenuEntry(page, 13, TRUE);
  EnableMenuEntry(page, 16, TRUE);
}

void ShowAutoPurgePanel(CHtmlCtrl& page) {
  std::string ignored;
  page.CallPageFunction("CVGUIMaster_ShowDlg", ignored, {"IDPurgeDIV", "hide", "true"});
  page.CallPageFunction("CVGUIMaster_ShowDlg", ignored, {"AutoPurgeDiv", "show", "true"});
}

void HideAutoPurgePanel(CHtmlCtrl& page) {
  std::string ignored;
  page.CallPageFunction("CVGUIMaster_ShowDlg", ignored, {"AutoPurgeDiv", "hide", "true"});
}

void SetPanelProgress(CHtmlCtrl& page, const std::string& progressId, int done, int total) {
  page.CallPageFunction2("CV_SetDlgProgress", progressId, std::to_string(total) + ":" + std::to_string(done));
}

std::optional<int> TextSizeStep(int points, bool larger) {
  const auto it = std::find(kTextSizeSteps.begin(), kTextSizeSteps.end(), points);
  if (it == kTextSizeSteps.end()) {
    // A size outside the table has no larger step; a smaller one is not defined either, so
    // leave it as it is.
    return std::nullopt;
  }
  if (larger) {
    if (it + 1 == kTextSizeSteps.end()) return std::nullopt;
    return *(it + 1);
  }
  if (it == kTextSizeSteps.begin()) return std::nullopt;
  return *(it - 1);
}

std::optional<PageCall> TooltipCall(WPARAM wParam, LPARAM lParam, DWORD ftpLastDate, DWORD ftpLastUpCount) {
  if (lParam == 0) return PageCall{"fnTTSetToolTip", {std::to_string(static_cast<unsigned>(wParam))}};
  if (lParam == 1 && ftpLastDate != 0)
    return PageCall{"fnTTSetFTPToolTip", {std::to_string(ftpLastDate), std::to_string(ftpLastUpCount)}};
  return std::nullopt;
}

int NextArticleIndex(int current, int viewSize, bool readOrder) {
  if (!readOrder) {
    const int next = current == -1 ? 0 : current + 1;
    return next >= viewSize ? 0 : next;
  }
  // Nothing shown yet (-1) starts at the first row too, rather than showing no article.
  return current < 0 || current >= viewSize - 1 ? 0 : current;
}

int HotKeySourceIndex(const std::vector<ScriptRecord>& scripts, const CArticleStore& store, int hotKey) {
  if (hotKey < 1 || hotKey > 9) return -1;  // 0 is "no hot key" on every unbound record
  const auto it = std::find_if(scripts.begin(), scripts.end(),
                               [hotKey](const ScriptRecord& r) { return r.hotKey == hotKey; });
  if (it == scripts.end() || it->name.empty()) return -1;
  const std::string name = AsciiLowerCopy(it->name);
  const int count = store.GetValueCount(kCategoryNewsSource);
  for (int i = 0; i < count; ++i)
    if (AsciiLowerCopy(store.GetValue(kCategoryNewsSource, i)) == name) return i;
  return -1;
}

}  // namespace cv::shell
