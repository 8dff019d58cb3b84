// A small news site in three languages as sites write them: pages in UTF-8 and in Windows-1252, the
// character set named by the answer's header, by the page's meta element or not at all, and titles
// and authors with character references. Served by a loopback server, read by one site script.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/LoopbackHttpServer.h"
#include "tests/support/TestEnv.h"

namespace cv::test {

// One story: what the site sends, and what a reader must see of it.
struct SiteStory {
  std::string path;         // below the server's address
  std::string contentType;  // the answer's Content-Type
  bool windows1252;         // the page's bytes are Windows-1252 (else UTF-8)
  std::string meta;         // a meta element in the page's head, or ""
  std::string titleHtml;    // the title as the page writes it (UTF-8 here, encoded as the page is)
  std::string authorHtml;
  std::string bodyText;     // one paragraph
  std::string title;        // as the reader sees them
  std::string author;
};

inline const std::vector<SiteStory>& MultilingualStories() {
  static const std::vector<SiteStory> stories = {
      {"/world/de-strasse.html", "text/html; charset=windows-1252", true, "", "Neue Straße in Köln",
       "Jürgen Weiß", "Die Straße am Rhein ist fertig; die Bürger grüßen sie.", "Neue Straße in Köln",
       "Jürgen Weiß"},
      {"/world/cafe.html", "text/html", true,
       "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">",
       "&#8220;Caf&eacute;&#8221; opens at O&#39;Neil&rsquo;s", "Ann O&#39;Neil",
       "Crème brûlée for €3, “the best” in town.", "“Café” opens at O'Neil’s", "Ann O'Neil"},
      {"/world/ru-zhara.html", "text/html", false, "", "Жара в Москве", "Иван Петров",
       "В Москве жара: тридцать пять градусов.", "Жара в Москве", "Иван Петров"},
      {"/world/ja-tenki.html", "text/html; charset=utf-8", false, "<meta charset=\"utf-8\">", "日本の天気",
       "山田 太郎", "今日は東京も大阪も晴れです。", "日本の天気", "山田 太郎"},
  };
  return stories;
}

// UTF-8 text of the Windows-1252 repertoire in that code page's bytes.
inline std::string ToWindows1252(std::string_view utf8) {
  static constexpr std::pair<char32_t, char> kHigh[] = {{0x20AC, '\x80'}, {0x2019, '\x92'}, {0x201C, '\x93'},
                                                        {0x201D, '\x94'}, {0x2013, '\x96'}, {0x2014, '\x97'}};
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp = c;
    size_t len = 1;
    if (c >= 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else if (c >= 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xC0) {
      len = 2;
      cp = c & 0x1F;
    }
    for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += len;
    if (cp < 0x100) {
      out += static_cast<char>(cp);
      continue;
    }
    char byte = '?';
    for (const auto& [from, to] : kHigh)
      if (from == cp) byte = to;
    out += byte;
  }
  return out;
}

// The index page and the stories on server, and the script "World[01]harvo.txt" that reads them
// (source "World") in the folder scripts; returns the script's path. holdLast, when given, runs on
// the server's thread before the last story is answered (a test holds the update there).
inline std::filesystem::path ServeMultilingualSite(LoopbackHttpServer& server, const std::filesystem::path& scripts,
                                                   std::function<void()> holdLast = {}) {
  std::string index = "<html><head><meta charset=\"utf-8\"></head><body>\n";
  for (const SiteStory& s : MultilingualStories()) {
    std::string page = "<html><head>" + s.meta + "<title>" + s.titleHtml + "</title></head><body>\n<!--STORY-->\n<h1>" +
                       s.titleHtml + "</h1>\n<address>" + s.authorHtml + "</address>\n<p>" + s.bodyText +
                       "</p>\n<!--/STORY-->\n</body></html>\n";
    if (s.windows1252) page = ToWindows1252(page);
    HttpRoute route{200, "", {{"Content-Type", s.contentType}}, page};
    if (holdLast && &s == &MultilingualStories().back()) {
      server.AddHandler(s.path, [holdLast, route](const HttpRequest&) {
        holdLast();
        return route;
      });
    } else {
      server.AddRoute(s.path, route);
    }
    index += "<a href=\"" + s.path + "\">" + s.title + "</a>\n";
  }
  server.AddRoute("/world/index.html",
                  HttpRoute{200, "", {{"Content-Type", "text/html; charset=utf-8"}}, index + "</body></html>\n"});
  std::filesystem::create_directories(scripts);
  const std::filesystem::path script = scripts / "World[01]harvo.txt";
  WriteAll(script, "BEGIN_DEF\r\n    HS_VERSION 1.008\r\n    Start_URL \"" + server.BaseUrl() +
                       "/world/index.html\"\r\n    Base_URL \"" + server.BaseUrl() +
                       "\"\r\n    source \"World\"\r\n    CALL Section\r\nEND\r\n"
                       "BEGIN_PROCESS Section\r\n    INCLUDE_LINKS \"/world/\"\r\n    EXCLUDE_LINKS \"index\"\r\n"
                       "    DOWNLOAD_PAGE\r\n    GET_LINKS LIST_1\r\n    REPEAT_FOR_ALL_LINKS LIST_1 Story\r\nEND\r\n"
                       "BEGIN_PROCESS Story\r\n    DOWNLOAD_CV_PAGE\r\n"
                       "    ARTICLE_FROM \"<p>\" TO \"<!--/STORY-->\"\r\n"
                       "    FIND_LINE \"<h1>\"\r\n    VAR LINE\r\n    VAR_REMOVE \"<h1>\"\r\n    VAR_REMOVE \"</h1>\"\r\n"
                       "    TITLE VAR\r\n"
                       "    FIND_LINE \"<address>\"\r\n    VAR LINE\r\n    VAR_REMOVE \"<address>\"\r\n"
                       "    VAR_REMOVE \"</address>\"\r\n    AUTHOR VAR\r\n"
                       "    WRITE_ARTICLE\r\nEND\r\n");
  return script;
}

}  // namespace cv::test
