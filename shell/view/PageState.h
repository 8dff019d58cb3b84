// Page state: the page-drawn message box, toolbar and menu enabling, text size, tool tips, next article, hot keys.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/msgloop.h"
#include "platform/wintypes.h"
#include "shell/view/HtmlCtrl.h"
#include "update/ScriptRegistry.h"

namespace cv::store { class CArticleStore; }

namespace cv::shell {

// The standard message-box style flags the program passes around.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_ICONSTOP = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr UINT MB_DEFBUTTON2 = 0x100;
// Answers of a system message box.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The page box's icon name for the flags' icon field ("" lets the page show its information
// picture) and its buttons ("yesno" or "").
std::string MessageBoxIconName(UINT flags);
std::string MessageBoxButtons(UINT flags);
// "CV_ShowMessageBox"(heading, message, icon, buttons). Returns 1 at once: the page box is not
// modal and reports no answer, so callers only ever inform with it.
int ShowPageMessageBox(CHtmlCtrl& page, const std::string& heading, UINT flags, const std::string& message);

// The toolbar numbers its buttons two below the page commands they send.
BOOL EnableToolbarButton(CHtmlCtrl& page, int command, BOOL enable);
BOOL EnableMenuEntry(CHtmlCtrl& page, int entry, BOOL enable);

// What EnablePageControls needs to know of the frame.
struct PageControlState {
  bool installedDir = false;  // InstalledDir is not "none"
  bool hasViewItems = false;
  DWORD animateMenus = 0;
};
// Right after the page has loaded: the toolbar buttons, the menu animation and the menu entries.
void EnablePageControls(CHtmlCtrl& page, const PageControlState& state);

// The automatic purge's panel, shown at once in place of the purge dialog.
void ShowAutoPurgePanel(CHtmlCtrl& page);
void HideAutoPurgePanel(CHtmlCtrl& page);
void SetPanelProgress(CHtmlCtrl& page, const std::string& progressId, int done, int total);

// Article text sizes in points, smallest first.
inline constexpr std::array<int, 16> kTextSizeSteps = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72};
// The size one step larger or smaller; none at either end, and none larger from a size that is
// not a step.
std::optional<int> TextSizeStep(int points, bool larger);

// WM_UPDATE_TOOLTIP: lParam 0 the sync time, 1 the FTP upload (only after a first upload).
struct PageCall {
  std::string function;
  std::vector<std::string> args;
};
std::optional<PageCall> TooltipCall(WPARAM wParam, LPARAM lParam, DWORD ftpLastDate, DWORD ftpLastUpCount);

// The current view index after "next article": outside read-order mode the next row, wrapping
// to 0 (from -1 too); in read-order mode the same index, or 0 once it reaches the last row.
int NextArticleIndex(int current, int viewSize, bool readOrder);

// The News Source value index a hot key (1-9) filters to: the first record with that hot key,
// its name matched without case against the store's sources; -1 when there is none.
int HotKeySourceIndex(const std::vector<update::ScriptRecord>& scripts, const store::CArticleStore& store, int hotKey);

}  // namespace cv::shell
