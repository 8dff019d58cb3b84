// The page's context menus as plain menus, and the rule for a menu dismissed without a command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/view/MenuModel.h"

namespace cv::shell {
namespace {

// "id:text" per item, "-" for a separator, "*" before the default item.
std::vector<std::string> Items(const uictl::COwnerDrawMenu& menu) {
  std::vector<std::string> out;
  for (size_t i = 0; i < menu.Items().size(); ++i) {
    const auto& item = *menu.Items()[i];
    // DefaultItem() is compared with the item's position, not its command id: at position 4 of the
    // article menu it gives "*32779: Next Article".
    std::string line = static_cast<int>(i) == menu.DefaultItem() ? "*" : "";
    line += item.IsSeparator() ? "-" : std::to_string(item.commandId) + ":" + item.text;
    out.push_back(line);
  }
  return out;
}

TEST(MenuModel, ArticleMenuByHomePageAndFilter) {
  // The home page outranks the filter flag: both values give a menu with no items. It still has to
  // be a real object, since Items takes it by reference.
  EXPECT_TRUE(Items(*BuildArticleContextMenu(true, false, "Daily", "Today")).empty());
  EXPECT_TRUE(Items(*BuildArticleContextMenu(true, true, "Daily", "Today")).empty());

  // Vector equality checks order, count and exact text, so the space before "Next Article" counts.
  // The closing separator sets off the one item that depends on the filter.
  const std::vector<std::string> common = {"32784:Daily",  "32783:Yesterday",  "-",  "32778:Top Article",
                                           "*32779: Next Article", "32780: Previous Article", "-", "32774:Email This Page",
                                           "-"};
  std::vector<std::string> unfiltered = common;
  unfiltered.push_back("32777:Filter by Daily");
  EXPECT_EQ(Items(*BuildArticleContextMenu(false, false, "Daily", "Yesterday")), unfiltered);
  std::vector<std::string> filtered = common;
  filtered.push_back("32776:Remove Filter");
  EXPECT_EQ(Items(*BuildArticleContextMenu(false, true, "Daily", "Yesterday")), filtered);
}

TEST(MenuModel, SourceAndCategoryMenus) {
  EXPECT_EQ(SourceMenuName("My%20Own%20Source"), "My Own Source");
  // The flag true offers "Disable", false offers "Enable", both under 56001, so the id alone
  // doesn't tell which way the command goes. The menu is a temporary; Items copies its texts into
  // strings before it goes.
  EXPECT_EQ(Items(*BuildSourceMenu("My Source", true)),
            (std::vector<std::string>{"56001:Disable My Source", "56002:Show News Source Preferences",
                                      "56003:Visit the  News Source Web Site"}));
  EXPECT_EQ(Items(*BuildSourceMenu("My Source", false))[0], "56001:Enable My Source");
  EXPECT_EQ(Items(*BuildSourceCategoryMenu()),
            (std::vector<std::string>{"56051:Enable All News Sources", "56052:Disable All News Sources"}));
}

TEST(MenuModel, DismissedMenuStepsOnlyWithoutCommandAndWithoutMoving) {
  struct Row {
    bool chosen;
    CvPoint click;
    CvPoint cursor;
    bool steps;
  };
  // Each later row changes one thing from the first: a command chosen, x one more, y one less.
  // There is no tolerance for movement.
  const std::vector<Row> rows = {
      {false, {100, 200}, {100, 200}, true},
      {true, {100, 200}, {100, 200}, false},
      {false, {100, 200}, {101, 200}, false},
      {false, {100, 200}, {100, 199}, false},
  };
  for (const Row& r : rows) EXPECT_EQ(StepsToNextArticle(r.chosen, r.click, r.cursor), r.steps);
}

}  // namespace
}  // namespace cv::shell
