// The tray menu without a toolkit: the recent articles it offers, its items and what a chosen command means.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/msgloop.h"

namespace cv::store { class CArticleStore; }

namespace cv::shell {

inline constexpr UINT kTrayIconId = 145;  // also the id of the tray menu
inline constexpr UINT kTrayFirstArticle = 55001;
inline constexpr UINT kTrayRestore = 55248;
inline constexpr UINT kTrayExit = 55249;
inline constexpr UINT kTrayLastCommand = 55250;
inline constexpr size_t kTrayRecentCount = 20;

struct TrayArticle {
  std::string fileName;
  std::string title;
};

// The newest articles of the whole store (never the filtered view), at most 20.
std::vector<TrayArticle> TrayRecentArticles(const store::CArticleStore& store);

// One item of the tray menu; id 0 is a separator.
struct TrayMenuItem {
  UINT id = 0;
  std::string text;
};
// The articles (55001 + i), a separator, "Restore", a separator, "Exit".
std::vector<TrayMenuItem> BuildTrayMenu(const std::vector<TrayArticle>& recent);

enum class TrayCommandKind { None, Restore, Exit, Article };
struct TrayCommand {
  TrayCommandKind kind = TrayCommandKind::None;
  size_t article = 0;  // the index into the recent articles of the last menu
};
// A command of the range 55001-55250; ids beyond the last menu's articles mean nothing.
TrayCommand ClassifyTrayCommand(UINT id, size_t recentCount);

}  // namespace cv::shell

namespace cv::shell {
// The tray's menu commands and its left click reach the frame as this message: wParam = command.
inline constexpr UINT WM_TRAY_COMMAND = 0x0111;
}  // namespace cv::shell
