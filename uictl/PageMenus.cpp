// The page's three context menus as owner-drawn menus.
#include "uictl/PageMenus.h"

namespace cv::uictl {

namespace {

// Fills new menus for an article, a news source and a source category, and hands each to the
// caller, who owns it. The entries depend only on the arguments, so a menu must be built again
// when the page's state changes. Command ids tie the entries to their actions, and the article
// menu also names a toolbar for its pictures.
void Separator(COwnerDrawMenu* menu) { menu->AppendMenu(MF_SEPARATOR, 0, nullptr); }

}  // namespace

std::unique_ptr<COwnerDrawMenu> BuildArticleContextMenu(const ArticleMenuState& state) {
  auto menu = std::make_unique<COwnerDrawMenu>();
  // The home page gets a menu without items, not a null pointer.
  if (state.homePageShown) return menu;
  const int images = kArticleMenuToolbar;
  menu->AppendMenu(0, kCmdArticleSource, state.source.c_str(), images);
  menu->AppendMenu(0, kCmdArticleDay, state.dayLabel.c_str(), images);
  Separator(menu.get());
  menu->AppendMenu(0, kCmdTopArticle, "Top Article", images);
  menu->AppendMenu(0, kCmdNextArticle, " Next Article", images);
  menu->AppendMenu(0, kCmdPreviousArticle, " Previous Article", images);
  Separator(menu.get());
  menu->AppendMenu(0, kCmdEmailThisPage, "Email This Page", images);
  Separator(menu.get());
  if (state.filtered) {
    menu->AppendMenu(0, kCmdRemoveFilter, "Remove Filter", images);
  } else {
    // The joined string is a temporary, which is enough because AppendMenu copies the text.
    menu->AppendMenu(0, kCmdFilterBySource, ("Filter by " + state.source).c_str(), images);
  }
  // Positions count separators too: 0 source, 1 day, 2 separator, 3 top, 4 next article.
  menu->SetDefaultItem(4);
  return menu;
}

std::string SourceMenuName(const std::string& recordName) {
  std::string name;
  for (size_t at = 0; at < recordName.size(); ++at) {
    if (recordName.compare(at, 3, "%20") == 0) {
      name += ' ';
      // Together with the loop's own step this skips all three characters, so "A%20B" becomes "A
      // B". Other escapes stay as they are.
      at += 2;
    } else {
      name += recordName[at];
    }
  }
  return name;
}

std::unique_ptr<COwnerDrawMenu> BuildSourceContextMenu(const std::string& recordName, bool scriptEnabled) {
  auto menu = std::make_unique<COwnerDrawMenu>();
  const std::string name = SourceMenuName(recordName);
  // The label names what a click will do, so an enabled source reads "Disable".
  menu->AppendMenu(0, kCmdToggleSource, ((scriptEnabled ? "Disable " : "Enable ") + name).c_str());
  menu->AppendMenu(0, kCmdSourcePreferences, "Show News Source Preferences");
  menu->AppendMenu(0, kCmdVisitSourceSite, "Visit the  News Source Web Site");
  return menu;
}

std::unique_ptr<COwnerDrawMenu> BuildSourceCategoryMenu() {
  auto menu = std::make_unique<COwnerDrawMenu>();
  menu->AppendMenu(0, kCmdEnableCategorySources, "Enable All News Sources");
  menu->AppendMenu(0, kCmdDisableCategorySources, "Disable All News Sources");
  return menu;
}

}  // namespace cv::uictl
