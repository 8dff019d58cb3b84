// The news stand: one row per general category with its sources, country categories beside them.
#include "publish/HomePageBuilder.h"

#include "platform/HtmlEscape.h"
#include "platform/paths.h"
#include "store/ArticleStore.h"

using cv::update::CScriptRegistry;
using cv::update::ScriptCategory;
using cv::update::ScriptRecord;

namespace cv::publish {

// The template's bytes, generated at build time from resources/NEW_NEWSSTAND.HTM.
extern const unsigned char kNewsStandTemplate[];
// Upper bound for the copy made in LoadBuiltInHtml; zero makes that function fail as if the
// template did not exist.
extern const unsigned long kNewsStandTemplateSize;

const char kNewsStandFirstRunMessage[] =
    "Corvane is currently downloading articles and news sources. As this is the first run it may take some time. "
    "Once done, subsequent runs will take place in the background. Corvane is the fastest and  most streamlined "
    "method or getting news content in existence.";

namespace {

// A char constant, so each markup expression has to start with a std::string: a string literal
// plus Q would be pointer arithmetic, not joined text.
constexpr char Q = '"';

// A name inside a single-quoted script string that itself sits in an attribute.
std::string ScriptStringInAttribute(const std::string& name) {
  std::string quoted;
  for (char c : name) {
    // The script escaping goes first and the HTML escaping last, because the browser decodes the
    // attribute before the script is parsed. O'Neil becomes O\'Neil here, so the quote that
    // reaches the script still has its backslash and does not end the string.
    if (c == '\\' || c == '\'') quoted += '\\';
    quoted += c;
  }
  return cv::EscapeHtml(quoted);
}

}  // namespace

// The name must match exactly, case included. The text is cleared before the check, so a refused
// name leaves it empty.
BOOL LoadBuiltInHtml(std::string_view name, std::string* text) {
  text->clear();
  if (name != "NEW_NEWSSTAND.HTM" || kNewsStandTemplateSize == 0) return FALSE;
  const char* bytes = reinterpret_cast<const char*>(kNewsStandTemplate);
  // Taken up to the first NUL, as a resource's text is.
  text->assign(bytes, std::char_traits<char>::length(bytes) < kNewsStandTemplateSize
                          ? std::char_traits<char>::length(bytes)
                          : kNewsStandTemplateSize);
  return text->empty() ? FALSE : TRUE;
}

// A loader that was set replaces the built-in lookup completely; there is no second try with the
// built-in template. Success with an empty text counts as failure, so TRUE guarantees some text
// and FALSE an empty string.
BOOL CHomePageBuilder::LoadHtmlResource(std::string_view name, std::string* text) {
  const bool ok = (loader_ ? loader_(name, text) : LoadBuiltInHtml(name, text)) != FALSE;
  if (!ok) text->clear();
  return ok && !text->empty() ? TRUE : FALSE;
}

// Both tags are searched from the start of the text, so the first occurrence of each counts. With
// "<a>xyz</a>" from is 3 and end is 6, and the result is the two characters "xy".
std::string CHomePageBuilder::TextBetween(const std::string& text, std::string_view startTag, std::string_view endTag) {
  const size_t start = text.find(startTag);
  const size_t end = text.find(endTag);
  if (start == std::string::npos || end == std::string::npos) return {};
  const size_t from = start + startTag.size();
  // Also keeps the length below from wrapping: with end equal to from, the unsigned end - from - 1
  // would become the largest size_t and return the rest of the text.
  if (end <= from) return {};
  return text.substr(from, end - from - 1);
}

// Changes the first occurrence only and does nothing when the tag is missing; a tag that stands
// twice needs two calls.
void CHomePageBuilder::ReplaceTag(std::string& text, std::string_view tag, std::string_view value) {
  const size_t at = text.find(tag);
  if (at != std::string::npos) text.replace(at, tag.size(), value);
}

// Both tags go along with the text between them. In "a<x>b</x>c" start is 1 and end is 5, so 5 + 4
// - 1 = 8 characters are replaced. Missing tags, or an end tag that comes first, leave the text
// alone.
void CHomePageBuilder::ReplaceSpan(std::string& text, std::string_view startTag, std::string_view endTag,
                                   std::string_view value) {
  const size_t start = text.find(startTag);
  const size_t end = text.find(endTag);
  if (start == std::string::npos || end == std::string::npos || end < start) return;
  text.replace(start, end + endTag.size() - start, value);
}

// An empty path means that no store is set; BuildNewsStandPage then builds the page without
// writing it.
std::filesystem::path CHomePageBuilder::ArticlesFolder() const {
  return store_ != nullptr ? store_->GetArticlesFolder() : std::filesystem::path();
}

// The template has to be loaded first, since BuildNewsStandBody cuts its pieces out of template_.
// The result stays in page_ for Page(), whether or not the file could be written.
int CHomePageBuilder::BuildNewsStandPage() {
  LoadHtmlResource("NEW_NEWSSTAND.HTM", &template_);
  page_ = TextBetween(template_, "<cv_header>", "</cv_header>") + BuildNewsStandBody();
  const std::filesystem::path folder = ArticlesFolder();
  if (!folder.empty()) {
    // A page that cannot be written leaves the old one in place.
    cv::paths::WriteFileAtomic(folder / "newHome.html", page_, nullptr, cv::paths::Durability::Unsynced);
  }
  return 1;
}

// Works by cutting the row and cell patterns out of the area, filling a copy for every category,
// and finally putting the joined rows where the row pattern stood.
std::string CHomePageBuilder::BuildNewsStandBody() {
  std::string area = TextBetween(template_, "<cv_checkBoxesArea>", "</cv_checkBoxesArea>");
  const std::string generalRow = TextBetween(area, "<cv_checkboxNode>", "</cv_checkboxNode>");
  const std::string countryCell = TextBetween(area, "<cv_countryCheckboxNode>", "</cv_countryCheckboxNode>");

  std::vector<const ScriptCategory*> general, country;
  if (categories_) {
    // Type 1 goes to the country column, every other type to the general one. The pointers lead
    // into *categories_, so that vector must not change while the page is built.
    for (const ScriptCategory& c : *categories_) (c.type == 1 ? country : general).push_back(&c);
  }
  std::string rows;
  for (size_t k = 0; k < general.size(); ++k) {
    for (int side = 0; side < 2; ++side) {
      // The general categories set the number of rows, and the country with the same index stands
      // beside each. With three general categories and one country, the second and third rows get
      // a country cell without a category.
      const ScriptCategory* category = side == 0 ? general[k] : (k < country.size() ? country[k] : nullptr);
      std::string t = side == 0 ? generalRow : countryCell;
      if (!category) {
        // The cell itself is still added, without its input and source list, so that the row keeps
        // both of its sides.
        ReplaceSpan(t, "<cv_countryInputCheck>", "</cv_countryInputCheck>", "");
        ReplaceTag(t, "<cv_enabledScriptsList>", "");
        rows += t;
        continue;
      }
      const std::string& name = category->name;
      // Only blanks are dropped: "World News" gives "chkWorldNews".
      std::string id = "chk";
      for (char c : name)
        if (c != ' ') id += c;
      id = cv::EscapeHtml(id);
      ReplaceTag(t, "<cv_inputID>", id);
      // Repeated on purpose: the first call used up one occurrence of the tag, this one fills the
      // next.
      ReplaceTag(t, "<cv_inputID>", id);
      ReplaceTag(t, "<cv_selected>", category->shown ? "checked" : "");
      ReplaceTag(t, "<cv_inputText>",
                 std::string("<a class=") + Q + "TextBodyLinks" + Q + " href = " + Q + "#" + cv::EscapeHtml(name) + Q +
                     " onmousedown = " + Q + "OnRightClickCategory('" + ScriptStringInAttribute(name) + "')" + Q +
                     ">" + cv::EscapeHtml(name) + "</a>");
      std::string list;
      if (scripts_) {
        for (const ScriptRecord& s : *scripts_) {
          if (static_cast<int32_t>(s.categoryId) != category->id) continue;
          // The opening bracket comes with the first source and the closing one only if there was
          // any, so two sources read "( A, B )" and a category without sources shows nothing.
          // Disabled sources are listed too, with another style class.
          list += list.empty() ? "( " : ", ";
          list += std::string("<a href=") + Q + "<3:" + cv::EscapeHtml(s.name) + ">" + Q + " onmousedown = " + Q +
                  "OnRightClick('" + ScriptStringInAttribute(s.name) + "')" + Q + " class=" + Q +
                  (s.enabled ? "TextBlackLink" : "TextBlackDisabledLink") + Q + ">" + cv::EscapeHtml(s.name) + "</a>";
        }
      }
      if (!list.empty()) list += " )";
      ReplaceTag(t, "<cv_enabledScriptsList>", list);
      rows += t;
    }
  }
  bool empty = true;
  if (store_) {
    // The lock covers just the emptiness test and is released before the page text is edited.
    // Without a store the list counts as empty, so the first-run message appears.
    auto lock = store_->Lock();
    empty = store_->GetAllArticles().IsEmpty();
  }
  if (empty) ReplaceTag(area, "<cv_status_msg>", kNewsStandFirstRunMessage);
  ReplaceSpan(area, "<cv_checkboxNode>", "</cv_checkboxNode>", rows);
  return area;
}

// Goes through the whole list, so every record of that name is switched. The page is not rebuilt
// here; the new state shows after the next BuildNewsStandPage.
void CHomePageBuilder::ToggleScript(const std::string& sourceName) {
  if (!scripts_) return;
  for (ScriptRecord& record : *scripts_) {
    if (record.name != sourceName) continue;
    CScriptRegistry registry(scripts_, categories_, ArticlesFolder());
    // The record follows the file: a rename that failed leaves both as they were.
    if (registry.RenameScriptFile(record.key, record.enabled ? TRUE : FALSE)) record.enabled = record.enabled ? 0 : 1;
  }
}

}  // namespace cv::publish
