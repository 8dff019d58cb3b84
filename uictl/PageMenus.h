// The desktop page's three context menus (article, news source, news-source category), each an
// owner-drawn menu built the way the main frame shows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "uictl/OwnerDrawMenu.h"

namespace cv::uictl {

// Commands of the article context menu.
enum ArticleMenuCommand : uintptr_t {
  kCmdEmailThisPage = 32774,
  kCmdRemoveFilter = 32776,
  kCmdFilterBySource = 32777,
  kCmdTopArticle = 32778,
  kCmdNextArticle = 32779,
  kCmdPreviousArticle = 32780,
  kCmdArticleDay = 32783,
  kCmdArticleSource = 32784,
};

// Commands of the news-source menu and the news-source category menu.
enum SourceMenuCommand : uintptr_t {
  kCmdToggleSource = 56001,
  kCmdSourcePreferences = 56002,
  kCmdVisitSourceSite = 56003,
  kCmdEnableCategorySources = 56051,
  kCmdDisableCategorySources = 56052,
};

// The toolbar whose pictures the article menu shows beside its items.
inline constexpr int kArticleMenuToolbar = 101;

// What the article menu shows depends on.
struct ArticleMenuState {
  bool homePageShown = false;  // the home page has no article: the menu stays empty
  std::string source;          // the current article's source
  std::string dayLabel;        // "Today", "Yesterday" or day/month/year
  bool filtered = false;       // the article view is filtered
};

// The article menu: the source, its day, a separator, Top / Next / Previous, a separator, Email
// This Page, a separator, then Remove Filter or "Filter by <source>"; item 4 is the default item.
// Empty on the home page (the frame then shows nothing). Pictures come from the article menu's
// toolbar when it has been registered.
std::unique_ptr<COwnerDrawMenu> BuildArticleContextMenu(const ArticleMenuState& state);

// The news-source menu of a source record; "%20" in the record's name reads as a blank.
std::unique_ptr<COwnerDrawMenu> BuildSourceContextMenu(const std::string& recordName, bool scriptEnabled);
// The source name as the menu shows it ("%20" as blanks).
std::string SourceMenuName(const std::string& recordName);

// The news-source category menu: enable or disable every source of the category.
std::unique_ptr<COwnerDrawMenu> BuildSourceCategoryMenu();

}  // namespace cv::uictl
