// WebKitPageHost: the page host on WebKitGTK, with the res:// scheme, the isolated bridge and a find bar.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/pagehost/GObjectPtr.h"
#include "platform/pagehost/IPageHost.h"
#include "platform/pagehost/PageResource.h"

namespace cv::pagehost {

// The page's own scripts run in the page's main world. The program's half of the bridge runs in
// the isolated world "cvbridge", injected into the top frame only: element listeners post to the
// script message handler "cv", which exists in that world alone, so nothing a document can run
// (least of all an article in the sandboxed content frame) reaches it. Calls into the page wait
// for their answer by iterating the main context; browser reports that arrive meanwhile (even
// navigation decisions) are held and delivered once the outermost call has returned.
class WebKitPageHost : public IPageHost {
 public:
  struct ScriptResult {
    bool ok = false;          // ran and returned (no exception, not timed out)
    bool isString = false;
    bool isTrue = false;      // a boolean true
    std::string text;         // the string result, or the error message
  };

  explicit WebKitPageHost(ResourceResolver resolver);
  ~WebKitPageHost() override;
  WebKitPageHost(const WebKitPageHost&) = delete;
  WebKitPageHost& operator=(const WebKitPageHost&) = delete;

  // The widget to pack into a window: the web view, and above it the find bar once it was asked for.
  GtkWidget* Widget() const { return box_.get(); }
  WebKitWebView* View() const { return view_.get(); }

  // Runs body as a function with the given string variables, in the bridge world or the page's
  // main world, and waits for its result. Texts never enter the script's source.
  ScriptResult RunFunction(const std::string& body, const std::map<std::string, std::string>& vars,
                           bool bridgeWorld);
  // How long a call waits for the page before it counts as failed (10 seconds unless set).
  void SetCallTimeout(unsigned milliseconds) { callTimeoutMs_ = milliseconds; }
  // Starts loading url before the page's owner asks for it, so that the web process starts while
  // the program builds the rest of its window. Until the first Navigate nothing of this load is
  // reported; a Navigate to the same url then takes the load over (its completion is reported
  // through the main loop, even when it has completed already) instead of loading it again.
  void LoadEarly(const std::string& url);

  // IPageHost
  void SetEvents(IPageEvents* events) override { events_ = events; }
  bool Navigate(const std::string& url) override;
  PageCallResult CallFunction(const std::string& name, const std::vector<std::string>& args) override;
  void PostFunction(const std::string& name, const std::vector<std::string>& args) override;
  bool ShowElement(const std::string& id, bool show) override;
  bool NavigateFrame(const std::string& frameName, const std::string& url) override;
  bool HasFrameDocument(const std::string& frameName) override;
  std::optional<std::string> GetInputValue(const std::string& frameName, const std::string& id) override;
  uint64_t ConnectElement(const std::string& id, ElementEvent event, ElementHandler handler) override;
  std::vector<uint64_t> ConnectElements(std::vector<ElementConnection> wanted) override;
  void DisconnectElement(uint64_t connection) override;
  uint64_t ConnectSurface(const std::string& id, SurfaceHandler handler) override;
  void ShowSurfaceImage(uint64_t connection, const std::string& url) override;
  void ShowFindBar() override;

 private:
  static void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer);
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static gboolean OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean OnContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer self);
  static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult*, gpointer self);
  static void OnFindChanged(GtkSearchEntry*, gpointer self);
  static void OnFindNext(GtkSearchEntry*, gpointer self);
  static void OnFindPrevious(GtkSearchEntry*, gpointer self);
  static void OnFindStop(GtkSearchEntry*, gpointer self);

  void MakeFindBar();
  void Deliver(std::function<void()> report);
  void FlushHeld();
  void Serve(WebKitURISchemeRequest* request);
  // Runs body in the bridge world (or the page's main world) without waiting for its answer.
  void CallUnanswered(const char* body, const std::map<std::string, std::string>& vars, bool bridgeWorld = true);

  ResourceResolver resolver_;
  IPageEvents* events_ = nullptr;
  GObjectPtr<WebKitUserContentManager> content_;
  GObjectPtr<WebKitWebView> view_;
  GObjectPtr<GtkWidget> findEntry_;  // with findBar_, made by the first ShowFindBar
  GtkWidget* findBar_ = nullptr;     // owned by box_
  GObjectPtr<GtkWidget> box_;
  unsigned callTimeoutMs_ = 10000;
  int callDepth_ = 0;
  std::deque<std::function<void()>> held_;
  unsigned flushSource_ = 0;
  std::map<uint64_t, ElementHandler> connections_;
  std::map<uint64_t, SurfaceHandler> surfaces_;
  uint64_t nextConnection_ = 1;
  gint64 crashWindowStart_ = 0;
  int crashes_ = 0;
  std::string earlyUrl_;       // loading since LoadEarly, not yet taken over by Navigate
  bool earlyFinished_ = false;
  bool earlyFailed_ = false;
};

}  // namespace cv::pagehost
