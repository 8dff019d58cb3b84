// The recording page host used by the tests of the page control and the frame.
#include "platform/pagehost/FakePageHost.h"

namespace cv::pagehost {

namespace {
// The quotes go in even for an empty text, so an empty first argument still makes out non-empty
// and the next one gets its comma. The texts are not escaped: a and b give "a", "b".
std::string Quoted(const std::vector<std::string>& args) {
  std::string out;
  for (const auto& a : args) {
    if (!out.empty()) out += ", ";
    out += '"' + a + '"';
  }
  return out;
}
const char* EventName(ElementEvent e) { return e == ElementEvent::Click ? "click" : "keyup"; }
}  // namespace

// The function made here ignores its arguments and succeeds with the same answer at each call.
void FakePageHost::DefineFunction(const std::string& name, const std::string& answer) {
  functions_[name] = [answer](const std::vector<std::string>&) { return PageCallResult{true, answer}; };
}

// Without an events object nobody can cancel, so the answer is false.
bool FakePageHost::SimulateNavigation(const std::string& url) {
  return events_ != nullptr && events_->OnBeforeNavigate(url);
}

void FakePageHost::SimulateDocumentComplete(const std::string& url) {
  if (events_ != nullptr) events_->OnDocumentComplete(url);
}

void FakePageHost::SimulateContextMenu(int x, int y) {
  if (events_ != nullptr) events_->OnContextMenu(x, y);
}

int FakePageHost::Fire(const std::string& id, ElementEvent event, const std::string& value) {
  // Handlers may connect or disconnect while they run; fire the ones present now.
  std::vector<ElementHandler> handlers;
  // The map is ordered by connection number, so handlers run in the order they were connected.
  for (const auto& [key, c] : connections_)
    if (c.id == id && c.event == event) handlers.push_back(c.handler);
  for (const auto& h : handlers) h(value);
  return static_cast<int>(handlers.size());
}

bool FakePageHost::Navigate(const std::string& url) {
  trace_.push_back("navigate " + url);
  return true;
}

// The request is traced before the lookup, so a call to an undefined function leaves its line too
// and then returns a result whose ok is false.
PageCallResult FakePageHost::CallFunction(const std::string& name, const std::vector<std::string>& args) {
  trace_.push_back("call " + name + "(" + Quoted(args) + ")");
  auto it = functions_.find(name);
  if (it == functions_.end()) return {};
  return it->second(args);
}

bool FakePageHost::ShowElement(const std::string& id, bool show) {
  trace_.push_back("show " + id + (show ? " inline" : " none"));
  return elements_.count(id) != 0;
}

bool FakePageHost::NavigateFrame(const std::string& frameName, const std::string& url) {
  trace_.push_back("frame " + frameName + " " + url);
  return frames_.count(frameName) != 0;
}

// Leaves no trace line. A frame added as not reachable gives false here, while NavigateFrame still
// finds it.
bool FakePageHost::HasFrameDocument(const std::string& frameName) {
  if (frameName.empty()) return true;
  auto it = frames_.find(frameName);
  return it != frames_.end() && it->second;
}

// An input that was never set gives nothing; one set to an empty text gives that empty text.
std::optional<std::string> FakePageHost::GetInputValue(const std::string& frameName, const std::string& id) {
  trace_.push_back("input " + frameName + "#" + id);
  auto it = inputs_.find({frameName, id});
  if (it == inputs_.end()) return std::nullopt;
  return it->second;
}

// The attempt is traced even when the element is missing, but no number is used up for it.
uint64_t FakePageHost::ConnectElement(const std::string& id, ElementEvent event, ElementHandler handler) {
  trace_.push_back(std::string("connect ") + EventName(event) + " " + id);
  if (elements_.count(id) == 0) return 0;
  const uint64_t key = nextConnection_++;
  connections_[key] = Connection{id, event, std::move(handler)};
  return key;
}

// Elements and surfaces take their numbers from the same counter, so a number is in one map at
// most. An unknown or already disconnected number changes nothing and is not traced.
void FakePageHost::DisconnectElement(uint64_t connection) {
  if (auto s = surfaces_.find(connection); s != surfaces_.end()) {
    trace_.push_back("disconnect surface " + s->second.id);
    surfaces_.erase(s);
    return;
  }
  auto it = connections_.find(connection);
  if (it == connections_.end()) return;
  trace_.push_back(std::string("disconnect ") + EventName(it->second.event) + " " + it->second.id);
  connections_.erase(it);
}

// Takes its number from the counter ConnectElement uses; the surface starts without a picture.
uint64_t FakePageHost::ConnectSurface(const std::string& id, SurfaceHandler handler) {
  trace_.push_back("connect surface " + id);
  if (elements_.count(id) == 0) return 0;
  const uint64_t key = nextConnection_++;
  surfaces_[key] = Surface{id, std::move(handler), {}};
  return key;
}

// Pictures change at every repaint: they are kept, not traced.
void FakePageHost::ShowSurfaceImage(uint64_t connection, const std::string& url) {
  if (auto it = surfaces_.find(connection); it != surfaces_.end()) it->second.image = url;
}

// With several surfaces on one element, only the one with the lowest number, the earliest
// connected, gets the input.
bool FakePageHost::FireSurface(const std::string& id, const SurfaceInput& input) {
  for (const auto& [key, s] : surfaces_) {
    if (s.id != id) continue;
    SurfaceHandler handler = s.handler;  // the handler may disconnect itself
    handler(input);
    return true;
  }
  return false;
}

// Looks at the same surface FireSurface would choose, the earliest one on that element.
std::string FakePageHost::SurfaceImage(const std::string& id) const {
  for (const auto& [key, s] : surfaces_)
    if (s.id == id) return s.image;
  return {};
}

void FakePageHost::ShowFindBar() { trace_.push_back("find"); }

}  // namespace cv::pagehost
