// The context menus of the page, built as owner-drawn menus.
#include "shell/view/MenuModel.h"

namespace cv::shell {

namespace {
using uictl::COwnerDrawMenu;
using uictl::MF_SEPARATOR;
using uictl::MF_STRING;

// Builds the page's context menus entry by entry and hands each one to the caller, who owns it. No
// state is kept between calls: flags and texts come in as arguments, and every command is tied to
// one of the kMenu ids. SourceMenuName yields the readable name that BuildSourceMenu puts behind
// its verb.
void Item(COwnerDrawMenu& menu, uintptr_t id, const std::string& text) { menu.AppendMenu(MF_STRING, id, text.c_str()); }
void Separator(COwnerDrawMenu& menu) { menu.AppendMenu(MF_SEPARATOR, 0, nullptr); }
}  // namespace

std::unique_ptr<COwnerDrawMenu> BuildArticleContextMenu(bool homePageShown, bool filtered, const std::string& source,
                                                        const std::string& dayLabel) {
  auto menu = std::make_unique<COwnerDrawMenu>();
  // The home page gets a menu without entries, not a null pointer, so callers can use the result
  // unchecked.
  if (homePageShown) return menu;
  Item(*menu, kMenuSourceName, source);
  Item(*menu, kMenuDayLabel, dayLabel);
  Separator(*menu);
  Item(*menu, kMenuTopArticle, "Top Article");
  Item(*menu, kMenuNextArticle, " Next Article");
  Item(*menu, kMenuPreviousArticle, " Previous Article");
  Separator(*menu);
  Item(*menu, kMenuEmailArticle, "Email This Page");
  Separator(*menu);
  if (filtered)
    Item(*menu, kMenuRemoveFilter, "Remove Filter");
  else
    Item(*menu, kMenuFilterBySource, "Filter by " + source);
  // A position counted from zero, separators included: source 0, day label 1, separator 2, Top
  // Article 3, Next Article 4. An entry added above must raise it.
  menu->SetDefaultItem(4);
  return menu;
}

std::string SourceMenuName(std::string_view linkName) {
  std::string name;
  for (size_t i = 0; i < linkName.size(); ++i) {
    // Near the end substr returns fewer than three characters and cannot match. Other escapes are
    // copied unchanged, so "A%20B%41" becomes "A B%41".
    if (linkName.substr(i, 3) == "%20") {
      name.push_back(' ');
      i += 2;
    } else {
      name.push_back(linkName[i]);
    }
  }
  return name;
}

std::unique_ptr<COwnerDrawMenu> BuildSourceMenu(const std::string& name, bool enabled) {
  auto menu = std::make_unique<COwnerDrawMenu>();
  Item(*menu, kMenuToggleSource, (enabled ? "Disable " : "Enable ") + name);
  Item(*menu, kMenuSourcePreferences, "Show News Source Preferences");
  Item(*menu, kMenuVisitSourceSite, "Visit the  News Source Web Site");
  return menu;
}

std::unique_ptr<COwnerDrawMenu> BuildSourceCategoryMenu() {
  auto menu = std::make_unique<COwnerDrawMenu>();
  Item(*menu, kMenuEnableCategory, "Enable All News Sources");
  Item(*menu, kMenuDisableCategory, "Disable All News Sources");
  return menu;
}

bool StepsToNextArticle(bool commandChosen, CvPoint click, CvPoint cursor) {
  return !commandChosen && click.x == cursor.x && click.y == cursor.y;
}

}  // namespace cv::shell
