// CFtpUploader: the news pages for the user's web site (article pages, day pages, index.html) built and put by FTP.
#pragma once

#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "publish/FtpTransfer.h"
#include "store/ArticleRecord.h"

namespace cv::store {
class CArticleStore;
}  // namespace cv::store

namespace cv::publish {

// ---- the page formats (every line ends in CR LF) ----

// True for a picture name as the engine makes them: 32 hexadecimal digits, "_" and a number.
// Names taken from pages become local paths, so nothing else is accepted.
bool IsPictureName(std::string_view name);

// The article page of one article file's text: the "<new>" line becomes a head that declares
// UTF-8 and names the page by the title's text, then the title with the page's base address after it, "<catset>" and "<base" lines go, "</body></html>" ends it.
// Every local picture path (localImagesPrefix + name) is noted in images (in order, repeats
// kept; only picture names) and pointed at siteUrl + "/images/".
std::string BuildArticlePage(std::string_view articleText, const std::string& siteUrl, const std::string& pageName,
                             const std::string& localImagesPrefix, std::vector<std::string>* images);

// "YYYYMMDD__.html" of an article file name.
std::string DayPageName(std::string_view articleFileName);
// "<name>.html" of "<name>.aml" and back; only the extension changes.
std::string PageNameOf(std::string_view articleFileName);
std::string ArticleNameOf(std::string_view pageName);

// One day page: the articles (already in source-then-title order) grouped under their source,
// and a "Show Previous" link when olderPage is not empty, after a head that declares UTF-8 and
// names the page. Titles and sources are escaped once.
std::string BuildDayPage(const std::string& pageName, const std::vector<const store::CArticleRecord*>& articles,
                         const std::string& siteUrl, const std::string& olderPage);

// The links of a day page written earlier: the article file name and the title of each.
struct DayPageLink {
  std::string fileName;
  std::string title;
};
std::vector<DayPageLink> ReadDayPageLinks(std::string_view pageText);

// The title (as text: tags left out, references decoded) and pictures of an article page left
// from an earlier run (".pdf" names skipped).
void ReadPageInfo(std::string_view pageText, std::string* title, std::vector<std::string>* images);

// ---- the uploader ----

// One article page waiting for upload.
struct FtpUploadItem {
  std::string pageName;
  std::vector<std::string> images;
  bool uploaded = false;
  store::CArticleRecord record;  // a copy: the store may drop the article while the upload runs
};

// One day page being rebuilt.
struct FtpDayPage {
  std::string pageName;
  std::vector<store::CArticleRecord> articles;
  bool sent = false;  // the page (and index.html when it is today's) is on the site
};

class CFtpUploader {
 public:
  explicit CFtpUploader(FtpLimits limits = FtpLimits());
  virtual ~CFtpUploader();

  void Configure(const std::string& homeUrl, const std::string& hostName, const std::string& remoteRoot,
                 const std::string& userName, const std::string& password, const std::string& newsFolder);
  // The articles, and the folder their pages and pictures come from.
  void SetArticleStore(store::CArticleStore* store) { store_ = store; }
  // The day that decides which day page is today's (tests fix it).
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  // Told the remote path of every file that was stored.
  void SetPutObserver(std::function<void(const std::string& remotePath)> observer) { observer_ = std::move(observer); }

  // 0 connected, 1 failed.
  int Connect();
  void QueueLeftoverPages();
  void AddArticle(const store::CArticleRecord& record);
  // Uploads the queue and the day pages, then frees everything and disconnects; *count is the
  // number of article pages uploaded with all their pictures. report gets "Uploaded <title>".
  // An article page stays in UploadData until it, its pictures and its day page were all sent.
  // The first put that times out ends the upload (TimedOut, FailureReason say so): a server that
  // stopped answering would otherwise cost every remaining file its whole limit.
  void UploadQueued(const std::function<void(const std::string&)>& report, int* count);
  void GetConnectError(std::string* text) const;
  bool TimedOut() const { return transfer_.TimedOut() != FALSE; }
  // Why the last upload stopped early; empty when it did not.
  const std::string& FailureReason() const { return failure_; }
  void Disconnect() { transfer_.Disconnect(); }

  // Supporting steps, public for the tests.
  bool BuildArticlePage(const store::CArticleRecord& record, std::vector<std::string>* images);
  void AddToDayPage(const store::CArticleRecord& record);
  void PublishDayPages();
  const std::vector<FtpUploadItem>& Queue() const { return queue_; }
  const std::vector<FtpDayPage>& DayPages() const { return dayPages_; }
  std::string SiteUrl() const { return homeUrl_ + "/" + newsFolder_; }

 private:
  std::filesystem::path ArticlesFolder() const;
  std::filesystem::path UploadFolder() const { return ArticlesFolder() / "UploadData"; }
  bool Put(const std::filesystem::path& local, const std::string& remote, int type);

  std::string newsFolder_, hostName_, password_, userName_, homeUrl_, remoteRoot_;
  bool configured_ = false;
  store::CArticleStore* store_ = nullptr;
  std::vector<FtpUploadItem> queue_;
  std::vector<FtpDayPage> dayPages_;
  FtpTransfer transfer_;
  std::function<std::time_t()> clock_;
  std::function<void(const std::string&)> observer_;
  std::string failure_;
};

}  // namespace cv::publish
