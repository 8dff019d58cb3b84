// The page's context menus as plain menus (no toolkit): the article menu, the news-source and source-category menus.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "shell/view/FrameMessages.h"
#include "uictl/OwnerDrawMenu.h"

namespace cv::shell {

// Commands of the article context menu.
constexpr uintptr_t kMenuEmailArticle = 32774;
constexpr uintptr_t kMenuRemoveFilter = 32776;
constexpr uintptr_t kMenuFilterBySource = 32777;
constexpr uintptr_t kMenuTopArticle = 32778;
constexpr uintptr_t kMenuNextArticle = 32779;
constexpr uintptr_t kMenuPreviousArticle = 32780;
constexpr uintptr_t kMenuDayLabel = 32783;
constexpr uintptr_t kMenuSourceName = 32784;
// Commands of the news-source menu and the source-category menu.
constexpr uintptr_t kMenuToggleSource = 56001;
constexpr uintptr_t kMenuSourcePreferences = 56002;
constexpr uintptr_t kMenuVisitSourceSite = 56003;
constexpr uintptr_t kMenuEnableCategory = 56051;
constexpr uintptr_t kMenuDisableCategory = 56052;

// The article menu: on the home page none (empty); otherwise the source, the day label, the
// three article steps, the mail command and either "Remove Filter" (while the view is filtered)
// or "Filter by" the source. " Next Article" is the default item.
std::unique_ptr<uictl::COwnerDrawMenu> BuildArticleContextMenu(bool homePageShown, bool filtered,
                                                               const std::string& source,
                                                               const std::string& dayLabel);

// The name a source menu shows: the link's name with every "%20" as a blank.
std::string SourceMenuName(std::string_view linkName);

// "Disable NAME" while the source's script is enabled, else "Enable NAME"; its preferences; its site.
std::unique_ptr<uictl::COwnerDrawMenu> BuildSourceMenu(const std::string& name, bool enabled);

// "Enable All News Sources" and "Disable All News Sources" of a category.
std::unique_ptr<uictl::COwnerDrawMenu> BuildSourceCategoryMenu();

// A context menu closed without a command, with the pointer still exactly where the right click
// was, steps to the next article (once: the caller marks a command as chosen).
bool StepsToNextArticle(bool commandChosen, CvPoint click, CvPoint cursor);

}  // namespace cv::shell
