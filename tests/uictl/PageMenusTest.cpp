// The page's three context menus: their items in order, the article menu's variants and pictures.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "uictl/ArticleMenuImages.h"
#include "uictl/PageMenus.h"

namespace cv::uictl {
namespace {

// Checks the three context menus by flattening each built menu into rows of command id and text,
// so one vector comparison covers order, ids and labels together. Flags, the default item and the
// home page's empty menu are checked on the menu itself. The picture test goes through the image
// list that CMenuImageList::Get() shares with other tests, so it clears the list before filling it
// and again at the end.
struct Row {
  uintptr_t id;
  std::string text;
  bool operator==(const Row& o) const { return id == o.id && text == o.text; }
};

// GoogleTest uses this to print both sides of a failed comparison; without it a Row would show as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) { return os << r.id << " \"" << r.text << "\""; }

std::vector<Row> Rows(const COwnerDrawMenu& menu) {
  std::vector<Row> rows;
  // A separator gets id 0 whatever its commandId holds, but its text is still compared, so it must
  // be empty to match {0, ""}.
  for (const auto& item : menu.Items()) rows.push_back({item->IsSeparator() ? 0 : item->commandId, item->text});
  return rows;
}

TEST(PageMenus, ArticleMenuItemsInOrderWithTheFilterEntryOfTheView) {
  const std::vector<Row> head = {{kCmdArticleSource, "Daily News"},    {kCmdArticleDay, "Yesterday"},
                                 {0, ""},                              {kCmdTopArticle, "Top Article"},
                                 {kCmdNextArticle, " Next Article"},   {kCmdPreviousArticle, " Previous Article"},
                                 {0, ""},                              {kCmdEmailThisPage, "Email This Page"},
                                 {0, ""}};
  struct Case {
    bool filtered;
    Row last;
  } cases[] = {{false, {kCmdFilterBySource, "Filter by Daily News"}}, {true, {kCmdRemoveFilter, "Remove Filter"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filtered);
    const auto menu = BuildArticleContextMenu({false, "Daily News", "Yesterday", c.filtered});
    std::vector<Row> expected = head;
    expected.push_back(c.last);
    EXPECT_EQ(Rows(*menu), expected);
    // Positions start at 0 and count separators: source 0, day 1, separator 2, Top Article 3, so 4
    // is " Next Article".
    EXPECT_EQ(menu->DefaultItem(), 4);
    for (const auto& item : menu->Items()) EXPECT_EQ(item->flags & MF_GRAYED, 0u);
  }
  // On the home page there is no article: the menu stays empty and the frame shows nothing.
  EXPECT_EQ(BuildArticleContextMenu({true, "Daily News", "Today", false})->ItemCount(), 0u);
}

TEST(PageMenus, ArticleMenuItemsCarryTheToolbarPictureOfTheirCommand) {
  CMenuImageList::Get().Clear();
  RegisterArticleMenuToolbar();
  const auto menu = BuildArticleContextMenu({false, "Daily News", "Today", false});
  std::set<std::vector<uint32_t>> distinct;
  for (const auto& item : menu->Items()) {
    if (item->IsSeparator()) {
      EXPECT_EQ(item->imageIndex, -1);
      continue;
    }
    const MenuImage* image = CMenuImageList::Get().Image(item->imageIndex);
    ASSERT_NE(image, nullptr) << item->text;
    int opaque = 0;
    for (uint32_t p : image->pixels) opaque += (p >> 24) == 0xFF;
    EXPECT_GT(opaque, 30) << item->text;  // a picture, not an empty square
    // Pictures with equal pixels collapse into one entry, so ten items less three separators must
    // leave seven.
    distinct.insert(image->pixels);
  }
  EXPECT_EQ(distinct.size(), 7u);  // each of the seven commands has its own picture
  CMenuImageList::Get().Clear();
}

TEST(PageMenus, SourceAndCategoryMenus) {
  EXPECT_EQ(Rows(*BuildSourceContextMenu("Daily%20News%20UK", true)),
            (std::vector<Row>{{kCmdToggleSource, "Disable Daily News UK"},
                              {kCmdSourcePreferences, "Show News Source Preferences"},
                              {kCmdVisitSourceSite, "Visit the  News Source Web Site"}}));
  EXPECT_EQ(Rows(*BuildSourceContextMenu("Daily%20News", false))[0], (Row{kCmdToggleSource, "Enable Daily News"}));
  // The first %20 becomes a space; the %2 before the next % is incomplete and stays, and the %20
  // right after it is still found.
  EXPECT_EQ(SourceMenuName("%20a%2%20"), " a%2 ");
  EXPECT_EQ(Rows(*BuildSourceCategoryMenu()),
            (std::vector<Row>{{kCmdEnableCategorySources, "Enable All News Sources"},
                              {kCmdDisableCategorySources, "Disable All News Sources"}}));
}

}  // namespace
}  // namespace cv::uictl
