// CHtmlCtrl (the saver's own): a WebKit view that shows the pages the saver writes and nothing else.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

namespace cv::saver {

// Shows pages the saver writes: no script of the page runs (script mark-up is off and the page's
// policy admits none), nothing is fetched from the network (the policy admits local pictures
// only), no context menu, nothing can be dropped on it. The one way to another page is the
// reader's own click on a web link (http or https), which opens that page here, scripts still
// off; nothing else navigates. The program's own scripts (scrolling) run in an isolated world.
// Only the main thread uses it.
class CHtmlCtrl {
 public:
  CHtmlCtrl();
  ~CHtmlCtrl();
  CHtmlCtrl(const CHtmlCtrl&) = delete;
  CHtmlCtrl& operator=(const CHtmlCtrl&) = delete;

  GtkWidget* Widget() const { return GTK_WIDGET(view_); }
  // A link the reader clicked, now opening in this view.
  void SetOnLinkOpened(std::function<void()> handler) { onLink_ = std::move(handler); }

  // Replaces the page shown by html.
  void WriteHtml(const std::string& html);
  // Scrolls down by pixels; done(true) when the page did not move since the last step.
  void ScrollStep(int pixels, std::function<void(bool ended)> done);
  // Runs a function body in the isolated world and waits for its text result (for inspection).
  std::optional<std::string> Evaluate(const std::string& body, int timeoutMs = 5000);
  // True once the last written page has finished loading.
  bool Loaded() const { return loaded_; }

 private:
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);

  WebKitWebView* view_ = nullptr;  // a floating widget, owned by its container once packed
  GCancellable* cancel_ = nullptr;
  std::string html_;
  bool ownLoad_ = false;
  bool followedLoad_ = false;  // the page shown is a link the reader followed (its redirects go too)
  bool loaded_ = false;
  long lastTop_ = -1;
  bool stepping_ = false;    // a scroll step waits for its answer
  unsigned generation_ = 0;  // scroll answers of an earlier page are dropped
  std::function<void()> onLink_;
};

}  // namespace cv::saver
