// WebKitPageHost: WebKitGTK behind IPageHost.
#include "platform/pagehost/WebKitPageHost.h"

#include <libsoup/soup.h>

#include <memory>
#include <optional>

#include "platform/msgloop.h"
#include "platform/pagehost/BridgeMessage.h"
#include "platform/pagehost/ProgramWebContext.h"

namespace cv::pagehost {

namespace {

// The script world that holds cvBridge and the "cv" message handler. The script, the handler and
// the calls into the bridge must name the same world, or they would not find each other. The
// page's own functions live in the default world, which a null world name selects.
constexpr char kBridgeWorld[] = "cvbridge";
// The key under which a view keeps the pointer to its host, so that the scheme callback, which has
// no host of its own, can find it.
constexpr char kHostKey[] = "cv-page-host";
// Process endings within one minute that still reload the page: the third does, the fourth does
// not.
constexpr int kMaxReloadsPerMinute = 3;

// The program's half of the bridge, in the isolated world of the top frame only.
constexpr char kBridgeScript[] = R"JS(
(() => {
  const sinks = new Map();
  const surfaces = new Map();
  const post = (m) => window.webkit.messageHandlers.cv.postMessage(m);
  // A frame's document completing is seen from outside: its element's load event. The URL is the
  // one the frame was sent to (a sandboxed frame does not tell where it went from there).
  document.addEventListener('load', (ev) => {
    const f = ev.target;
    if (f instanceof HTMLIFrameElement) post({f: f.hasAttribute('srcdoc') ? 'about:srcdoc' : f.src});
  }, true);
  globalThis.cvBridge = {
    connect(id, type, token) {
      const e = document.getElementById(id);
      if (!e) return false;
      const fn = () => post({t: token, v: type === 'keyup' ? String(e.value ?? '') : ''});
      e.addEventListener(type, fn);
      sinks.set(token, {e, type, fn});
      return true;
    },
    disconnect(token) {
      const s = sinks.get(token);
      if (!s) return false;
      s.e.removeEventListener(s.type, s.fn);
      sinks.delete(token);
      return true;
    },
    frame(name) {
      return Array.from(document.getElementsByName(name)).find((e) => e.tagName === 'IFRAME') || null;
    },
    // An element that shows the program's pictures in a canvas and reports the user's pointer,
    // wheel and its size. Only real input counts: the page's own scripts cannot click for the user.
    // The one event the page's script may send is the tab choice, read from data-tab-select.
    surface(id, token) {
      const host = document.getElementById(id);
      if (!host) return false;
      const canvas = document.createElement('canvas');
      canvas.style.cssText = 'position: absolute; left: 0; top: 0; width: 100%; height: 100%; display: block;';
      if (getComputedStyle(host).position === 'static') host.style.position = 'relative';
      host.replaceChildren(canvas);
      const state = {canvas, shown: 0, wanted: 0, host, handlers: []};
      const on = (target, type, fn, options) => {
        target.addEventListener(type, fn, options);
        state.handlers.push(() => target.removeEventListener(type, fn, options));
      };
      const ratio = () => window.devicePixelRatio || 1;
      const where = (ev) => {
        const r = canvas.getBoundingClientRect();
        return {x: Math.floor((ev.clientX - r.left) * ratio()), y: Math.floor((ev.clientY - r.top) * ratio())};
      };
      const send = (s, ev, extra) => {
        const p = ev ? where(ev) : {x: 0, y: 0};
        post(Object.assign({t: token, s, x: p.x, y: p.y, b: ev ? ev.button : 0,
                            k: ev ? (ev.buttons & 3) | (ev.shiftKey ? 4 : 0) : 0}, extra || {}));
      };
      on(canvas, 'pointerdown', (ev) => {
        if (!ev.isTrusted) return;
        canvas.setPointerCapture(ev.pointerId);
        send('down', ev);
      });
      on(canvas, 'pointerup', (ev) => { if (ev.isTrusted) send('up', ev); });
      let moved = null;
      on(canvas, 'pointermove', (ev) => {
        if (!ev.isTrusted) return;
        // One move per frame is enough for the thumb to follow.
        if (moved === null) requestAnimationFrame(() => { send('move', moved); moved = null; });
        moved = ev;
      });
      on(canvas, 'dblclick', (ev) => { if (ev.isTrusted) send('dbl', ev); });
      on(canvas, 'contextmenu', (ev) => ev.preventDefault());
      let wheelRest = 0;
      on(canvas, 'wheel', (ev) => {
        if (!ev.isTrusted) return;
        ev.preventDefault();
        const rows = ev.deltaMode === 1 ? ev.deltaY : ev.deltaMode === 2 ? ev.deltaY * 10 : ev.deltaY / 20;
        wheelRest += rows;
        const whole = Math.trunc(wheelRest);
        if (whole === 0) return;
        wheelRest -= whole;
        send('wheel', ev, {d: whole});
      }, {passive: false});
      on(host, 'cv-tabselect', () => post({t: token, s: 'tab', v: String(host.dataset.tabSelect ?? '')}));
      let lastW = -1;
      let lastH = -1;
      const resized = () => {
        const w = Math.round(host.clientWidth * ratio());
        const h = Math.round(host.clientHeight * ratio());
        if (w === lastW && h === lastH) return;
        lastW = w;
        lastH = h;
        canvas.width = w;
        canvas.height = h;
        if (state.image) canvas.getContext('2d').drawImage(state.image, 0, 0);
        post({t: token, s: 'size', w, h});
      };
      const observer = new ResizeObserver(resized);
      observer.observe(host);
      state.handlers.push(() => observer.disconnect());
      surfaces.set(token, state);
      resized();
      return true;
    },
    show(token, url) {
      const state = surfaces.get(token);
      if (!state) return false;
      const serial = ++state.wanted;
      const image = new Image();
      image.onload = () => {
        if (serial < state.shown) return;
        state.shown = serial;
        state.image = image;
        const ctx = state.canvas.getContext('2d');
        ctx.clearRect(0, 0, state.canvas.width, state.canvas.height);
        ctx.drawImage(image, 0, 0);
      };
      image.src = url;
      return true;
    },
    unsurface(token) {
      const state = surfaces.get(token);
      if (!state) return false;
      for (const undo of state.handlers) undo();
      surfaces.delete(token);
      return true;
    }
  };
})();
)JS";

// GVariant strings must be UTF-8; anything else is repaired rather than refused.
std::string ValidUtf8(const std::string& text) {
  // The length is passed, so a zero byte inside the text also counts as invalid and is replaced.
  // Callers can then hand on c_str() without the text being cut short there.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return text;
  gchar* fixed = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  std::string out(fixed);
  g_free(fixed);
  return out;
}

// The web context is shared by all hosts of the process and takes a scheme only once, so the first
// host registers it and later ones skip that step. A plain bool is enough because hosts are used
// on the main thread only.
bool g_schemeRegistered = false;

// The string from JavaScriptCore is owned by the caller, so it is copied and freed here; a null
// becomes the empty text.
std::string JscText(JSCValue* value) {
  gchar* text = jsc_value_to_string(value);
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// The state of one call into the page, filled by OnCallFinished and watched by RunFunction. It
// stays unfinished when the wait ends by timeout.
struct PendingCall {
  bool done = false;
  WebKitPageHost::ScriptResult result;
};
using PendingCallPtr = std::shared_ptr<PendingCall>;

// The call's state is shared with the waiter, which may have given up on it long before the
// page answers (or the web process goes away).
void OnCallFinished(GObject* source, GAsyncResult* res, gpointer data) {
  // RunFunction put this shared pointer on the heap for the callback; taking it into a unique_ptr
  // gives up the callback's share at the end. When the waiter has timed out, that was the last
  // share and the state is freed here.
  const std::unique_ptr<PendingCallPtr> shared(static_cast<PendingCallPtr*>(data));
  PendingCall* pending = shared->get();
  GError* rawError = nullptr;
  // A null value means that the script threw or the call could not be made; the error then
  // supplies the text for the result.
  const GObjectPtr<JSCValue> value(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), res, &rawError));
  const GErrorPtr error(rawError);
  if (!value) {
    pending->result.ok = false;
    pending->result.text = error ? error->message : "failed";
  } else {
    pending->result.ok = true;
    // A null, a number or an object still counts as ok, with isString and isTrue both false.
    // GetInputValue depends on this to tell a missing input from one with an empty text.
    if (jsc_value_is_string(value.get())) {
      pending->result.isString = true;
      pending->result.text = JscText(value.get());
    } else if (jsc_value_is_boolean(value.get())) {
      pending->result.isTrue = jsc_value_to_boolean(value.get()) != FALSE;
    }
  }
  pending->done = true;
}

// The flag lives in RunFunction's stack frame, so this source must not outlast that function.
// Either it fires and removes itself through the return value, or RunFunction removes it.
gboolean OnCallTimeout(gpointer timedOut) {
  *static_cast<bool*>(timedOut) = true;
  return G_SOURCE_REMOVE;
}

// The names are DOM event types and also reach the bridge script, which sends the element's value
// only for "keyup".
const char* EventType(ElementEvent e) { return e == ElementEvent::Click ? "click" : "keyup"; }

// A property of a message object, read for the decoder.
BridgeProperty PropertyOf(JSCValue* object, const char* name) {
  // Starts as Absent with an empty text, which is what the decoder gets for a property the message
  // does not have.
  BridgeProperty property;
  if (!jsc_value_object_has_property(object, name)) return property;
  const GObjectPtr<JSCValue> value(jsc_value_object_get_property(object, name));
  // The string form is taken for every type present, since the decoder reads a token or a frame's
  // URL from text without looking at the type.
  property.text = JscText(value.get());
  if (jsc_value_is_string(value.get())) {
    property.type = BridgeProperty::String;
  } else if (jsc_value_is_number(value.get())) {
    property.type = BridgeProperty::Number;
    property.number = jsc_value_to_double(value.get());
  } else {
    property.type = BridgeProperty::Other;
  }
  return property;
}

}  // namespace

// The order matters: the scheme, the bridge script and its message handler are set up before the
// view is made, and the signals are connected before anything is loaded. The first document thus
// finds its resources and the bridge ready. An empty resolver is allowed; Serve then finds no
// resource.
WebKitPageHost::WebKitPageHost(ResourceResolver resolver) : resolver_(std::move(resolver)) {
  WebKitWebContext* context = ProgramWebContext();
  if (!g_schemeRegistered) {
    webkit_web_context_register_uri_scheme(context, "res", &WebKitPageHost::OnSchemeRequest, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), "res");
    g_schemeRegistered = true;
  }

  content_.reset(webkit_user_content_manager_new());
  // Registered in the bridge's world only, so scripts of the page's own world have no "cv" handler
  // to post to. The name must match the detail of the script-message-received signal connected
  // below.
  webkit_user_content_manager_register_script_message_handler_in_world(content_.get(), "cv", kBridgeWorld);
  // Injected at document start, so that the listener for frame loads is in place before the first
  // frame is parsed. The bridge is kept out of the frames themselves.
  WebKitUserScript* script = webkit_user_script_new_for_world(
      kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      kBridgeWorld, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_.get(), script);
  // The content manager holds its own reference to the script.
  webkit_user_script_unref(script);

  // A new widget has a floating reference, which the box would take over. Sinking it first gives
  // view_ a reference of its own, so the view is still valid after the box is destroyed.
  view_.reset(WEBKIT_WEB_VIEW(g_object_ref_sink(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content_.get(), nullptr))));
  // Set before the first load, because OnSchemeRequest refuses requests of a view without this
  // pointer. The view does not own the host, so the destructor clears it again.
  g_object_set_data(G_OBJECT(view_.get()), kHostKey, this);

  WebKitSettings* settings = webkit_web_view_get_settings(view_.get());
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  webkit_settings_set_enable_2d_canvas_acceleration(settings, FALSE);
  G_GNUC_END_IGNORE_DEPRECATIONS
  // The page is a flat document of the program's own: composited drawing buys it nothing, and
  // the compositor (GL surfaces, on a software renderer where there is no GPU) costs every start
  // CPU time and the web process a good share of its memory.
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  WebKitWebView* view = view_.get();
  // Each handler gets this as its data; the destructor finds them by that same pointer when it
  // disconnects them.
  g_signal_connect(view, "decide-policy", G_CALLBACK(&WebKitPageHost::OnDecidePolicy), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(&WebKitPageHost::OnLoadChanged), this);
  g_signal_connect(view, "load-failed", G_CALLBACK(&WebKitPageHost::OnLoadFailed), this);
  g_signal_connect(view, "context-menu", G_CALLBACK(&WebKitPageHost::OnContextMenu), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(&WebKitPageHost::OnProcessTerminated), this);
  g_signal_connect(content_.get(), "script-message-received::cv", G_CALLBACK(&WebKitPageHost::OnScriptMessage), this);

  // The box holds the view and, once asked for, the find bar. It is sunk like the view, so that
  // the host keeps it even when the window around it goes first.
  box_.reset(GTK_WIDGET(g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0))));
  gtk_box_pack_start(GTK_BOX(box_.get()), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_widget_show_all(box_.get());
}

// Called by ShowFindBar while findBar_ is still null, so it runs once for a host. The box owns the
// bar, and findBar_ is only a plain pointer to it; the entry has a reference of its own, which the
// destructor needs to disconnect its handlers.
void WebKitPageHost::MakeFindBar() {
  // Made when first asked for: the entry's theme and icons would otherwise cost every start, ahead
  // of the web process.
  findEntry_.reset(GTK_WIDGET(g_object_ref_sink(gtk_search_entry_new())));
  GtkWidget* entry = findEntry_.get();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry), "Find in page");
  findBar_ = gtk_search_bar_new();
  gtk_search_bar_set_show_close_button(GTK_SEARCH_BAR(findBar_), TRUE);
  gtk_container_add(GTK_CONTAINER(findBar_), entry);
  gtk_search_bar_connect_entry(GTK_SEARCH_BAR(findBar_), GTK_ENTRY(entry));
  g_signal_connect(entry, "search-changed", G_CALLBACK(&WebKitPageHost::OnFindChanged), this);
  g_signal_connect(entry, "activate", G_CALLBACK(&WebKitPageHost::OnFindNext), this);
  g_signal_connect(entry, "next-match", G_CALLBACK(&WebKitPageHost::OnFindNext), this);
  g_signal_connect(entry, "previous-match", G_CALLBACK(&WebKitPageHost::OnFindPrevious), this);
  g_signal_connect(entry, "stop-search", G_CALLBACK(&WebKitPageHost::OnFindStop), this);
  gtk_box_pack_start(GTK_BOX(box_.get()), findBar_, FALSE, FALSE, 0);
  gtk_box_reorder_child(GTK_BOX(box_.get()), findBar_, 0);  // above the page
  gtk_widget_show_all(findBar_);
}

// Everything that could still call back with this pointer is stopped first: the queued reports,
// the idle source and the signal handlers. Only then are the widgets destroyed, since destroying
// them can itself emit signals.
WebKitPageHost::~WebKitPageHost() {
  events_ = nullptr;
  held_.clear();
  // The idle callback holds a raw pointer to this host, so it must not run after the destructor.
  if (flushSource_ != 0) g_source_remove(flushSource_);
  // Destroying the window around the widget may have dropped the handlers already.
  g_signal_handlers_disconnect_by_data(view_.get(), this);
  g_signal_handlers_disconnect_by_data(content_.get(), this);
  if (findEntry_) g_signal_handlers_disconnect_by_data(findEntry_.get(), this);
  // The scheme callback belongs to the shared context and stays registered. A request still
  // arriving for this view now finds no host and is answered with an error.
  g_object_set_data(G_OBJECT(view_.get()), kHostKey, nullptr);
  gtk_widget_destroy(box_.get());
  // The members give their references back in reverse order: box, entry, view, content.
}

// One callback serves all views of the context, so the host is looked up through the view that
// made the request. A request without a view or a host is finished with an error, since an
// unfinished one would leave its load waiting.
void WebKitPageHost::OnSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  auto* self = view != nullptr ? static_cast<WebKitPageHost*>(g_object_get_data(G_OBJECT(view), kHostKey)) : nullptr;
  if (self == nullptr) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no page host"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  self->Serve(request);
}

void WebKitPageHost::Serve(WebKitURISchemeRequest* request) {
  const std::string uri = webkit_uri_scheme_request_get_uri(request);
  // A host without a resolver answers as if the resource did not exist.
  const std::optional<PageResource> resource = resolver_ ? resolver_(uri) : std::nullopt;
  if (!resource) {
    g_message("res: not found: %s", uri.c_str());
    GErrorPtr error(g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", uri.c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // g_bytes_new copies the data. The stream may be read after this function has returned and the
  // resource is gone.
  const GBytesPtr bytes(g_bytes_new(resource->data.data(), resource->data.size()));
  const GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  const GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(resource->data.size())));
  webkit_uri_scheme_response_set_content_type(response.get(), resource->mimeType.c_str());
  if (!resource->contentSecurityPolicy.empty()) {
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", resource->contentSecurityPolicy.c_str());
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  }
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Keeps the promise of IPageEvents that no report arrives in the middle of a call into the page.
// Outside a call the report runs at once, before this function returns; during one it is queued in
// order, and FlushHeld sees to it once the call has ended.
void WebKitPageHost::Deliver(std::function<void()> report) {
  if (callDepth_ > 0) {
    held_.push_back(std::move(report));
    return;
  }
  report();
}

// Reports run from an idle source and not directly, because the caller here is often still inside
// RunFunction and its own caller has not seen the answer yet. A pending source is enough for the
// whole queue, so a second is not added.
void WebKitPageHost::FlushHeld() {
  if (callDepth_ > 0 || held_.empty() || flushSource_ != 0) return;
  flushSource_ = g_idle_add(
      [](gpointer data) -> gboolean {
        auto* self = static_cast<WebKitPageHost*>(data);
        // Cleared before the reports run: one of them may call into the page and queue more, and
        // FlushHeld must then be able to add a new source.
        self->flushSource_ = 0;
        // The depth is tested before each report because this source can also be dispatched by the
        // loop inside RunFunction. The reports then stay queued, and that call's own FlushHeld
        // schedules them again.
        while (self->callDepth_ == 0 && !self->held_.empty()) {
          // Taken out of the queue before it runs, so a report that iterates the main loop again
          // cannot be delivered twice.
          auto report = std::move(self->held_.front());
          self->held_.pop_front();
          report();
        }
        return G_SOURCE_REMOVE;
      },
      this);
}

// TRUE tells WebKit that the decision is taken here, now or later; FALSE leaves it to WebKit's
// default. Responses are settled first, then navigations no user gesture started, and the
// remaining ones are put to OnBeforeNavigate.
gboolean WebKitPageHost::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                        WebKitPolicyDecisionType type, gpointer data) {
  auto* self = static_cast<WebKitPageHost*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the view cannot show would become a download: the page never downloads anything.
    if (webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision)))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool newWindow = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  // Only the user (or the program) acts through a navigation. One that a document starts by
  // itself (a frame's source, a refresh) may load the program's own documents, but it is never
  // offered as a page command or as a link to leave by: an article would fire commands unasked.
  if (!webkit_navigation_action_is_user_gesture(action)) {
    // A text without a scheme gives null and so does not count as the program's own. A frame whose
    // source is a res document is loaded, while a refresh to an https page is ignored.
    const char* scheme = g_uri_peek_scheme(uri.c_str());  // lower case, interned
    const bool own = scheme != nullptr && (g_str_equal(scheme, "res") || g_str_equal(scheme, "about"));
    if (own && !newWindow)
      webkit_policy_decision_use(decision);
    else
      webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // The report may be queued until a running call ends, long after this handler has returned, so
  // it keeps its own reference to the decision. A shared_ptr is used because std::function needs a
  // closure that can be copied.
  std::shared_ptr<WebKitPolicyDecision> held(WEBKIT_POLICY_DECISION(g_object_ref(decision)),
                                             [](WebKitPolicyDecision* d) { g_object_unref(d); });
  self->Deliver([self, uri, newWindow, held] {
    // The program is asked about new windows too, so a link that wants one can still act as a
    // command or be opened elsewhere. Whatever the answer, no window comes of it.
    const bool cancel = self->events_ != nullptr && self->events_->OnBeforeNavigate(uri);
    // The program never opens a second browser window.
    if (cancel || newWindow)
      webkit_policy_decision_ignore(held.get());
    else
      webkit_policy_decision_use(held.get());
  });
  return TRUE;
}

void WebKitPageHost::OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  auto* self = static_cast<WebKitPageHost*>(data);
  // earlyUrl_ is set while a load started by LoadEarly has not been taken over. Its end is only
  // noted then, and Navigate makes the report later.
  if (!self->earlyUrl_.empty()) {
    self->earlyFinished_ = true;  // told when the owner takes the load over
    return;
  }
  const char* uri = webkit_web_view_get_uri(view);
  const std::string url = uri != nullptr ? uri : "";
  self->Deliver([self, url] {
    // events_ is read when the report runs, which may be later than the signal.
    if (self->events_ != nullptr) self->events_->OnDocumentComplete(url);
  });
}

// The position is passed on in screen coordinates, copied out of the event here because the event
// may be gone by the time a held report runs.
gboolean WebKitPageHost::OnContextMenu(WebKitWebView* view, WebKitContextMenu*, GdkEvent* event,
                                       WebKitHitTestResult*, gpointer data) {
  auto* self = static_cast<WebKitPageHost*>(data);
  gdouble x = 0;
  gdouble y = 0;
  if (event == nullptr || !gdk_event_get_root_coords(event, &x, &y)) {
    // A menu asked for by keyboard: take the pointer's position.
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(view)));
    // Stays at 0, 0 when the display has no seat to ask for a pointer.
    gint px = 0;
    gint py = 0;
    if (seat != nullptr) gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &px, &py);
    x = px;
    y = py;
  }
  const int sx = static_cast<int>(x);
  const int sy = static_cast<int>(y);
  self->Deliver([self, sx, sy] {
    if (self->events_ != nullptr) self->events_->OnContextMenu(sx, sy);
  });
  return TRUE;  // the browser's own menu is never shown
}

void WebKitPageHost::OnProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<WebKitPageHost*>(data);
  // The listeners and canvases died with the page, so their connection numbers mean nothing to the
  // reloaded one. The owner has to connect its elements again when the new document is reported
  // complete.
  self->connections_.clear();
  self->surfaces_.clear();
  // A page that brings its process down at once every time is not reloaded for ever.
  const gint64 now = g_get_monotonic_time();
  // A new window opens when more than 60 seconds have passed since the last one began. After a
  // first ending at 0 s, those at 10 and 20 s also reload the page; one at 30 s is the fourth and
  // does not.
  if (now - self->crashWindowStart_ > G_USEC_PER_SEC * 60) {
    self->crashWindowStart_ = now;
    self->crashes_ = 0;
  }
  if (++self->crashes_ > kMaxReloadsPerMinute) {
    g_warning("the page's web process ended (reason %d) again; not reloading", static_cast<int>(reason));
    return;
  }
  g_warning("the page's web process ended (reason %d); reloading the page", static_cast<int>(reason));
  webkit_web_view_reload(view);
}

// The message is decoded at once, because the value belongs to the message and may not outlast
// this handler. The reports capture copies of the decoded parts, so they can wait in the queue. A
// message that is not an object is dropped.
void WebKitPageHost::OnScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer data) {
  auto* self = static_cast<WebKitPageHost*>(data);
  JSCValue* value = webkit_javascript_result_get_js_value(message);
  if (!jsc_value_is_object(value)) return;
  const BridgeEvent event =
      DecodeBridgeMessage([value](const char* name) { return PropertyOf(value, name); });
  switch (event.kind) {
    case BridgeEvent::Ignored:
      return;
    case BridgeEvent::DocumentComplete:
      self->Deliver([self, u = event.url] {
        if (self->events_ != nullptr) self->events_->OnDocumentComplete(u);
      });
      return;
    case BridgeEvent::Surface:
      // The connection is looked up when the report runs, not when it is queued. A surface
      // disconnected in between is no longer in the map, and its late report is dropped.
      self->Deliver([self, connection = event.connection, input = event.surface] {
        auto it = self->surfaces_.find(connection);
        if (it == self->surfaces_.end()) return;
        SurfaceHandler handler = it->second;  // the handler may disconnect itself
        handler(input);
      });
      return;
    case BridgeEvent::Element:
      // Looked up late for a second reason as well: ConnectElement stores the handler only after
      // the page has answered. An event that fires before that is held, and finds its handler when
      // it is delivered.
      self->Deliver([self, connection = event.connection, v = event.value] {
        auto it = self->connections_.find(connection);
        if (it == self->connections_.end()) return;
        ElementHandler handler = it->second;  // the handler may disconnect itself
        handler(v);
      });
      return;
  }
}

namespace {

// A page function's named arguments: each value a string, made valid UTF-8 first.
GVariantPtr FunctionArguments(const std::map<std::string, std::string>& vars) {
  // WebKit takes the arguments as a dictionary from name to variant, and each name becomes a
  // variable of the function body. g_variant_new_string copies, so the repaired text may be a
  // temporary.
  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  for (const auto& [name, value] : vars)
    g_variant_builder_add(&builder, "{sv}", name.c_str(), g_variant_new_string(ValidUtf8(value).c_str()));
  // The finished variant is floating; sinking it gives the returned pointer a reference of its own
  // to release.
  return GVariantPtr(g_variant_ref_sink(g_variant_builder_end(&builder)));
}

}  // namespace

// Makes an asynchronous WebKit call look synchronous: it starts the call, then iterates the main
// context until the answer or the timeout arrives. The body is that of a function, so it has to
// return its answer. Other GLib sources go on running during the wait, which is why reports and
// frame messages are held back meanwhile.
WebKitPageHost::ScriptResult WebKitPageHost::RunFunction(const std::string& body,
                                                         const std::map<std::string, std::string>& vars,
                                                         bool bridgeWorld) {
  const GVariantPtr args = FunctionArguments(vars);

  // Shared with OnCallFinished, which can still run after this function has given up and returned.
  const auto pending = std::make_shared<PendingCall>();
  // A page function that never returns must not hold the program forever. Cancelling the call
  // would not do: WebKit answers a cancelled call only once the page has finished it.
  bool timedOut = false;
  // A plain GLib source, because the ticks of cv::SetTimer are skipped while the pause below lives
  // and such a timer could never end the wait.
  const guint timeout = g_timeout_add(callTimeoutMs_, OnCallTimeout, &timedOut);
  // Counted, not flagged, so that a call made while another is waiting does not release the held
  // reports when it ends first.
  ++callDepth_;
  // Frame messages wait too, so that nothing re-enters the page in the middle of this call.
  std::optional<cv::ScopedMessagePause> pause(std::in_place);
  webkit_web_view_call_async_javascript_function(view_.get(), body.c_str(), static_cast<gssize>(body.size()),
                                                 args.get(), bridgeWorld ? kBridgeWorld : nullptr,
                                                 "res://CVNewUI.exe/bridge", nullptr, OnCallFinished,
                                                 std::make_unique<PendingCallPtr>(pending).release());
  while (!pending->done && !timedOut) g_main_context_iteration(nullptr, TRUE);
  // Ended here and not at the closing brace, so that frame messages are free again before the held
  // reports are scheduled.
  pause.reset();
  --callDepth_;
  // After a timeout the source has already removed itself, and its id must not be removed a second
  // time.
  if (!timedOut) g_source_remove(timeout);
  // Has to follow the decrement, since FlushHeld does nothing while a call is counted.
  FlushHeld();
  // Tests done and not the timeout flag, so an answer that arrives in the same iteration as the
  // timeout is still used.
  if (!pending->done) {
    g_warning("the page did not answer within %u ms", callTimeoutMs_);
    return ScriptResult{false, false, false, "timed out"};
  }
  return pending->result;
}

// Only a load not yet taken over is marked. FALSE lets WebKit go on with its usual handling of the
// error.
gboolean WebKitPageHost::OnLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
  auto* self = static_cast<WebKitPageHost*>(data);
  if (!self->earlyUrl_.empty()) self->earlyFailed_ = true;
  return FALSE;
}

// Starts loading before the owner is ready for reports. Until Navigate is called, OnLoadChanged
// and OnLoadFailed only set flags. It does nothing when the view already has a URL, when an early
// load is pending, or for an empty URL, which could not serve as the mark of a pending one.
void WebKitPageHost::LoadEarly(const std::string& url) {
  if (url.empty() || !earlyUrl_.empty() || webkit_web_view_get_uri(view_.get()) != nullptr) return;
  // Set before the load starts, because the signal handlers tell an early load by this being
  // non-empty.
  earlyUrl_ = url;
  earlyFinished_ = earlyFailed_ = false;
  webkit_web_view_load_uri(view_.get(), url.c_str());
}

// Takes over an early load of the same URL when there is one. If that is still running, clearing
// earlyUrl_ is enough: OnLoadChanged will report its end in the usual way. A different URL or a
// failed early load leads to a fresh load.
bool WebKitPageHost::Navigate(const std::string& url) {
  if (!earlyUrl_.empty()) {
    // Compared before the next line clears earlyUrl_.
    const bool same = url == earlyUrl_;
    earlyUrl_.clear();
    // A load that failed before anyone was told is simply tried again.
    if (same && !earlyFailed_) {
      if (earlyFinished_) {
        // As if it had finished now: reported once the caller has returned to the main loop.
        const char* uri = webkit_web_view_get_uri(view_.get());
        const std::string done = uri != nullptr ? uri : url;
        // Put into the queue directly, because Deliver would run the report at once, while the
        // caller is still inside Navigate.
        held_.push_back([this, done] {
          if (events_ != nullptr) events_->OnDocumentComplete(done);
        });
        FlushHeld();
      }
      return true;
    }
  }
  webkit_web_view_load_uri(view_.get(), url.c_str());
  return true;
}

namespace {

// The variables of a call of window[name](args...) and the list of their names for the body: only
// the names enter the body, the texts travel as variables.
std::string CallVariables(const std::string& name, const std::vector<std::string>& args,
                          std::map<std::string, std::string>* vars) {
  (*vars)["cvName"] = name;
  // The arguments "x" and "y" become cvA0 and cvA1, and the list reads "cvA0, cvA1". Without
  // arguments it is empty, and the body applies the function to an empty array.
  std::string list;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string var = "cvA" + std::to_string(i);
    (*vars)[var] = args[i];
    list += (i ? ", " : "") + var;
  }
  return list;
}

}  // namespace

// The answer's first letter says what happened: m when the page has no such function, s before a
// string result, o for a result of another kind. The call runs in the page's own world, where its
// functions are defined. A function that throws makes the whole call fail and is logged.
PageCallResult WebKitPageHost::CallFunction(const std::string& name, const std::vector<std::string>& args) {
  std::map<std::string, std::string> vars;
  const std::string list = CallVariables(name, args, &vars);
  const std::string body =
      "const f = window[cvName];\n"
      "if (typeof f !== 'function') return 'm';\n"
      "const r = f.apply(window, [" + list + "]);\n"
      "return typeof r === 'string' ? 's' + r : 'o';";
  const ScriptResult r = RunFunction(body, vars, false);
  PageCallResult result;
  if (!r.ok || !r.isString || r.text.empty() || r.text[0] == 'm') {
    if (!r.ok) g_message("page call %s failed: %s", name.c_str(), r.text.c_str());
    return result;
  }
  result.ok = true;
  // "sabc" gives "abc", and a lone "s" gives an empty text. After "o" the text stays unset, so
  // callers can tell an empty string from no string.
  if (r.text[0] == 's') result.text = r.text.substr(1);
  return result;
}

// Does not wait and does not raise callDepth_, so reports are not held back for it. A missing
// function or one that throws goes unnoticed.
void WebKitPageHost::PostFunction(const std::string& name, const std::vector<std::string>& args) {
  std::map<std::string, std::string> vars;
  const std::string list = CallVariables(name, args, &vars);
  const std::string body =
      "const f = window[cvName];\n"
      "if (typeof f === 'function') f.apply(window, [" + list + "]);\n"
      "return '';";
  CallUnanswered(body.c_str(), vars, false);
}

// Runs in the bridge's world, which has its own script variables but shares the document with the
// page. False means that there is no such element or that the call failed.
bool WebKitPageHost::ShowElement(const std::string& id, bool show) {
  const ScriptResult r = RunFunction(
      "const e = document.getElementById(cvId); if (!e) return false;"
      "e.style.display = cvShow === '1' ? 'inline' : 'none'; return true;",
      {{"cvId", id}, {"cvShow", show ? "1" : "0"}}, true);
  return r.ok && r.isTrue;
}

// True says that the frame was found and given its new source, not that the document has loaded.
// That is reported later through the bridge's load listener, as OnDocumentComplete.
bool WebKitPageHost::NavigateFrame(const std::string& frameName, const std::string& url) {
  const ScriptResult r = RunFunction(
      // A document written into the frame (srcdoc) would win over src.
      "const f = cvBridge.frame(cvName); if (!f) return false; f.removeAttribute('srcdoc'); f.src = cvUrl; return true;",
      {{"cvName", frameName}, {"cvUrl", url}}, true);
  return r.ok && r.isTrue;
}

bool WebKitPageHost::HasFrameDocument(const std::string& frameName) {
  // The page itself needs no call to find out.
  if (frameName.empty()) return true;
  // A sandboxed frame's document is out of reach by design: the answer is false for it.
  const ScriptResult r = RunFunction(
      "const f = cvBridge.frame(cvName); if (!f) return false;"
      "try { return !!f.contentDocument; } catch (e) { return false; }",
      {{"cvName", frameName}}, true);
  return r.ok && r.isTrue;
}

// The script returns null for a missing frame, document or input and for inputs of other types,
// such as a checkbox. Null is not a string and becomes no value, while an empty input returns ""
// and becomes an empty text.
std::optional<std::string> WebKitPageHost::GetInputValue(const std::string& frameName, const std::string& id) {
  const ScriptResult r = RunFunction(
      "let d = document;"
      "if (cvFrame !== '') { const f = cvBridge.frame(cvFrame); try { d = f && f.contentDocument; } catch (e) { d = null; } }"
      "if (!d) return null;"
      "const e = d.getElementById(cvId);"
      "if (!e || e.tagName !== 'INPUT' || !['text', 'search', 'password'].includes(e.type)) return null;"
      "return e.value;",
      {{"cvFrame", frameName}, {"cvId", id}}, true);
  if (!r.ok || !r.isString) return std::nullopt;
  return r.text;
}

// The number is taken before the call because the page needs it as the token for its reports.
// After a failure it is not used again. Should the page connect only after a timeout, its reports
// carry a number that is not in the map and are dropped.
uint64_t WebKitPageHost::ConnectElement(const std::string& id, ElementEvent event, ElementHandler handler) {
  const uint64_t connection = nextConnection_++;
  const ScriptResult r = RunFunction("return cvBridge.connect(cvId, cvType, cvToken);",
                                     {{"cvId", id}, {"cvType", EventType(event)}, {"cvToken", std::to_string(connection)}},
                                     true);
  if (!r.ok || !r.isTrue) return 0;
  connections_[connection] = std::move(handler);
  return connection;
}

std::vector<uint64_t> WebKitPageHost::ConnectElements(std::vector<ElementConnection> wanted) {
  // One call for all: every call waits for the web process to answer, and the page connects two
  // dozen elements before the window can be shown. Element ids hold no white space.
  if (wanted.empty()) return {};
  // The ids travel as one text with a line break between them, so a break inside an id would shift
  // the ids after it against their types and tokens. Such a list is connected one by one.
  for (const ElementConnection& w : wanted)
    if (w.id.empty() || w.id.find_first_of(" \t\r\n\f") != std::string::npos)
      return IPageHost::ConnectElements(std::move(wanted));
  std::string ids;
  std::string types;
  std::string tokens;
  // For the ids "a" and "b" with the numbers 7 and 8, the page gets "a\nb" and "7\n8". The answer
  // "10" means that only "a" exists, and the result is 7 and 0.
  std::vector<uint64_t> made(wanted.size(), 0);
  for (size_t i = 0; i < wanted.size(); ++i) {
    made[i] = nextConnection_++;
    ids += (i ? "\n" : "") + wanted[i].id;
    types += (i ? "\n" : "") + std::string(EventType(wanted[i].event));
    tokens += (i ? "\n" : "") + std::to_string(made[i]);
  }
  const ScriptResult r = RunFunction(
      "const ids = cvIds.split('\\n'), types = cvTypes.split('\\n'), tokens = cvTokens.split('\\n');"
      "return ids.map((id, i) => (cvBridge.connect(id, types[i], tokens[i]) ? '1' : '0')).join('');",
      {{"cvIds", ids}, {"cvTypes", types}, {"cvTokens", tokens}}, true);
  // One character is expected for each element. With a failed call or an answer of another length,
  // no handler is stored and each connection is reported as 0.
  const bool answered = r.ok && r.isString && r.text.size() == wanted.size();
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (answered && r.text[i] == '1')
      connections_[made[i]] = std::move(wanted[i].handler);
    else
      made[i] = 0;
  }
  return made;
}

// Sends a call and returns at once. The callback uses neither the host nor any captured state, so
// it may run after the host is gone.
void WebKitPageHost::CallUnanswered(const char* body, const std::map<std::string, std::string>& vars,
                                    bool bridgeWorld) {
  const GVariantPtr args = FunctionArguments(vars);
  webkit_web_view_call_async_javascript_function(
      view_.get(), body, -1, args.get(), bridgeWorld ? kBridgeWorld : nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* res, gpointer) {
        // Finishing the call hands over the result, which the temporary pointer releases at once.
        // The null error argument drops any failure.
        GObjectPtr<JSCValue>(webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), res, nullptr));
      },
      nullptr);
}

// The handler leaves the map first, so reports already queued or still on their way find nothing
// to call. The number is in one map at most, because both kinds share a counter; 0 and unknown
// numbers do nothing.
void WebKitPageHost::DisconnectElement(uint64_t connection) {
  // Nothing waits for this: the handler is gone already, the page's listener follows.
  const std::string token = std::to_string(connection);
  if (surfaces_.erase(connection) != 0) {
    CallUnanswered("return cvBridge.unsurface(cvToken);", {{"cvToken", token}});
    return;
  }
  if (connections_.erase(connection) == 0) return;
  CallUnanswered("return cvBridge.disconnect(cvToken);", {{"cvToken", token}});
}

uint64_t WebKitPageHost::ConnectSurface(const std::string& id, SurfaceHandler handler) {
  const uint64_t connection = nextConnection_++;
  // The handler is in place before the page reports the surface's first size.
  surfaces_[connection] = std::move(handler);
  const ScriptResult r = RunFunction("return cvBridge.surface(cvId, cvToken);",
                                     {{"cvId", id}, {"cvToken", std::to_string(connection)}}, true);
  // A missing element or a timeout takes the handler out again, so that no entry stays behind for
  // a number the caller never gets.
  if (!r.ok || !r.isTrue) {
    surfaces_.erase(connection);
    return 0;
  }
  return connection;
}

// An unknown connection is ignored. The call is not waited for, so the picture appears once the
// page has loaded it, and the bridge's serial numbers keep an older one from replacing a newer.
void WebKitPageHost::ShowSurfaceImage(uint64_t connection, const std::string& url) {
  if (surfaces_.count(connection) == 0) return;
  CallUnanswered("return cvBridge.show(cvToken, cvUrl);", {{"cvToken", std::to_string(connection)}, {"cvUrl", url}});
}

// The bar is revealed before the entry takes the focus. Asking again while it is open only moves
// the focus back to the entry.
void WebKitPageHost::ShowFindBar() {
  if (findBar_ == nullptr) MakeFindBar();
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(findBar_), TRUE);
  gtk_widget_grab_focus(findEntry_.get());
}

// Each change of the text starts a new search. An empty text ends the search instead, which also
// removes the highlights. G_MAXUINT sets no practical limit on the number of matches.
void WebKitPageHost::OnFindChanged(GtkSearchEntry* entry, gpointer data) {
  auto* self = static_cast<WebKitPageHost*>(data);
  WebKitFindController* find = webkit_web_view_get_find_controller(self->View());
  const char* text = gtk_entry_get_text(GTK_ENTRY(entry));
  if (text == nullptr || text[0] == '\0') {
    webkit_find_controller_search_finish(find);
    return;
  }
  webkit_find_controller_search(find, text, WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE | WEBKIT_FIND_OPTIONS_WRAP_AROUND,
                                G_MAXUINT);
}

// Goes on with the search and options OnFindChanged set, so after the last match it starts again
// at the first.
void WebKitPageHost::OnFindNext(GtkSearchEntry*, gpointer data) {
  webkit_find_controller_search_next(webkit_web_view_get_find_controller(static_cast<WebKitPageHost*>(data)->View()));
}

// The same search backwards, from the first match round to the last.
void WebKitPageHost::OnFindPrevious(GtkSearchEntry*, gpointer data) {
  webkit_find_controller_search_previous(
      webkit_web_view_get_find_controller(static_cast<WebKitPageHost*>(data)->View()));
}

// Ends the search, hides the bar and gives the keyboard back to the page. The bar and its entry
// stay alive for the next ShowFindBar.
void WebKitPageHost::OnFindStop(GtkSearchEntry*, gpointer data) {
  auto* self = static_cast<WebKitPageHost*>(data);
  webkit_find_controller_search_finish(webkit_web_view_get_find_controller(self->View()));
  gtk_search_bar_set_search_mode(GTK_SEARCH_BAR(self->findBar_), FALSE);
  gtk_widget_grab_focus(GTK_WIDGET(self->View()));
}

}  // namespace cv::pagehost
