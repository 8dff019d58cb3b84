// CArticleViewDialog: one article, or the News Stand, in a WebKit view that runs no page script and loads nothing from the network.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

#include "handheld/reader/ArticlePage.h"
#include "handheld/reader/ArticlePaging.h"
#include "handheld/reader/PocketDialog.h"
#include "handheld/reader/ProgressWnd.h"
#include "handheld/reader/ReadHistory.h"
#include "handheld/reader/ReaderArticleStore.h"

namespace cv::reader {

class CMainFrame;

// The page is served from memory under "cvreader://view/<page number>/page.html"; the names it
// uses for pictures ("{logo}", "0", ...) resolve beside it and are answered from the handheld
// folder, decoded and re-encoded, so the web engine never fetches or parses anything else.
// Page markup cannot run scripts; the view's own scroll questions run in an isolated world.
class CArticleViewDialog final : public CPocketDialog, private IPageSink {
 public:
  explicit CArticleViewDialog(CMainFrame& frame);
  ~CArticleViewDialog() override;

  void SetArticle(int position, CReaderArticleStore& store, CReadHistory& history);
  void SetNewsStand(CReaderArticleStore& store);
  void ShowArticle(int position);
  bool BuildArticlePage(const std::filesystem::path& file, const std::string& title, const std::string& logoName,
                        CEOID sourceRecord, uint32_t date);
  void BuildNewsStandPage();
  // Page up or down (the view's WM_PAGE_SCROLL).
  void PageScroll(bool down);
  void QueryScroll(std::function<void(const ScrollInfo&)> done);
  void ScrollTo(int position);

  void OnCommand(int command) override;
  bool OnKey(guint keyval) override;
  // Tap and hold: reads the page's selection and offers "Copy" when there is one.
  void ShowCopyMenu();
  const std::string& Selection() const { return selection_; }
  int CopyMenusShown() const { return copyMenus_; }
  // A link the page reported as tapped (the percent-decoded target).
  bool OnLinkTapped(const std::string& target);
  // The engine's requests for the page and its pictures.
  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer);

  // What tests look at.
  WebKitWebView* Viewer() const { return viewer_; }
  int Position() const { return position_; }
  CEOID Record() const { return record_; }
  const std::string& PageBytes() const { return pageText_; }
  int PagesLoaded() const { return pagesLoaded_; }
  int PicturesServed() const { return picturesServed_; }
  int PicturesFailed() const { return picturesFailed_; }
  const TitleMarquee& Marquee() const { return marquee_; }
  bool NewsStand() const { return newsStand_; }
  StylusTracker& Stylus() { return stylus_; }

 protected:
  void OnInitDialog() override;
  void OnDestroy() override;
  void OnSize() override;

 private:
  // IPageSink
  void Clear() override;
  void AddText(std::string_view bytes) override;
  void AddTextW(std::u16string_view text) override;
  void EndOfSource() override;

  void ShowArticleNow(int position);
  void TickMarquee();
  void StopMarquee();
  std::string Serve(const std::string& name, std::string& mime, bool& ok);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean OnViewerButton(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean OnViewerMotion(GtkWidget*, GdkEventMotion* event, gpointer self);

  CMainFrame& frame_;
  CReaderArticleStore* store_ = nullptr;
  CReadHistory* history_ = nullptr;
  CProgressWnd progress_;
  WebKitWebView* viewer_ = nullptr;
  bool newsStand_ = false;
  int position_ = -1;
  CEOID record_ = 0;
  uint32_t articleId_ = 0;
  std::string pageText_;
  int generation_ = 0;
  int pagesLoaded_ = 0;
  int picturesServed_ = 0, picturesFailed_ = 0;
  bool restorePending_ = false;
  uint32_t restorePosition_ = 0, restoreMaximum_ = 0;
  TitleMarquee marquee_;
  guint marqueeTimer_ = 0;
  StylusTracker stylus_;
  ScrollInfo lastScroll_;
  guint holdTimer_ = 0;
  std::string selection_;
  int copyMenus_ = 0;
  // The engine answers scripts and link taps later; both are dropped once the view is gone.
  GCancellable* cancellable_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cv::reader
