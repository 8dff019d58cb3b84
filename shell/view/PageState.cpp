// Page state: small services that keep the page in step with the program.
#include "shell/view/PageState.h"

#include <algorithm>

#include "platform/ascii.h"
#include "store/ArticleRecord.h"
#include "store/ArticleStore.h"

using cv::store::CArticleStore;
using cv::store::kCategoryNewsSource;
using cv::update::ScriptRecord;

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
  // Nothing here needs the page's answer: the calls go without waiting for one each (in order), so
  // that the start-up goes on while the page draws the window for the first time.
  const auto button = [&page](int command) {
    page.PostPageFunction("BV3GUIMaster_EnableToolbarComponent", {std::to_string(command - 2), "e"});
  };
  const auto entry = [&page](int number) {
    page.PostPageFunction("BV3GUIMaster_EnableMenuComponent", {std::to_string(number), "e"});
  };
  button(304);
  button(308);
  button(307);
  if (state.installedDir) button(309);
  button(310);
  if (state.hasViewItems) button(303);
  page.PostPageFunction("BV3GUIMaster_AnimateMenu", {state.animateMenus ? "true" : "false"});
  for (int n = 1; n <= 11; ++n) entry(n);
  entry(13);
  entry(16);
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
  // Posted: waiting for the page to answer each report made a purge of two thousand articles at
  // the start take seconds of the page's and the program's time.
  page.PostPageFunction("CV_SetDlgProgress", {progressId, std::to_string(total) + ":" + std::to_string(done)});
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
