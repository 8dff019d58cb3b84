// The home-improvement walk: start page, section pages, article pages and their clean-up.
#include "plugins/SiteLoader.h"

namespace cv::plugins {

namespace {

// Walks a site from page to page and writes its articles out as book text. WalkDiy takes section
// links from the start page's menu, ProcessSectionPage takes article links from each section, and
// ProcessArticlePage cleans an article, points its pictures at local files and writes it. Pages
// are taken apart by searching for literal markers, so a change in a site's markup shows up as
// kSiteMarkerMissing. The two outer levels ignore the result of the pages below them, so one bad
// page does not end the walk.
constexpr size_t npos = std::string::npos;

// The name goes into the catset line; the label is the exact cell markup searched for in the page.
struct Category {
  const char* name;
  const char* label;
};
// In the order the catset lines are written (the catdef header orders them otherwise).
constexpr Category kCategories[5] = {
    {"Project", "<td class=\"bold\">Project:</td>"},     {"Skill", "<td class=\"bold\">Skill level:</td>"},
    {"Duration", "<td class=\"bold\">Duration:</td>"},   {"Programme", "<td class=\"bold\">Programme:</td>"},
    {"Expert", "<td class=\"bold\">Expert:</td>"},
};

constexpr char kHrefMark[] = "a href=\"";
constexpr char kLinkMark[] = "<a href=\"";
constexpr char kTagEnd[] = "\">";
constexpr char kPictureMark[] = "<img src=\"";

// Deletes the attribute that starts at mark (searched from from) through its value's closing quote.
void DeleteAttribute(std::string& text, std::string_view mark, size_t from) {
  const size_t at = text.find(mark, from);
  if (at == npos) return;
  const size_t close = text.find('"', at + mark.size());
  if (close == npos) return;
  text.erase(at, close + 1 - at);
}

}  // namespace

// Fails only for the start page or its menu; what happens in the sections does not change the
// result.
int CSiteLoader::WalkDiy() {
  WriteIntroduction("");
  std::string page;
  if (Fetch(settings_.rootUrl + kDiyStartPath, &page) != kSiteOk) return kSiteFetchFailed;
  std::string menu;
  if (ExtractBetween(page, &menu, "<!-- start of left mini-table -->", "<!-- end of left mini-table -->", false, false,
                     0) != kSiteOk)
    return kSiteMarkerMissing;
  size_t at = 0;
  // A book that can no longer be written is not worth the rest of the site.
  while (!outputFailed_ && FindMarker(menu, kHrefMark, true, at, &at) == kSiteOk) {
    const size_t end = menu.find(kTagEnd, at);
    if (end == npos) break;
    ProcessSectionPage(settings_.rootUrl + menu.substr(at, end - at));
    // Steps over the two characters of kTagEnd.
    at = end + 2;
  }
  return kSiteOk;
}

int CSiteLoader::ProcessSectionPage(const std::string& url) {
  if (kind_ != SiteKind::HomesDiyGuide) return kSiteOk;
  std::string page;
  if (Fetch(url, &page) != kSiteOk) return kSiteFetchFailed;
  size_t at = 0;
  // A page without a main table counts as done, while a table that lacks its title or link is an
  // error.
  if (FindMarker(page, "<!-- start of main table -->", true, 0, &at) != kSiteOk) return kSiteOk;
  for (;;) {
    if (FindMarker(page, "<!-- title -->", true, at, &at) != kSiteOk) return kSiteMarkerMissing;
    if (FindMarker(page, kLinkMark, true, at, &at) != kSiteOk) return kSiteMarkerMissing;
    size_t end = 0;
    if (FindMarker(page, kTagEnd, false, at, &end) != kSiteOk) return kSiteOk;
    ProcessArticlePage(settings_.rootUrl + page.substr(at, end - at));
    // One article is taken from each main table, the first link after its title; further links in
    // the same table are passed over.
    if (FindMarker(page, "<!-- start of main table -->", true, end + 2, &at) != kSiteOk) return kSiteOk;
  }
}

// Works on a copy and assigns page only at the end, so a failure leaves page as it was, though
// title and values may already be filled.
int CSiteLoader::CleanDiyArticle(std::string& page, std::string* title, std::string values[5]) {
  std::string text;
  if (ExtractBetween(page, &text, "<!-- start of main search table -->", "<!--middle contents start-->", false, false,
                     0) != kSiteOk)
    return kSiteMarkerMissing;
  if (ExtractBetween(text, title, "class=\"white bold\">", "</td>", false, false, 0) != kSiteOk || title->empty())
    return kSiteMarkerMissing;
  if (DeleteBetween(text, "<table", "</table>", true, true, 0) != kSiteOk) return kSiteMarkerMissing;

  for (int i = 0; i < 5; ++i) {
    values[i].clear();
    size_t at = 0;
    // Each label is searched from the start of the text, so the order in the page does not matter.
    // After the label's cell closes, the value runs from the next "> to its </td>: a following <td
    // class="x">Shelf</td> gives "Shelf". A missing label leaves the value empty.
    if (FindMarker(text, kCategories[i].label, true, 0, &at) != kSiteOk) continue;
    if (FindMarker(text, "</td>", true, at, &at) != kSiteOk) continue;
    ExtractBetween(text, &values[i], kTagEnd, "</td>", false, false, at);
  }

  if (const size_t table = text.find("<table"); table != npos) {
    // Starting six characters on, just behind "<table", leaves the first remaining table in place
    // and deletes the one after it.
    if (DeleteBetween(text, "<table", "</table>", true, true, table + 6) != kSiteOk) return kSiteMarkerMissing;
  }
  ReplaceAll(text, "Click on the images below for a larger version", "");

  // Only the opening tags are removed here, so the link text stays. The position is not advanced,
  // since the erasure moves the following text to it.
  for (size_t at = text.find("<a href="); at != npos; at = text.find("<a href=", at)) {
    const size_t close = text.find('>', at);
    if (close == npos) break;
    text.erase(at, close + 1 - at);
  }
  ReplaceAll(text, "</a>", "");

  for (const char* picture : {"tiny.gif", "none.gif"}) {
    for (size_t at = text.find(picture); at != npos;) {
      // The file name lies inside the tag, so the tag's start is searched backwards and its end
      // forwards. A name with no image tag before it is stepped over.
      const long open = ReverseFindNoCase(text, "<img", at);
      const size_t close = text.find('>', at);
      if (close == npos) break;
      if (open < 0) {
        at = text.find(picture, at + 1);
        continue;
      }
      text.erase(static_cast<size_t>(open), close + 1 - static_cast<size_t>(open));
      at = text.find(picture, static_cast<size_t>(open));
    }
  }

  for (size_t at = text.find(kPictureMark); at != npos; at = text.find(kPictureMark, at)) {
    // sizeof counts the terminating NUL, hence the minus one. Moving past the mark also keeps the
    // loop from finding the same picture again.
    at += sizeof(kPictureMark) - 1;
    DeleteAttribute(text, "width=\"", at);
    DeleteAttribute(text, "height=\"", at);
    if (const size_t slash = text.find("/>", at); slash != npos) text.erase(slash, 1);  // "/>" becomes ">"
  }

  for (size_t at = text.find("<span class=\"bold\">"); at != npos; at = text.find("<span class=\"bold\">", at)) {
    // 19 is the length of the opening span tag and 7 that of "</span>" below.
    text.replace(at, 19, "<b>");
    const size_t close = text.find("</span>", at);
    if (close == npos) break;
    text.replace(close, 7, "</b>");
  }

  // Has to run before the table tags are stripped below, because the tips are recognised by their
  // table. Each black span in it becomes one list item, and the list takes the table's place.
  if (size_t tips = 0; FindMarker(text, "<!-- tips table -->", true, 0, &tips) == kSiteOk) {
    std::string table;
    if (ExtractBetween(text, &table, "<table", "</table>", true, true, tips) != kSiteOk) return kSiteMarkerMissing;
    std::string list = "<p><b>Top tip:</b></p><ul>";
    for (size_t at = table.find("<span class=\"black\">"); at != npos; at = table.find("<span class=\"black\">", at)) {
      at += 20;
      const size_t close = table.find("</span>", at);
      // A span that is never closed takes the rest of the table.
      list += "<li>" + table.substr(at, close == npos ? npos : close - at) + "</li>";
    }
    list += "</ul>";
    ReplaceAll(text, table, list);
  }

  for (size_t at = text.find("<table"); at != npos; at = text.find("<table", at)) {
    const size_t close = text.find('>', at);
    if (close == npos) break;
    text.erase(at, close + 1 - at);
  }
  static const std::pair<const char*, const char*> kReplacements[] = {
      {"</table>", ""}, {"<tr>", ""},   {"</tr>", ""},    {"<td>", "<p>"},
      {"<td valign=\"top\">", "<p>"},   {"</td>", "</p>"}, {"<p></p>", ""}, {"<br />", "<br>"},
  };
  // The order matters: cells become paragraphs first, so an empty "<td></td>" has turned into
  // "<p></p>" by the time that pair is removed.
  for (const auto& [from, to] : kReplacements) ReplaceAll(text, from, to);
  page = std::move(text);
  return kSiteOk;
}

int CSiteLoader::ProcessArticlePage(const std::string& url) {
  std::string page;
  if (Fetch(url, &page) != kSiteOk) return kSiteFetchFailed;
  std::string title;
  if (kind_ == SiteKind::MedicalNotes) {
    std::string body;
    // Two page layouts exist: with an <h2> title the body lies between the BO comments, otherwise
    // the title is an <h3> and the body ends at the next <hr>.
    if (page.find("<h2>") != npos) {
      if (ExtractBetween(page, &title, "<h2>", "</h2>", false, false, 0) != kSiteOk ||
          ExtractBetween(page, &body, "<!-- S BO -->", "<!-- E BO -->", false, false, 0) != kSiteOk)
        return kSiteMarkerMissing;
    } else {
      size_t close = 0;
      // The title's extraction comes first in the chain, so "<h3>" is known to be present when its
      // position is used as the starting point.
      if (ExtractBetween(page, &title, "<h3>", "</h3>", false, false, 0) != kSiteOk ||
          FindMarker(page, "</h3>", false, page.find("<h3>"), &close) != kSiteOk ||
          ExtractBetween(page, &body, "</h3>", "<hr>", true, false, close) != kSiteOk)
        return kSiteMarkerMissing;
    }
    LocalizeImages(body);
    ReportPage(title);
    Write("\n<new>" + title + "\n");
    Write(body);
    return kSiteOk;
  }

  std::string values[5];
  if (int r = CleanDiyArticle(page, &title, values); r != kSiteOk) return r;
  // Done before writing, so the book text already names the local files.
  LocalizeImages(page);
  ReportPage(title);
  Write("\n<new>" + title + "\n");
  for (int i = 0; i < 5; ++i) {
    if (!values[i].empty())
      Write(std::string("<catset> \"") + kCategories[i].name + "\" = \"" + values[i] + "\" </catset>\n");
  }
  Write(page);
  return kSiteOk;
}

// Saves the pictures of a page and replaces their addresses by the local names. A picture that
// could not be saved keeps its original address.
void CSiteLoader::LocalizeImages(std::string& page) {
  const std::string articlesPath = articlesFolder_.string();
  if (kind_ == SiteKind::HomesDiyGuide) {
    for (size_t at = page.find(kPictureMark); at != npos; at = page.find(kPictureMark, at)) {
      at += sizeof(kPictureMark) - 1;
      const size_t close = page.find('"', at);
      if (close == npos) break;
      const std::string source = page.substr(at, close - at);
      // A source that is already a local path was localised by an earlier picture of the page.
      if (!articlesPath.empty() && source.find(articlesPath) != npos) continue;
      std::string address = settings_.rootUrl + source;
      // Turns a thumbnail's address into that of its pop-up picture: "/images/sm_shelf.jpg"
      // becomes "/pop_ups/images/shelf.jpg" and is saved as "shelf.jpg".
      ReplaceAll(address, "/images/sm_", "/pop_ups/images/");
      const std::string local = SavePicture(address, address.substr(address.rfind('/') + 1));
      // Replaces every occurrence in the page, so a picture used twice is saved once.
      if (!local.empty()) ReplaceAll(page, source, local);
    }
    return;
  }
  for (size_t at = page.find("<img"); at != npos; at = page.find("<img", at + 4)) {
    size_t mark = 0;
    if (FindMarker(page, "src=\"", true, at, &mark) != kSiteOk) continue;
    const size_t close = page.find('"', mark);
    if (close == npos) continue;
    const std::string source = page.substr(mark, close - mark);
    if (source.find("http://") == npos) continue;
    const std::string local = SavePicture(source, source.substr(source.rfind('/') + 1));
    if (!local.empty()) ReplaceAll(page, source, local);
  }
}

}  // namespace cv::plugins
