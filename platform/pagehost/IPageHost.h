// The page host: what the program needs of the browser that shows its HTML page.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cv::pagehost {

// The result of a call into the page. ok is false when there was no page, no function of that
// name, or the function failed; text holds a string result and stays empty for any other kind.
struct PageCallResult {
  bool ok = false;
  std::optional<std::string> text;
};

enum class ElementEvent { Click, KeyUp };

// What the host reports back. Every report arrives on the main thread, never while a call into
// the page is still waiting for its answer (reports that arrive meanwhile are queued).
class IPageEvents {
 public:
  virtual ~IPageEvents() = default;
  // A navigation of the page or of one of its frames is about to start; true cancels it. Only
  // navigations the user or the program started are offered: one a document starts by itself
  // (a frame's source, a refresh) loads the program's own documents unasked, or nothing.
  virtual bool OnBeforeNavigate(const std::string& url) = 0;
  // A document finished loading: the page's, or one of its frames'.
  virtual void OnDocumentComplete(const std::string& url) = 0;
  // The user asked for a context menu at this point of the screen; the browser shows none.
  virtual void OnContextMenu(int screenX, int screenY) = 0;
};

// Called when a connected element fires; value is the input's whole value for key-ups.
using ElementHandler = std::function<void(const std::string& value)>;

// What happens to an element that shows a picture the program draws (a list control): the user's
// pointer and wheel on it, its size, and the tab choice the page's own script passes to it.
// Coordinates and sizes are device pixels from the element's top-left corner.
struct SurfaceInput {
  enum Kind { Size, Down, Up, Move, DoubleClick, Wheel, Tab };
  Kind kind = Size;
  int x = 0;
  int y = 0;
  int button = 0;          // Down, Up, DoubleClick: 0 left, 2 right
  bool leftHeld = false;   // the buttons and the shift key held during the event
  bool rightHeld = false;
  bool shift = false;
  int width = 0;           // Size
  int height = 0;
  int wheelRows = 0;       // Wheel: rows to scroll, positive downwards
  std::string text;        // Tab: the tab id
};
using SurfaceHandler = std::function<void(const SurfaceInput& input)>;

// One element connection wanted of ConnectElements.
struct ElementConnection {
  std::string id;
  ElementEvent event = ElementEvent::Click;
  ElementHandler handler;
};

// One page host shows one page. Only the main thread uses it.
class IPageHost {
 public:
  virtual ~IPageHost() = default;

  virtual void SetEvents(IPageEvents* events) = 0;
  virtual bool Navigate(const std::string& url) = 0;
  // Calls window[name](args...) of the page and waits for its answer.
  virtual PageCallResult CallFunction(const std::string& name, const std::vector<std::string>& args) = 0;
  // The same call when nothing needs its answer: a host that can sends it without waiting. Calls
  // reach the page in the order they are made, waited for or not.
  virtual void PostFunction(const std::string& name, const std::vector<std::string>& args) {
    CallFunction(name, args);
  }
  // Sets style.display of the first element with that id to "inline" or "none".
  virtual bool ShowElement(const std::string& id, bool show) = 0;
  // Navigates the frame with that name; false when the page has no such frame.
  virtual bool NavigateFrame(const std::string& frameName, const std::string& url) = 0;
  // True when the named frame's document can be reached from the program; "" names the page.
  virtual bool HasFrameDocument(const std::string& frameName) = 0;
  // The value of the text input with that id in the named frame's document ("" the page).
  virtual std::optional<std::string> GetInputValue(const std::string& frameName, const std::string& id) = 0;
  // Connects a handler to the first element with that id; 0 when there is no such element.
  virtual uint64_t ConnectElement(const std::string& id, ElementEvent event, ElementHandler handler) = 0;
  // ConnectElement for each, in this order; a host that can does it in one exchange with the page.
  // The connection of each, 0 where there is no such element.
  virtual std::vector<uint64_t> ConnectElements(std::vector<ElementConnection> wanted) {
    std::vector<uint64_t> made;
    made.reserve(wanted.size());
    for (ElementConnection& w : wanted) made.push_back(ConnectElement(w.id, w.event, std::move(w.handler)));
    return made;
  }
  virtual void DisconnectElement(uint64_t connection) = 0;
  // Makes the first element with that id a surface: the page draws in it the pictures the
  // program names and reports its input to handler. 0 when there is no such element; undone by
  // DisconnectElement.
  virtual uint64_t ConnectSurface(const std::string& id, SurfaceHandler handler) = 0;
  // The surface shows the picture at url (a res:// URL) once that has loaded; a later call wins
  // over an earlier one still loading. Nothing waits for the page.
  virtual void ShowSurfaceImage(uint64_t connection, const std::string& url) = 0;
  virtual void ShowFindBar() = 0;
};

}  // namespace cv::pagehost
