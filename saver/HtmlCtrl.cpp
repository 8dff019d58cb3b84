// CHtmlCtrl (the saver's own): the WebKit settings, the policy decisions, page writing and the scroll step.
#include "saver/HtmlCtrl.h"

#include <cstdio>
#include <memory>

#include "platform/pagehost/ProgramWebContext.h"

namespace cv::saver {

namespace {

// Drives one WebKit view that shows pages handed over as text and lets the reader leave them by
// clicking a web link. A write stores the text, resets the load state and starts a load; the
// policy handler admits that load once, and the load handler then opens the way for scrolling.
// ScrollStep and Evaluate run their scripts in the world named here, apart from the page's own. A
// generation counter, raised by each write and each followed link, tells late scroll answers from
// current ones. Signals and script answers arrive through the GLib main loop, so it must keep
// running.
constexpr char kWorld[] = "cvsaver";
// The written page's address: its pictures and logo are absolute paths, which resolve to files.
constexpr char kBase[] = "file:///";

}  // namespace

CHtmlCtrl::CHtmlCtrl() {
  WebKitSettings* settings = webkit_settings_new();
  // Script mark-up is switched off, not JavaScript as a whole, because ScrollStep and Evaluate
  // still have to run their own scripts.
  g_object_set(settings, "enable-javascript-markup", FALSE, "enable-html5-local-storage", FALSE,
               "enable-html5-database", FALSE, "enable-dns-prefetching", FALSE,
               "enable-webaudio", FALSE, "enable-webgl", FALSE, "enable-developer-extras", FALSE,
               "enable-page-cache", FALSE, "enable-media", FALSE, "javascript-can-open-windows-automatically", FALSE,
               "auto-load-images", TRUE, nullptr);
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  // WebKit takes the web context only at construction, hence g_object_new with properties.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", cv::pagehost::ProgramWebContext(), "settings",
                                       settings, nullptr));
  g_object_unref(settings);
  // Turns the floating reference into one this object holds, so view_ outlives the window it is
  // packed in until the destructor lets go.
  g_object_ref_sink(view_);
  cancel_ = g_cancellable_new();
  g_signal_connect(view_, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(OnProcessTerminated), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                                         WebKitHitTestResult*, gpointer) { return TRUE; }),
                   nullptr);
  gtk_drag_dest_unset(GTK_WIDGET(view_));
}

CHtmlCtrl::~CHtmlCtrl() {
  // Script calls still pending get their callbacks after this object is gone. Cancelling makes
  // them finish with an error that ScrollStep's callback recognises, so it does not call into the
  // dead object.
  g_cancellable_cancel(cancel_);
  g_object_unref(cancel_);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_object_unref(view_);
}

void CHtmlCtrl::WriteHtml(const std::string& html) {
  html_ = html;
  // The state is reset before the load starts, because the policy decision and the load events of
  // the new page act on it. The raised generation makes the answer of a scroll step still under
  // way count as stale.
  ownLoad_ = true;
  followedLoad_ = false;
  loaded_ = false;
  lastTop_ = -1;
  ++generation_;
  webkit_web_view_stop_loading(view_);
  webkit_web_view_load_html(view_, html_.c_str(), kBase);
}

// Each path decides and returns TRUE, so WebKit's default policy never applies. Requests for a new
// window end in the first refusal below.
gboolean CHtmlCtrl::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                       gpointer data) {
  auto* self = static_cast<CHtmlCtrl*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the view cannot show (a download) is not saved anywhere.
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (webkit_response_policy_decision_is_mime_type_supported(response))
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || uri == nullptr) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The pass is good for one navigation: it is used up here, so a later request for the same
  // address is refused until WriteHtml grants another.
  if (self->ownLoad_ && g_str_equal(uri, kBase)) {
    self->ownLoad_ = false;
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  const bool web = g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://");
  // The reader's own click on a web link of the page opens it here; the site may send it on.
  const bool clicked = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
                       webkit_navigation_action_is_user_gesture(action);
  // A click on an http link that the site redirects to https comes through here twice: first as a
  // click, then as a redirect, admitted because followedLoad_ is set. Without a followed link,
  // redirects are refused.
  if (web && (clicked || (self->followedLoad_ && webkit_navigation_action_is_redirect(action)))) {
    webkit_policy_decision_use(decision);
    // Only the click starts a new page for the scroll state and the handler; its redirects belong
    // to the same page and are not reported again.
    if (clicked) {
      self->followedLoad_ = true;
      self->loaded_ = false;
      self->lastTop_ = -1;
      ++self->generation_;
      if (self->onLink_) self->onLink_();
    }
    return TRUE;
  }
  // Everything else stays where it is: a page's own navigation, other schemes, frames.
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void CHtmlCtrl::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  // WebKit also sends this event after a failed load, so loaded_ means that loading has ended, not
  // that it succeeded.
  if (event == WEBKIT_LOAD_FINISHED) static_cast<CHtmlCtrl*>(data)->loaded_ = true;
}

void CHtmlCtrl::OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<CHtmlCtrl*>(data);
  std::fprintf(stderr, "lumasaver3: the browser's web process ended (reason %d); showing the page again\n",
               static_cast<int>(reason));
  // A followed link does not change html_, so after a crash on such a page the last written page
  // comes back. Nothing happens if none was written yet.
  if (!self->html_.empty()) self->WriteHtml(std::string(self->html_));
}

namespace {

struct ScrollCall {
  std::function<void(long top, bool ok)> done;
};

}  // namespace

// Asks the web process to scroll and returns at once. A call that is turned away, or whose answer
// belongs to an earlier page, never calls done.
void CHtmlCtrl::ScrollStep(int pixels, std::function<void(bool ended)> done) {
  // A page still loading has nothing to scroll yet, and one step at a time is enough: the timer
  // may tick faster than the web process answers.
  if (!loaded_ || stepping_) return;
  stepping_ = true;
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "px", g_variant_new_int32(pixels));
  GVariant* params = g_variant_ref_sink(g_variant_builder_end(&args));
  auto* call = new ScrollCall{nullptr};
  call->done = [this, done = std::move(done), generation = generation_](long top, bool ok) {
    // Cleared before the generation test; otherwise a stale answer would leave the flag set and
    // block every later step.
    stepping_ = false;
    if (generation != generation_) return;  // a newer page is on screen
    // The script reports the position before it scrolls, so the end shows one step late. With 25
    // pixels to scroll and steps of 10 the answers are 0, 10, 20, 25, 25, and the fifth ends the
    // page. Resetting lastTop_ lets scrolling start afresh.
    if (!ok || top == lastTop_) {
      lastTop_ = -1;
      done(true);
      return;
    }
    lastTop_ = top;
    done(false);
  };
  webkit_web_view_call_async_javascript_function(
      view_,
      "const e = document.scrollingElement || document.documentElement;"
      "const top = e ? e.scrollTop : 0; window.scrollBy(0, px); return top;",
      -1, params, kWorld, nullptr, cancel_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ScrollCall> call(static_cast<ScrollCall*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
          g_error_free(error);
          // A failed script counts as the end of the page, so the caller is not left waiting.
          if (!cancelled) call->done(-1, false);
          return;
        }
        const long top = jsc_value_is_number(value) ? static_cast<long>(jsc_value_to_double(value)) : -1;
        g_object_unref(value);
        call->done(top, true);
      },
      call);
  g_variant_unref(params);
}

// Runs the main loop until the answer or the timeout, so other handlers can run before it returns.
// Both a script error and a timeout give nullopt.
std::optional<std::string> CHtmlCtrl::Evaluate(const std::string& body, int timeoutMs) {
  struct Wait {
    bool done = false;
    std::optional<std::string> text;
  };
  auto wait = std::make_shared<Wait>();
  // The callback owns this second share of the result. An answer that comes after the timeout then
  // still has somewhere to write, although Evaluate has returned.
  auto* holder = new std::shared_ptr<Wait>(wait);
  webkit_web_view_call_async_javascript_function(
      view_, body.c_str(), -1, nullptr, kWorld, nullptr, cancel_,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Wait>> w(static_cast<std::shared_ptr<Wait>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          g_error_free(error);
        } else {
          char* text = jsc_value_to_string(value);
          (*w)->text = text ? text : "";
          g_free(text);
          g_object_unref(value);
        }
        (*w)->done = true;
      },
      holder);
  bool late = false;
  const guint timer = g_timeout_add(static_cast<guint>(timeoutMs), +[](gpointer flag) {
    *static_cast<bool*>(flag) = true;
    return G_SOURCE_REMOVE;
  }, &late);
  while (!wait->done && !late) g_main_context_iteration(nullptr, TRUE);
  // A timer that fired has already removed itself; one that did not must go now, because it points
  // at the local variable late.
  if (!late) g_source_remove(timer);
  return wait->text;
}

}  // namespace cv::saver
