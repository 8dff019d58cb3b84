// The news stand page: the template's regions, the category rows for fixture scripts, ToggleScript.
#include <gtest/gtest.h>

#include "publish/HomePageBuilder.h"
#include "store/ArticleStore.h"
#include "tests/store/StoreFixtures.h"
#include "tests/support/TestEnv.h"

using cv::store::CArticleStore;
using cv::update::ScriptCategory;
using cv::update::ScriptRecord;

namespace fs = std::filesystem;

namespace cv::publish {
namespace {

// A small template of the same regions as the built-in one, so the golden page stays readable.
const char kTestTemplate[] =
    "<cv_header>\n<html><head></head><body>\n</cv_header>\n"
    "<cv_checkBoxesArea>\n<h1><cv_status_msg></h1><table>\n"
    "<cv_checkboxNode>\n<tr><td><input id=\"<cv_inputID>\" onclick=\"OnClickCheckBox('<cv_inputID>')\" <cv_selected>>"
    "</td><td><cv_inputText> <span><cv_enabledScriptsList></span></td>\n</cv_checkboxNode>\n"
    "<!--<cv_countryCheckboxNode>\n<td><cv_countryInputCheck><input id=\"<cv_inputID>\" "
    "onclick=\"OnClickCheckBox('<cv_inputID>')\" <cv_selected>></cv_countryInputCheck></td><td><cv_inputText> "
    "<span><cv_enabledScriptsList></span></td></tr>\n</cv_countryCheckboxNode>-->\n"
    "</table></body></html>\n</cv_checkBoxesArea>\n";

// In the pages expected below, type 2 goes to the left cell of a row and type 1 to the right one;
// shown set to 0 leaves the box unchecked.
ScriptCategory Category(const std::string& name, int id, int type, int shown = 1) {
  ScriptCategory c;
  c.name = name;
  c.id = id;
  c.type = type;
  c.shown = shown;
  return c;
}

// A script with enabled set to 0 is still listed, but with the disabled link class. The category
// is narrowed to eight bits, so ids must stay within 0 to 255.
ScriptRecord Script(const std::string& key, const std::string& name, int category, int enabled = 1) {
  ScriptRecord r;
  r.key = key;
  r.name = name;
  r.categoryId = static_cast<uint8_t>(category);
  r.enabled = enabled;
  return r;
}

// The builder gets the addresses of the store and both lists once, and the tests fill the lists
// afterwards, so it works on the tests' own objects. It is declared last and so destroyed before
// them.
class NewsStand : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = roots.Home() / "articles";
    fs::create_directories(folder / "scripts");
    store.SetArticlesFolder(folder);
    builder.SetArticleStore(&store);
    builder.SetScriptList(&scripts);
    builder.SetCategoryList(&categories);
    // Gives the small template whichever resource is asked for; a test that needs the built-in
    // one, or none, replaces this loader.
    builder.SetResourceLoader([](std::string_view, std::string* text) {
      *text = kTestTemplate;
      return true;
    });
  }
  cv::test::TempRoots roots;
  fs::path folder;
  CArticleStore store;
  std::vector<ScriptRecord> scripts;
  std::vector<ScriptCategory> categories;
  CHomePageBuilder builder;
};

// A missing mark is not an error for these helpers: TextBetween gives an empty string, also when
// the end mark stands only before the start, and the replacing ones leave the text unchanged.
// ReplaceTag changes just the first match, so a tag used twice needs two calls.
TEST_F(NewsStand, TemplateTextHelpers) {
  EXPECT_EQ(CHomePageBuilder::TextBetween("a<x>hello\n</x>b", "<x>", "</x>"), "hello") << "the character before the end";
  EXPECT_EQ(CHomePageBuilder::TextBetween("a<x>hello</x>", "<y>", "</x>"), "");
  EXPECT_EQ(CHomePageBuilder::TextBetween("</x>a<x>", "<x>", "</x>"), "");
  std::string t = "<t> and <t>";
  CHomePageBuilder::ReplaceTag(t, "<t>", "1");
  EXPECT_EQ(t, "1 and <t>");
  CHomePageBuilder::ReplaceTag(t, "<u>", "2");
  EXPECT_EQ(t, "1 and <t>");
  std::string s = "a<s>b</s>c";
  CHomePageBuilder::ReplaceSpan(s, "<s>", "</s>", "X");
  EXPECT_EQ(s, "aXc");
  CHomePageBuilder::ReplaceSpan(s, "<s>", "</s>", "Y");
  EXPECT_EQ(s, "aXc");
}

// Categories are split by type in list order and paired row by row: World News with France, Sport
// with Spain, and Tech with an empty country cell, because there are only two countries.
TEST_F(NewsStand, GeneralLeftCountryRightGolden) {
  categories = {Category("World News", 1, 2), Category("France", 7, 1, 0), Category("Sport", 2, 2, 0),
                Category("Tech", 3, 2), Category("Spain", 8, 1)};
  // The quotes in the last name test the escaping. Link text and address get entities, while the
  // name inside the onmousedown script also gets a backslash before the single quote, since the
  // browser turns the entity back into a quote before the script is parsed.
  scripts = {Script("daily", "Daily", 1), Script("herald", "Herald", 1, 0), Script("le", "Le Jour", 7),
             Script("o", "O'Brien \"Sports\"", 2)};
  auto r = storetest::MakeRecord("200401021530_Daily_a.aml", "A", 1);
  // One article in the store is enough to keep the first-run message out, so the status tag stays
  // in the expected page.
  store.AddArticle(std::move(r));
  EXPECT_EQ(builder.BuildNewsStandPage(), 1);
  const std::string row = "\n<tr><td><input id=\"%ID\" onclick=\"OnClickCheckBox('%ID')\" %SEL></td><td>%TEXT <span>%LIST</span></td>";
  const auto general = [&](const std::string& id, const std::string& sel, const std::string& text, const std::string& list) {
    std::string t = row;
    // Each pair replaces one occurrence, so the id is listed twice: for the attribute and for the
    // click handler.
    for (auto [k, v] : {std::pair<std::string, std::string>{"%ID", id}, {"%ID", id}, {"%SEL", sel}, {"%TEXT", text},
                        {"%LIST", list}})
      t.replace(t.find(k), k.size(), v);
    return t;
  };
  // Where the third country is missing, the checkbox is cut out together with the marks around it
  // and the list is empty, but the text tag stays as it is.
  const std::string emptyCountry = "\n<td></td><td><cv_inputText> <span></span></td></tr>";
  // Spaces are dropped from the id but kept in the link, so World News becomes chkWorldNews. The
  // template's commented-out country block is still there, unfilled, after the last row.
  const std::string expected =
      "\n<html><head></head><body>"  // the header
      "\n<h1><cv_status_msg></h1><table>\n" +
      general("chkWorldNews", "checked",
              "<a class=\"TextBodyLinks\" href = \"#World News\" onmousedown = \"OnRightClickCategory('World News')\">World News</a>",
              "( <a href=\"<3:Daily>\" onmousedown = \"OnRightClick('Daily')\" class=\"TextBlackLink\">Daily</a>, "
              "<a href=\"<3:Herald>\" onmousedown = \"OnRightClick('Herald')\" class=\"TextBlackDisabledLink\">Herald</a> )") +
      "\n<td><cv_countryInputCheck><input id=\"chkFrance\" onclick=\"OnClickCheckBox('chkFrance')\" >"
      "</cv_countryInputCheck></td><td>"
      "<a class=\"TextBodyLinks\" href = \"#France\" onmousedown = \"OnRightClickCategory('France')\">France</a> "
      "<span>( <a href=\"<3:Le Jour>\" onmousedown = \"OnRightClick('Le Jour')\" class=\"TextBlackLink\">Le Jour</a> )</span></td></tr>" +
      general("chkSport", "",
              "<a class=\"TextBodyLinks\" href = \"#Sport\" onmousedown = \"OnRightClickCategory('Sport')\">Sport</a>",
              "( <a href=\"<3:O&#39;Brien &quot;Sports&quot;>\" onmousedown = \"OnRightClick('O\\&#39;Brien "
              "&quot;Sports&quot;')\" class=\"TextBlackLink\">O&#39;Brien &quot;Sports&quot;</a> )") +
      "\n<td><cv_countryInputCheck><input id=\"chkSpain\" onclick=\"OnClickCheckBox('chkSpain')\" checked>"
      "</cv_countryInputCheck></td><td>"
      "<a class=\"TextBodyLinks\" href = \"#Spain\" onmousedown = \"OnRightClickCategory('Spain')\">Spain</a> "
      "<span></span></td></tr>" +
      general("chkTech", "checked",
              "<a class=\"TextBodyLinks\" href = \"#Tech\" onmousedown = \"OnRightClickCategory('Tech')\">Tech</a>", "") +
      emptyCountry +
      "\n<!--<cv_countryCheckboxNode>\n<td><cv_countryInputCheck><input id=\"<cv_inputID>\" "
      "onclick=\"OnClickCheckBox('<cv_inputID>')\" <cv_selected>></cv_countryInputCheck></td><td><cv_inputText> "
      "<span><cv_enabledScriptsList></span></td></tr>\n</cv_countryCheckboxNode>-->\n</table></body></html>";
  EXPECT_EQ(builder.Page(), expected);
  EXPECT_EQ(cv::test::ReadAll(folder / "newHome.html"), expected);
}

// Rows are driven by the general categories, so countries alone give none. An empty store puts the
// first-run message in the heading; after an article is added the tag is left in place, and a
// browser shows nothing for a tag it doesn't know.
TEST_F(NewsStand, NoGeneralCategoryNoRowsAndTheFirstRunMessage) {
  categories = {Category("France", 7, 1), Category("Spain", 8, 1)};
  builder.BuildNewsStandPage();
  EXPECT_EQ(builder.Page().find("chkFrance"), std::string::npos);
  EXPECT_NE(builder.Page().find(std::string("<h1>") + kNewsStandFirstRunMessage + "</h1>"), std::string::npos);
  // The two spaces are part of the expected wording, so tidying the message would fail here.
  EXPECT_NE(std::string(kNewsStandFirstRunMessage).find("fastest and  most"), std::string::npos);
  auto r = storetest::MakeRecord("200401021530_Daily_a.aml", "A", 1);
  store.AddArticle(std::move(r));
  builder.BuildNewsStandPage();
  EXPECT_NE(builder.Page().find("<h1><cv_status_msg></h1>"), std::string::npos) << "the heading stays empty";
}

TEST_F(NewsStand, TheBuiltInTemplateGivesAPageWithItsScriptAndRows) {
  builder.SetResourceLoader(nullptr);
  categories = {Category("World News", 1, 2), Category("Business", 2, 2, 0), Category("Europe", 5, 1)};
  scripts = {Script("daily", "Daily", 1), Script("euro", "Euro Times", 5, 0)};
  builder.BuildNewsStandPage();
  const std::string page = cv::test::ReadAll(folder / "newHome.html");
  EXPECT_EQ(page.find("<cv_header>"), std::string::npos);
  EXPECT_NE(page.find("<!DOCTYPE html>"), std::string::npos);
  EXPECT_NE(page.find("res://CVNewUI.exe/NewsStand.js"), std::string::npos);
  EXPECT_NE(page.find("id=\"chkWorldNews\""), std::string::npos);
  EXPECT_NE(page.find("id=\"chkBusiness\" onclick=\"OnClickCheckBox('chkBusiness')\" >"), std::string::npos);
  EXPECT_NE(page.find("id=\"chkEurope\""), std::string::npos);
  EXPECT_NE(page.find("class=\"TextBlackDisabledLink\">Euro Times</a>"), std::string::npos);
  EXPECT_NE(page.find(kNewsStandFirstRunMessage), std::string::npos);
  EXPECT_NE(page.find("</html>"), std::string::npos);
  EXPECT_EQ(page.find("<cv_checkboxNode>"), std::string::npos);
  // Without a template the page is written with the rows alone (here: nothing).
  builder.SetResourceLoader([](std::string_view, std::string*) { return false; });
  builder.BuildNewsStandPage();
  // The rows take their markup from the template as well, so without one even filled lists give no
  // text. The file is still overwritten and doesn't keep the page written before.
  EXPECT_EQ(cv::test::ReadAll(folder / "newHome.html"), "");
}

// A script's state is kept in its file name as well as in its record: switching off puts 999
// before the number in brackets, so 03 becomes 99903, and switching on takes it out again. The
// record follows only a rename that worked, which keeps the two in step. Scripts are found by
// name, not by key.
TEST_F(NewsStand, ToggleScriptRenamesFirstAndFollowsTheFile) {
  scripts = {Script("daily", "Daily", 1), Script("gone", "Gone", 1)};
  cv::test::WriteAll(folder / "scripts" / "daily[03]harvo.txt", "x");
  builder.ToggleScript("daily");
  EXPECT_EQ(scripts[0].enabled, 1) << "names match with case";
  EXPECT_TRUE(fs::exists(folder / "scripts" / "daily[03]harvo.txt"));
  builder.ToggleScript("Daily");
  EXPECT_EQ(scripts[0].enabled, 0);
  EXPECT_TRUE(fs::exists(folder / "scripts" / "daily[99903]harvo.txt"));
  builder.ToggleScript("Daily");
  EXPECT_EQ(scripts[0].enabled, 1);
  EXPECT_TRUE(fs::exists(folder / "scripts" / "daily[03]harvo.txt"));
  builder.ToggleScript("Gone");
  EXPECT_EQ(scripts[1].enabled, 1) << "no script file: the rename fails and the record stays";
}

}  // namespace
}  // namespace cv::publish
