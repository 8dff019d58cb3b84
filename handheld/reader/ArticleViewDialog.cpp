// The article view: building and serving the pages, pictures by name, paging, keys, stylus, marquee, copy and delete.
#include "handheld/reader/ArticleViewDialog.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "handheld/reader/HardwareKeyMap.h"
#include "handheld/reader/MainFrame.h"
#include "handheld/reader/ReaderApp.h"
#include "handheld/reader/ReaderPreferences.h"
#include "platform/rapi/TextCodec.h"

namespace cv::reader {

namespace {

// Shows an article or the News Stand in a WebKit view whose pages and pictures are served from the
// store through a private URI scheme. The sink methods collect the text in pageText_; EndOfSource
// then raises generation_ and loads a URI with that number, and OnSchemeRequest answers only for
// the current number. The scroll position is known to the engine alone, so paging, leaving and
// restoring an article go on in QueryScroll's callback. SetArticle or SetNewsStand must come
// before OnInitDialog, which builds the first page from store_.
constexpr const char* kScheme = "cvreader";
constexpr const char* kPrefix = "cvreader://view/";
// The reader's own scripts run in this named script world, apart from the globals of the page.
constexpr const char* kWorld = "cvreader";
constexpr guint kMarqueeMs = 2000;
constexpr guint kHoldMs = 600;
constexpr int kLineStep = 40;
// Pictures larger than this are no handheld pictures; they are refused unread.
constexpr uintmax_t kMaxPictureFile = 32u << 20;
// Article pages may show their own pictures and inline styles, and nothing else.
constexpr const char* kPagePolicy =
    "default-src 'none'; img-src cvreader:; style-src 'unsafe-inline'; script-src 'none'; object-src 'none'; "
    "frame-src 'none'; base-uri 'none'; form-action 'none'";

// One context, made on first use, serves every view. The scheme handler is therefore registered
// without a dialog, and finds the right one through the data attached to the requesting view.
WebKitWebContext* ReaderContext() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* c = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    webkit_web_context_register_uri_scheme(c, kScheme, &CArticleViewDialog::OnSchemeRequest, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(c), kScheme);
    // Belt and braces beside the page policy: any http or https load that slipped through goes
    // to a proxy that is not there, so nothing ever leaves the machine.
    WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:9", nullptr);
    webkit_website_data_manager_set_network_proxy_settings(webkit_web_context_get_website_data_manager(c),
                                                           WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
    webkit_network_proxy_settings_free(proxy);
    return c;
  }();
  return context;
}

bool ReadSmallFile(const std::filesystem::path& file, std::string& out) {
  std::error_code ec;
  // On an error file_size returns the largest uintmax_t, which is above the limit, so a file whose
  // size cannot be read is refused as well.
  if (file.empty() || !std::filesystem::is_regular_file(file, ec) || std::filesystem::file_size(file, ec) > kMaxPictureFile)
    return false;
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  out = s.str();
  return true;
}

std::string Unescape(const std::string& text) {
  gchar* raw = g_uri_unescape_string(text.c_str(), nullptr);
  // GLib returns null for a broken escape or an escaped NUL. The empty string given back then
  // fails both ParsePictureName and ParseLinkTarget.
  if (!raw) return {};
  std::string out(raw);
  g_free(raw);
  return out;
}

}  // namespace

CArticleViewDialog::CArticleViewDialog(CMainFrame& frame)
    : CPocketDialog(134), frame_(frame), cancellable_(g_cancellable_new()) {}

CArticleViewDialog::~CArticleViewDialog() {
  // Script callbacks may still be pending with a pointer to this dialog. Cancelling makes them end
  // with G_IO_ERROR_CANCELLED, which they check before they touch it.
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  StopMarquee();
  if (holdTimer_) g_source_remove(holdTimer_);
  if (viewer_) {
    g_signal_handlers_disconnect_by_data(viewer_, this);
    // Someone else may still hold a reference to the view; without the data, OnSchemeRequest
    // answers its requests with an error instead of reaching a dead dialog.
    g_object_set_data(G_OBJECT(viewer_), "cv-reader-view", nullptr);
    g_object_unref(viewer_);
  }
}

// Only pointers to the store and the history are kept, so both must outlive their use here. The
// page itself is built in OnInitDialog.
void CArticleViewDialog::SetArticle(int position, CReaderArticleStore& store, CReadHistory& history) {
  position_ = position;
  store_ = &store;
  history_ = &history;
  newsStand_ = false;
}

void CArticleViewDialog::SetNewsStand(CReaderArticleStore& store) {
  store_ = &store;
  newsStand_ = true;
}

void CArticleViewDialog::OnInitDialog() {
  SetHideTaskBar(ThePreferences().HideTaskBar != 0);
  CPocketDialog::OnInitDialog();
  // The frame's condition is read through the lambda rather than fixed now, so it follows later
  // full screen changes.
  skin_.SetPaintFrame([this] { return !fullScreen_; });
  CToolStrip& strip = skin_.Strip();
  strip.AddButton(14, kCloseViewCommand, true, false, false, false);
  strip.AddButton(2, kDeleteCommand, true, false, false, false);
  strip.AddButton(10, kPrevArticleCommand, true, false, false, false);
  strip.AddButton(11, kNextArticleCommand, true, false, false, false);
  strip.AddButton(13, kExcludeToggleCommand, false, false, true, false);
  strip.AddButton(12, kFullScreenCommand, true, false, false, true);

  viewer_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ReaderContext(), nullptr));
  // A new widget has a floating reference; sinking it gives the dialog its own, which the
  // destructor releases.
  g_object_ref_sink(viewer_);
  g_object_set_data(G_OBJECT(viewer_), "cv-reader-view", this);
  WebKitSettings* settings = webkit_web_view_get_settings(viewer_);
  // This drops scripts found in the page's markup but leaves the engine able to run the reader's
  // own, on which scrolling and copying depend.
  webkit_settings_set_enable_javascript_markup(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_webaudio(settings, FALSE);
  webkit_settings_set_enable_webgl(settings, FALSE);
  webkit_settings_set_enable_media(settings, FALSE);
  webkit_settings_set_enable_page_cache(settings, FALSE);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_default_charset(settings, "utf-8");
  webkit_settings_set_default_font_size(settings, 12);
  g_signal_connect(viewer_, "decide-policy", G_CALLBACK(&CArticleViewDialog::OnDecidePolicy), this);
  g_signal_connect(viewer_, "load-changed", G_CALLBACK(&CArticleViewDialog::OnLoadChanged), this);
  gtk_widget_add_events(GTK_WIDGET(viewer_), GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK);
  // Connected handlers run before the widget's own, so returning TRUE from them keeps an event
  // from the engine.
  g_signal_connect(viewer_, "button-press-event", G_CALLBACK(&CArticleViewDialog::OnViewerButton), this);
  g_signal_connect(viewer_, "button-release-event", G_CALLBACK(&CArticleViewDialog::OnViewerButton), this);
  g_signal_connect(viewer_, "motion-notify-event", G_CALLBACK(&CArticleViewDialog::OnViewerMotion), this);
  AddOverlay(GTK_WIDGET(viewer_));
  // The exit button stays above the page.
  gtk_overlay_reorder_overlay(GTK_OVERLAY(page_), exitButton_->Widget(), -1);
  progress_.Create(GTK_OVERLAY(page_));
  stylus_.Configure(ThePreferences().TapScroll != 0, ThePreferences().PageDragging != 0);

  if (newsStand_) {
    strip.EnableButton(kPrevArticleCommand, false);
    strip.EnableButton(kNextArticleCommand, false);
    // The toggle matters on this page, since its state is passed to FilterBySource when a source
    // is tapped.
    strip.EnableButton(kExcludeToggleCommand, true);
    TheApp().Screen().SetTitle("News Stand");
    BuildNewsStandPage();
  } else {
    ShowArticle(position_);
  }
  // OnDestroy makes the matching call that gives the keys back.
  TheKeyMap().RegisterHotKeys(this, true, false);
}

void CArticleViewDialog::OnDestroy() {
  TheKeyMap().RegisterHotKeys(this, false, false);
  StopMarquee();
  if (viewer_) webkit_web_view_stop_loading(viewer_);
}

void CArticleViewDialog::OnSize() {
  // A size change can come before OnInitDialog has made the viewer.
  if (!viewer_) return;
  const Rect area = fullScreen_ ? skin_.ClientRect() : skin_.ContentRect();
  Place(GTK_WIDGET(viewer_), area, skin_.ClientRect());
  progress_.Place(area);
  gtk_widget_queue_draw(skin_.Surface());
}

// ---- pages

void CArticleViewDialog::Clear() { pageText_.clear(); }
void CArticleViewDialog::AddText(std::string_view bytes) { pageText_.append(bytes); }
// pageText_ holds UTF-8 alone, so Serve can hand it out unchanged whichever way the text came in.
void CArticleViewDialog::AddTextW(std::u16string_view text) { pageText_ += rapi::Utf16ToUtf8(text); }

// The new number makes each page a new URI, so it is really loaded, and requests of the page
// before it no longer match. The pending restore belonged to that earlier page and is dropped; a
// caller that wants one must set it after this call.
void CArticleViewDialog::EndOfSource() {
  ++generation_;
  restorePending_ = false;
  if (!viewer_) return;
  const std::string uri = std::string(kPrefix) + std::to_string(generation_) + "/page.html";
  webkit_web_view_load_uri(viewer_, uri.c_str());
}

bool CArticleViewDialog::BuildArticlePage(const std::filesystem::path& file, const std::string& title,
                                          const std::string& logoName, CEOID sourceRecord, uint32_t date) {
  // The member hides the free function of the same name, hence the full qualification. The dialog
  // passes itself as the sink, so the text comes back through Clear, AddText and EndOfSource.
  return cv::reader::BuildArticlePage(*this, file, title, logoName, sourceRecord, date);
}

void CArticleViewDialog::BuildNewsStandPage() {
  const uint32_t sources = store_->GetSourceCount();
  if (sources == 0) return;
  std::vector<NewsStandRow> rows;
  for (uint32_t i = 0; i < sources; ++i) {
    std::u16string name, logo;
    // An unreadable source is left out. The links of the others stay right because a row carries
    // its source record, not its index.
    if (!store_->ReadSourceAt(i, name, logo)) continue;
    rows.push_back({store_->GetSourceRecordAt(i), rapi::Utf16ToUtf8(logo)});
  }
  Clear();
  AddText(NewsStandPage(rows));
  EndOfSource();
}

// The position of the article being left can be asked only while its page is still loaded, so the
// new one is shown from the callback, after the history entry is stored. With record_ at 0 there
// is nothing to save.
void CArticleViewDialog::ShowArticle(int position) {
  if (record_ != 0 && viewer_) {
    const CEOID leaving = record_;
    QueryScroll([this, leaving, position](const ScrollInfo& info) {
      history_->Put(leaving, uint32_t(std::max(info.position, 0)), uint32_t(std::max(info.maximum, 0)));
      ShowArticleNow(position);
    });
    return;
  }
  ShowArticleNow(position);
}

void CArticleViewDialog::ShowArticleNow(int position) {
  const uint32_t count = store_->GetListCount();
  // A position outside the list leaves the page as it is; only the state of the next button is
  // worked out again.
  if (position >= 0 && uint32_t(position) < count) {
    position_ = position;
    CReaderArticleStore::Article article;
    if (store_->ReadArticleAt(uint32_t(position), article)) {
      record_ = article.record;
      articleId_ = article.articleId;
      std::u16string source, logo;
      store_->ReadSourceByRecord(article.source, source, logo);
      std::string age;
      // A date that is not in the past gives an empty age, and the title then reads "Name(  )";
      // otherwise it is like "Name( 3 Hrs ago )".
      FormatAge(article.date, uint32_t(std::time(nullptr)), age);
      const std::string title = ViewTitle(rapi::Utf16ToUtf8(source), age);
      marquee_.SetTitle(rapi::Utf8ToUtf16(title));
      TheApp().Screen().SetTitle(title);
      // A timer that is still running from the previous article is kept, so there is one at most;
      // SetTitle has already put the offset back to the start.
      if (!marqueeTimer_)
        marqueeTimer_ = g_timeout_add(kMarqueeMs,
                                      [](gpointer self) -> gboolean {
                                        static_cast<CArticleViewDialog*>(self)->TickMarquee();
                                        return G_SOURCE_CONTINUE;
                                      },
                                      this);
      BuildArticlePage(article.file, rapi::Utf16ToUtf8(article.title), rapi::Utf16ToUtf8(article.logoName),
                       article.source, article.date);
      // This has to follow BuildArticlePage, whose EndOfSource clears restorePending_. The load
      // finishes later, from the main loop, so OnLoadChanged finds the values set here.
      uint32_t saved = 0, savedMaximum = 0;
      if (history_->Get(record_, saved, savedMaximum)) {
        if (saved != 0) {
          restorePending_ = true;
          restorePosition_ = saved;
          restoreMaximum_ = savedMaximum;
        }
      } else {
        // Without a history entry the article is marked read. With one the mark is left alone, and
        // a saved position of 0 needs no restoring because a new page starts at the top.
        store_->MarkReadAt(uint32_t(position), true);
      }
    }
  }
  // At position 4 of 5 the sum is 5, so the button goes off. The previous button is not touched
  // here; at the first row its command finds no neighbour and does nothing.
  skin_.Strip().EnableButton(kNextArticleCommand, uint64_t(position_) + 1 < count);
}

void CArticleViewDialog::TickMarquee() {
  std::u16string shown;
  const bool more = marquee_.Tick(shown);
  TheApp().Screen().SetTitle(rapi::Utf16ToUtf8(shown));
  // A title of 10 characters or fewer is shown whole once and the timer ends. GLib lets a source
  // be removed from its own callback, and the G_SOURCE_CONTINUE returned afterwards does not
  // revive it.
  if (!more) StopMarquee();
}

void CArticleViewDialog::StopMarquee() {
  if (marqueeTimer_) g_source_remove(marqueeTimer_);
  // Clearing the id lets OnDestroy and the destructor both call this, and lets ShowArticleNow
  // start a new timer.
  marqueeTimer_ = 0;
}

// ---- scrolling

void CArticleViewDialog::QueryScroll(std::function<void(const ScrollInfo&)> done) {
  if (!viewer_) return;
  // The script answers after this method has returned, so the function is moved to the heap. The
  // callback takes it into a unique_ptr, which frees it on every path, the cancelled one too.
  auto* callback = new std::function<void(const ScrollInfo&)>(std::move(done));
  const char* script =
      "JSON.stringify([Math.round(window.scrollY), window.innerHeight, "
      "document.documentElement ? document.documentElement.scrollHeight : 0])";
  webkit_web_view_evaluate_javascript(
      viewer_, script, -1, kWorld, nullptr, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(const ScrollInfo&)>> done(
            static_cast<std::function<void(const ScrollInfo&)>*>(data));
        ScrollInfo info;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        // After a cancel the dialog may be gone, so done is not called. After another failure it
        // is called with zeros, so that ShowArticle still goes on to the new article.
        if (cancelled) return;
        if (value) {
          gchar* text = jsc_value_to_string(value);
          // The script rounds scrollY because whole numbers are read here: "[300,200,1200]" means
          // position 300, page 200 and maximum 1200.
          std::sscanf(text ? text : "", "[%d,%d,%d]", &info.position, &info.page, &info.maximum);
          g_free(text);
          g_object_unref(value);
        }
        (*done)(info);
      },
      callback);
}

void CArticleViewDialog::ScrollTo(int position) {
  if (!viewer_) return;
  // The script runs later, so the new position is noted at once. The next drag step counts from
  // it: 100 moved by 8 gives 108, then by 5 gives 113, with no query in between.
  lastScroll_.position = position;
  const std::string script = "window.scrollTo(0, " + std::to_string(position) + ")";
  webkit_web_view_evaluate_javascript(viewer_, script.c_str(), -1, kWorld, nullptr, nullptr, nullptr, nullptr);
}

void CArticleViewDialog::PageScroll(bool down) {
  if (newsStand_) return;
  // The position is asked afresh for each step, since the page can also have been moved by keys
  // through scrollBy, which does not update lastScroll_.
  QueryScroll([this, down](const ScrollInfo& info) {
    lastScroll_ = info;
    const PageMove move = cv::reader::PageScroll(down, info);
    if (move.step == PageStep::kScroll) {
      ScrollTo(move.position);
    } else if (auto next = NeighbourPosition(uint32_t(std::max(position_, 0)), store_->GetListCount(),
                                             move.step == PageStep::kNextArticle)) {
      ShowArticle(int(*next));
    }
  });
}

// ---- commands, keys, links

void CArticleViewDialog::OnCommand(int command) {
  switch (command) {
    case kCloseViewCommand:
      EndDialog(kIdNo);
      break;
    case kDeleteCommand: {
      const CEOID record = record_;
      frame_.DeleteOneArticle(record);
      // Delete and a tapped source end the dialog with kIdOk; the close button ends it with kIdNo.
      EndDialog(kIdOk);
      break;
    }
    case kPrevArticleCommand:
    case kNextArticleCommand:
      if (auto p = NeighbourPosition(uint32_t(std::max(position_, 0)), store_->GetListCount(),
                                     command == kNextArticleCommand))
        ShowArticle(int(*p));
      break;
    case kFullScreenCommand:
      SetFullScreen(!fullScreen_);
      // OnSize chooses the viewer's area from fullScreen_, so the mode has to be switched first.
      OnSize();
      PlaceExitButton();
      break;
    case kExitFullScreenCommand:
      SetFullScreen(false);
      OnSize();
      PlaceExitButton();
      break;
    case kCopyCommand:
      // selection_ was filled by ShowCopyMenu when the menu was opened, so a later change of the
      // selection in the page does not alter what is copied.
      gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), selection_.c_str(), -1);
      break;
    default:
      break;
  }
}

bool CArticleViewDialog::OnKey(guint keyval) {
  const uint32_t code = VirtualKeyOfKeyval(keyval);
  // Application buttons reach the view only while it holds them.
  // The view takes the Record button from the shell for as long as it is open.
  if (code >= vk::kFirstAppButton && code <= vk::kLastAppButton && code != vk::kRecord && !TheKeyMap().IsHotKey(code))
    return true;
  switch (TheKeyMap().GetAction(code)) {
    case kNextArticle: OnCommand(kNextArticleCommand); break;
    case kPrevArticle: OnCommand(kPrevArticleCommand); break;
    case kPageUp:
    case kPageDown: {
      // Unlike a stylus tap, these keys move the page by 40 pixels and do not go on to a
      // neighbouring article; the engine stops the movement at either end.
      const int step = TheKeyMap().GetAction(code) == kPageUp ? -kLineStep : kLineStep;
      const std::string script = "window.scrollBy(0, " + std::to_string(step) + ")";
      webkit_web_view_evaluate_javascript(viewer_, script.c_str(), -1, kWorld, nullptr, nullptr, nullptr, nullptr);
      break;
    }
    case kFullScreen: OnCommand(kFullScreenCommand); break;
    default: break;
  }
  return true;
}

bool CArticleViewDialog::OnLinkTapped(const std::string& target) {
  auto link = ParseLinkTarget(target);
  // Only type 1 is taken, and its id is a source record: "<1:42:0>" filters the list to source 42.
  // The third number is not looked at.
  if (!link || link->type != 1) return false;
  store_->FilterBySource(link->id, &progress_, skin_.Strip().IsChecked(kExcludeToggleCommand));
  frame_.RefreshList();
  EndDialog(kIdOk);
  return true;
}

// ---- the engine's requests

std::string CArticleViewDialog::Serve(const std::string& name, std::string& mime, bool& ok) {
  // Each early return below leaves ok false, which OnSchemeRequest turns into a "not available"
  // error.
  ok = false;
  if (name == "page.html") {
    ok = true;
    mime = "text/html";
    return pageText_;
  }
  // Braces arrive escaped: "%7Babc%7D" becomes "{abc}" and names a logo, while "3" is picture 3 of
  // the article in articleId_. ShowArticleNow sets that id before the page is loaded.
  auto picture = ParsePictureName(Unescape(name));
  if (!picture) return {};
  const std::filesystem::path file =
      picture->isLogo ? store_->LogoFile(picture->logo) : store_->ArticlePictureFile(articleId_, picture->index);
  std::string bytes;
  if (!ReadSmallFile(file, bytes)) return {};  // the engine shows its own placeholder
  // Whatever the stored format, the engine receives a PNG, so the type below is fixed.
  std::string png = DecodeToPng(bytes);
  if (png.empty()) {
    ++picturesFailed_;
    return {};
  }
  ++picturesServed_;
  ok = true;
  mime = "image/png";
  return png;
}

void CArticleViewDialog::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* self = view ? static_cast<CArticleViewDialog*>(g_object_get_data(G_OBJECT(view), "cv-reader-view")) : nullptr;
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  std::string body, mime;
  bool ok = false;
  const std::string current = std::string(kPrefix) + (self ? std::to_string(self->generation_) : "") + "/";
  if (self && uri.compare(0, current.size(), current) == 0) body = self->Serve(uri.substr(current.size()), mime, ok);
  if (!ok) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not available");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // g_bytes_new copies the body, as the engine may read the stream after this method has returned.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, gint64(body.size()));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  if (mime == "text/html") {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", kPagePolicy);
    // The response takes over the headers, so they are not released here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

gboolean CArticleViewDialog::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<CArticleViewDialog*>(data);
  // FALSE leaves responses to the engine's default handling; requests for a new window are refused
  // just below.
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string page = std::string(kPrefix) + std::to_string(self->generation_) + "/page.html";
  if (uri == page) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  // Everything else is a tapped link: ours are handled, the rest go nowhere.
  webkit_policy_decision_ignore(decision);
  const std::string base = std::string(kPrefix) + std::to_string(self->generation_) + "/";
  if (uri.compare(0, base.size(), base) == 0) {
    const std::string target = Unescape(uri.substr(base.size()));
    // OnLinkTapped can end the dialog, so it waits for the idle loop instead of running inside the
    // engine's signal. By then the dialog may be gone, which the weak pointer shows without
    // touching the view; the notify function frees the record.
    struct Tapped {
      CArticleViewDialog* view;
      std::weak_ptr<bool> alive;
      std::string target;
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer d) -> gboolean {
          auto* tapped = static_cast<Tapped*>(d);
          if (!tapped->alive.expired() && tapped->view->Running()) tapped->view->OnLinkTapped(tapped->target);
          return G_SOURCE_REMOVE;
        },
        new Tapped{self, self->alive_, target}, [](gpointer d) { delete static_cast<Tapped*>(d); });
  }
  return TRUE;
}

void CArticleViewDialog::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<CArticleViewDialog*>(data);
  if (event != WEBKIT_LOAD_FINISHED) return;
  ++self->pagesLoaded_;
  if (!self->restorePending_) return;
  // Cleared before the query, so a later finish does not scroll again. The restore waits for the
  // load because the content height it scales to is known only then.
  self->restorePending_ = false;
  const uint32_t saved = self->restorePosition_, savedMaximum = self->restoreMaximum_;
  self->QueryScroll([self, saved, savedMaximum](const ScrollInfo& info) {
    const uint32_t position = RestoredPosition(saved, savedMaximum, uint32_t(std::max(info.maximum, 0)));
    if (position > 0) self->ScrollTo(int(position));
  });
}

gboolean CArticleViewDialog::OnViewerButton(GtkWidget* widget, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<CArticleViewDialog*>(data);
  if (event->button != 1) return FALSE;
  // The News Stand never tracks the stylus, so its taps reach the engine and its links work.
  const bool tracking = !self->newsStand_ && self->stylus_.Active();
  if (event->type == GDK_BUTTON_PRESS) {
    if (tracking) {
      self->stylus_.Press(int(event->x), int(event->y));
      // The answer refreshes lastScroll_, from which OnViewerMotion works out the drag.
      self->QueryScroll([self](const ScrollInfo& info) { self->lastScroll_ = info; });
      return TRUE;
    }
    // Tap and hold offers "Copy" for the selected text.
    if (self->holdTimer_) g_source_remove(self->holdTimer_);
    self->holdTimer_ = g_timeout_add(kHoldMs,
                                     [](gpointer d) -> gboolean {
                                       auto* view = static_cast<CArticleViewDialog*>(d);
                                       // The source ends with this call. A stale id would
                                       // otherwise be removed again on release or in the
                                       // destructor.
                                       view->holdTimer_ = 0;
                                       view->ShowCopyMenu();
                                       return G_SOURCE_REMOVE;
                                     },
                                     self);
    // The press goes on to the engine, which can then select text or follow a link while the timer
    // runs. Lifting within 600 ms stops the timer and no menu comes.
    return FALSE;
  }
  if (event->type == GDK_BUTTON_RELEASE) {
    if (self->holdTimer_) {
      g_source_remove(self->holdTimer_);
      self->holdTimer_ = 0;
    }
    if (!tracking || !self->stylus_.Dragging()) return FALSE;
    const int height = gtk_widget_get_allocated_height(widget);
    // The viewer's height decides the halves: at a height of 400 a tap at y 250 pages down, one at
    // y 200 pages up.
    switch (self->stylus_.Release(int(event->x), int(event->y), height)) {
      case StylusTracker::Tap::kPageDown: self->PageScroll(true); break;
      case StylusTracker::Tap::kPageUp: self->PageScroll(false); break;
      default: break;
    }
    return TRUE;
  }
  return FALSE;
}

gboolean CArticleViewDialog::OnViewerMotion(GtkWidget*, GdkEventMotion* event, gpointer data) {
  auto* self = static_cast<CArticleViewDialog*>(data);
  if (self->newsStand_ || !self->stylus_.Dragging()) return FALSE;
  // Move gives nothing at or beyond the ends, and the page then stays where it is; the motion is
  // still kept from the engine.
  if (auto position = self->stylus_.Move(int(event->x), int(event->y), self->lastScroll_)) self->ScrollTo(*position);
  return TRUE;
}

void CArticleViewDialog::ShowCopyMenu() {
  if (!viewer_) return;
  webkit_web_view_evaluate_javascript(
      viewer_, "window.getSelection().toString()", -1, kWorld, nullptr, cancellable_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        if (error) g_error_free(error);
        if (cancelled || !value) {
          if (value) g_object_unref(value);
          return;
        }
        // data is looked at only now, after the cancelled case has returned, since the dialog may
        // no longer exist then.
        auto* self = static_cast<CArticleViewDialog*>(data);
        gchar* text = jsc_value_to_string(value);
        g_object_unref(value);
        // g_strstrip trims in place and returns the same pointer, so the text is copied before it
        // is freed.
        std::string selection = g_strstrip(text);
        g_free(text);
        self->selection_ = selection;
        // With nothing but blanks selected no menu appears, and selection_ is now empty.
        if (selection.empty()) return;
        GtkWidget* menu = gtk_menu_new();
        GtkWidget* item = gtk_menu_item_new_with_label("Copy");
        // The plus turns the lambda into a plain function pointer, which G_CALLBACK can cast.
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer d) {
                           static_cast<CArticleViewDialog*>(d)->OnCommand(kCopyCommand);
                         }),
                         self);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_menu_attach_to_widget(GTK_MENU(menu), GTK_WIDGET(self->viewer_), nullptr);
        gtk_widget_show_all(menu);
        gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
        ++self->copyMenus_;
      },
      this);
}

}  // namespace cv::reader
