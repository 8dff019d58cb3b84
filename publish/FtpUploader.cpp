// The pages of the published news and their upload.
#include "publish/FtpUploader.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "platform/HtmlEscape.h"
#include "platform/TextReplace.h"
#include "platform/Utf8Text.h"
#include "platform/paths.h"
#include "store/ArticleIndex.h"
#include "store/ArticleStore.h"

using cv::store::ArticleComesBefore;
using cv::store::CArticleRecord;
using cv::store::SourceFromFileName;
using cv::store::kSortSourceTitle;

namespace cv::publish {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCrLf = "\r\n";
constexpr std::string_view kLinkStart = "<!--start--><br><a href = \"";
constexpr std::string_view kLinkEnd = "</a><!--start-->";

// The lines of a text without their ends; a last line end starts no further line.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::string TodayPrefix(std::time_t now) {
  std::tm tm{};
  localtime_r(&now, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%.4d%.2d%.2d__", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return text;
}

// The text of a piece of HTML (a title line): its tags left out, its references decoded.
std::string TextOfHtml(std::string_view html) { return cv::DecodeCharacterReferences(cv::HtmlTextKeepingReferences(html)); }

// The start of every published page: it says that its text is UTF-8, and names it by its title,
// escaped once.
std::string PageHead(std::string_view title) {
  return "<html><head><meta charset=\"utf-8\"><title>" + cv::EscapeHtml(title) + "</title></head>";
}

}  // namespace

bool IsPictureName(std::string_view name) {
  if (name.size() < 34 || name[32] != '_') return false;
  for (size_t i = 0; i < 32; ++i)
    if (!std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  for (size_t i = 33; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  return true;
}

std::string BuildArticlePage(std::string_view articleText, const std::string& siteUrl, const std::string& pageName,
                             const std::string& localImagesPrefix, std::vector<std::string>* images) {
  std::string page;
  for (std::string_view line : Lines(articleText)) {
    if (line.find("<new>") != std::string_view::npos) {
      std::string title(line);
      const size_t marker = title.find("<new>");
      ReplaceAll(title, "<new>", PageHead(TextOfHtml(std::string_view(title).substr(marker + 5))) + "<h1>");
      page += title;
      page += "</h1>";
      page += kCrLf;
      page += "<base href = \"" + siteUrl + "/" + pageName + "\"><body>";
      page += kCrLf;
    } else if (line.find("<catset>") != std::string_view::npos || line.find("<base") != std::string_view::npos) {
      continue;
    } else {
      page += line;
      page += kCrLf;
    }
  }
  page += "</body></html>";
  if (!localImagesPrefix.empty()) {
    for (size_t hit = page.find(localImagesPrefix); hit != std::string::npos;
         hit = page.find(localImagesPrefix, hit + localImagesPrefix.size())) {
      const size_t start = hit + localImagesPrefix.size();
      const size_t quote = page.find('"', start);
      if (quote == std::string::npos) break;
      const std::string name = page.substr(start, quote - start);
      if (images && IsPictureName(name)) images->push_back(name);
    }
    ReplaceAll(page, localImagesPrefix, siteUrl + "/images/");
  }
  return page;
}

std::string DayPageName(std::string_view articleFileName) {
  return std::string(articleFileName.substr(0, 8)) + "__.html";
}

std::string PageNameOf(std::string_view articleFileName) {
  std::string name(articleFileName);
  if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".aml") == 0) name.resize(name.size() - 3);
  else name += ".";
  return name + "html";
}

std::string ArticleNameOf(std::string_view pageName) {
  std::string name(pageName);
  if (name.size() >= 5 && name.compare(name.size() - 5, 5, ".html") == 0) name.resize(name.size() - 4);
  else name += ".";
  return name + "aml";
}

std::string BuildDayPage(const std::string& pageName, const std::vector<const CArticleRecord*>& articles,
                         const std::string& siteUrl, const std::string& olderPage) {
  const std::string date = pageName.size() >= 8
                               ? pageName.substr(0, 4) + "-" + pageName.substr(4, 2) + "-" + pageName.substr(6, 2)
                               : pageName;
  std::string page = PageHead("News update - " + date);
  page += kCrLf;
  page += "<font face = \"Arial\">";
  page += kCrLf;
  page += "<h1>News update - " + cv::EscapeHtml(date) + "</h1><BR>";
  page += kCrLf;
  std::string previousSource;
  for (const CArticleRecord* r : articles) {
    if (r->source != previousSource) {
      page += "<br><h2>" + cv::EscapeHtml(r->source) + "</h2>";
      page += kCrLf;
      previousSource = r->source;
    }
    page += std::string(kLinkStart) + siteUrl + "/" + PageNameOf(r->fileName) + "\">" + cv::EscapeHtml(r->title) +
            std::string(kLinkEnd);
    page += kCrLf;
  }
  if (!olderPage.empty()) {
    page += "<P><a href =\"" + siteUrl + "/" + olderPage + "\">Show Previous</a>";
    page += kCrLf;
  }
  return page;
}

std::vector<DayPageLink> ReadDayPageLinks(std::string_view pageText) {
  std::vector<DayPageLink> links;
  for (std::string_view line : Lines(pageText)) {
    const size_t start = line.find(kLinkStart);
    if (start == std::string_view::npos) continue;
    const size_t linkStart = start + kLinkStart.size();
    const size_t linkEnd = line.find("\">", linkStart);
    if (linkEnd == std::string_view::npos) continue;
    const std::string_view link = line.substr(linkStart, linkEnd - linkStart);
    const size_t slash = link.rfind('/');
    const std::string_view page = slash == std::string_view::npos ? link : link.substr(slash + 1);
    if (page.size() <= 5 || page.substr(page.size() - 5) != ".html") continue;
    DayPageLink entry;
    entry.fileName = ArticleNameOf(page);
    const size_t titleStart = linkEnd + 2;
    const size_t titleEnd = line.find(kLinkEnd, titleStart);
    if (titleEnd != std::string_view::npos) entry.title = cv::UnescapeHtml(line.substr(titleStart, titleEnd - titleStart));
    if (cv::paths::IsSafeFileName(entry.fileName)) links.push_back(std::move(entry));
  }
  return links;
}

void ReadPageInfo(std::string_view pageText, std::string* title, std::vector<std::string>* images) {
  title->clear();
  for (std::string_view line : Lines(pageText)) {
    const size_t open = line.find("<h1>");
    const size_t close = line.find("</h1>");
    if (open != std::string_view::npos && close != std::string_view::npos && close >= open + 4) {
      // The heading is the article's HTML title line; the record wants its text.
      title->assign(TextOfHtml(line.substr(open + 4, close - open - 4)));
      break;
    }
  }
  constexpr std::string_view kImages = "/images/";
  for (size_t hit = pageText.find(kImages); hit != std::string_view::npos;
       hit = pageText.find(kImages, hit + kImages.size())) {
    const size_t start = hit + kImages.size();
    const size_t quote = pageText.find('"', start);
    if (quote == std::string_view::npos) break;
    const std::string name(pageText.substr(start, quote - start));
    if (name.find(".pdf") != std::string::npos) continue;
    if (IsPictureName(name)) images->push_back(name);
  }
}

CFtpUploader::CFtpUploader(FtpLimits limits) : transfer_(limits) {}

CFtpUploader::~CFtpUploader() = default;

void CFtpUploader::Configure(const std::string& homeUrl, const std::string& hostName, const std::string& remoteRoot,
                             const std::string& userName, const std::string& password, const std::string& newsFolder) {
  homeUrl_ = homeUrl;
  hostName_ = hostName;
  remoteRoot_ = remoteRoot;
  userName_ = userName;
  password_ = password;
  newsFolder_ = newsFolder;
}

fs::path CFtpUploader::ArticlesFolder() const { return store_ != nullptr ? store_->GetArticlesFolder() : fs::path(); }

int CFtpUploader::Connect() {
  if (transfer_.Connect(hostName_, remoteRoot_, userName_, password_, newsFolder_) == 0) {
    configured_ = true;
    return 0;
  }
  transfer_.Disconnect();
  return 1;
}

void CFtpUploader::GetConnectError(std::string* text) const {
  *text = transfer_.LastResponse();
  // Reply 530 is a refused login whatever words the server puts after it.
  if (transfer_.LastResponseCode() == 530 || text->find("Login incorrect") != std::string::npos) {
    *text = " The user Name / Password you entered is incorrect";
  }
  if (!newsFolder_.empty()) {
    const size_t at = text->find(newsFolder_);
    if (at != std::string::npos) text->erase(at, newsFolder_.size());
  }
}

bool CFtpUploader::Put(const fs::path& local, const std::string& remote, int type) {
  if (!transfer_.PutFile(local, remote, type)) return false;
  if (observer_) observer_(remote);
  return true;
}

bool CFtpUploader::BuildArticlePage(const CArticleRecord& record, std::vector<std::string>* images) {
  std::string text;
  const fs::path file = cv::paths::SafeJoin(ArticlesFolder() / "aml", record.fileName);
  if (!file.empty()) cv::paths::ReadFile(file, &text);  // a missing file gives the closing line alone
  text = cv::TextAsUtf8(text);  // an older version's article file holds the Windows-1252 code page
  const std::string pageName = PageNameOf(record.fileName);
  const std::string prefix = (ArticlesFolder() / "images").string() + "/";
  const std::string page = cv::publish::BuildArticlePage(text, SiteUrl(), pageName, prefix, images);
  std::error_code ec;
  fs::create_directories(UploadFolder(), ec);
  return cv::paths::WriteFileAtomic(UploadFolder() / pageName, page, nullptr, cv::paths::Durability::Unsynced);
}

void CFtpUploader::AddArticle(const CArticleRecord& record) {
  if (!cv::paths::IsSafeFileName(record.fileName)) return;
  const std::string pageName = PageNameOf(record.fileName);
  for (const FtpUploadItem& item : queue_)
    if (item.pageName == pageName) return;
  FtpUploadItem item;
  item.pageName = pageName;
  item.record = record;
  if (!BuildArticlePage(record, &item.images)) return;
  queue_.push_back(std::move(item));
}

void CFtpUploader::QueueLeftoverPages() {
  for (const fs::path& file : cv::paths::FindFiles(UploadFolder(), "*.html")) {
    const std::string name = file.filename().string();
    if (name.find("__.html") != std::string::npos || name == "index.html") continue;
    std::string text;
    if (!cv::paths::ReadFile(file, &text)) continue;
    FtpUploadItem item;
    item.pageName = name;
    std::string title;
    ReadPageInfo(text, &title, &item.images);
    item.record.title = title;
    item.record.fileName = ArticleNameOf(name);
    item.record.source = SourceFromFileName(item.record.fileName);
    queue_.push_back(std::move(item));
  }
}

void CFtpUploader::UploadQueued(const std::function<void(const std::string&)>& report, int* count) {
  *count = 0;
  failure_.clear();
  const std::string folder = transfer_.CurrentFolder();
  for (FtpUploadItem& item : queue_) {
    if (TimedOut()) break;
    if (!Put(UploadFolder() / item.pageName, folder + "/" + item.pageName, kFtpAscii)) continue;
    if (report) report("Uploaded " + item.record.title);
    bool all = true;
    for (const std::string& image : item.images) {
      if (!Put(ArticlesFolder() / "images" / image, folder + "/images/" + image, kFtpBinary)) {
        all = false;
        break;
      }
    }
    if (!all) continue;
    item.uploaded = true;
    ++*count;
  }
  PublishDayPages();
  // A page leaves UploadData only once its day page, which links it, is on the site too: until
  // then the next update sends it again and links it, however this one ended. The pages not sent
  // stay as well.
  for (const FtpUploadItem& item : queue_) {
    if (!item.uploaded) continue;
    const std::string day = DayPageName(item.record.fileName);
    const auto page = std::find_if(dayPages_.begin(), dayPages_.end(), [&](const FtpDayPage& p) { return p.pageName == day; });
    if (page == dayPages_.end() || !page->sent) continue;
    std::error_code ec;
    fs::remove(UploadFolder() / item.pageName, ec);
  }
  if (TimedOut()) failure_ = transfer_.LastResponse();
  queue_.clear();
  dayPages_.clear();
  transfer_.Disconnect();
}

void CFtpUploader::AddToDayPage(const CArticleRecord& record) {
  const std::string pageName = DayPageName(record.fileName);
  auto page = std::find_if(dayPages_.begin(), dayPages_.end(), [&](const FtpDayPage& p) { return p.pageName == pageName; });
  const auto listed = [](const FtpDayPage& p, std::string_view fileName) {
    return std::any_of(p.articles.begin(), p.articles.end(),
                       [&](const CArticleRecord& r) { return r.fileName == fileName; });
  };
  if (page == dayPages_.end()) {
    dayPages_.push_back(FtpDayPage{pageName, {}});
    page = dayPages_.end() - 1;
    std::string text;
    if (cv::paths::ReadFile(UploadFolder() / pageName, &text)) {
      for (const DayPageLink& link : ReadDayPageLinks(text)) {
        if (listed(*page, link.fileName)) continue;
        CArticleRecord known;
        bool found = false;
        if (store_) {
          auto lock = store_->Lock();
          if (const CArticleRecord* r = store_->FindArticleByFileName(link.fileName)) {
            known = *r;
            found = true;
          }
        }
        if (!found) {
          // The article left the store since: the page keeps its link all the same.
          known.fileName = link.fileName;
          known.title = link.title;
          known.source = SourceFromFileName(link.fileName);
        }
        page->articles.push_back(std::move(known));
      }
    }
  }
  if (!listed(*page, record.fileName)) page->articles.push_back(record);
}

void CFtpUploader::PublishDayPages() {
  for (const FtpUploadItem& item : queue_)
    if (item.uploaded) AddToDayPage(item.record);
  std::set<std::string> names;
  for (const FtpDayPage& page : dayPages_) names.insert(page.pageName);
  for (const fs::path& file : cv::paths::FindFiles(UploadFolder(), "*__.html")) names.insert(file.filename().string());
  const std::vector<std::string> sorted(names.begin(), names.end());  // std::string orders bytes unsigned

  const std::string today = TodayPrefix(clock_ ? clock_() : std::time(nullptr));
  const std::string folder = transfer_.CurrentFolder();
  // After a failed put nothing more is sent, but every day page is still written here: it holds
  // the links of the articles already sent, which the next update reads back.
  bool sending = !TimedOut();
  for (FtpDayPage& page : dayPages_) {
    std::vector<const CArticleRecord*> order;
    for (const CArticleRecord& r : page.articles) order.push_back(&r);
    std::stable_sort(order.begin(), order.end(), [](const CArticleRecord* a, const CArticleRecord* b) {
      return ArticleComesBefore(kSortSourceTitle, *a, *b);
    });
    const auto at = std::lower_bound(sorted.begin(), sorted.end(), page.pageName);
    const std::string older = at != sorted.begin() ? *(at - 1) : std::string();
    const std::string text = BuildDayPage(page.pageName, order, SiteUrl(), older);
    const fs::path local = UploadFolder() / page.pageName;
    if (!cv::paths::WriteFileAtomic(local, text, nullptr, cv::paths::Durability::Unsynced)) return;
    if (page.pageName.compare(0, today.size(), today) == 0) {
      const fs::path index = UploadFolder() / "index.html";
      if (!cv::paths::WriteFileAtomic(index, text, nullptr, cv::paths::Durability::Unsynced)) return;
      if (sending && !Put(index, folder + "/index.html", kFtpAscii)) sending = false;
    }
    if (sending && !Put(local, folder + "/" + page.pageName, kFtpAscii)) sending = false;
    page.sent = sending;
  }
}

}  // namespace cv::publish
