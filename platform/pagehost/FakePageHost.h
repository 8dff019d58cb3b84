// A page host without a browser: records what the program asks and plays the page's answers.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/pagehost/IPageHost.h"

namespace cv::pagehost {

// Tests script the page (its functions, elements, frames and inputs) and read the trace of
// every request as one line each, e.g. `call CV_GetCheckSelection("IDSearchCase")`.
class FakePageHost : public IPageHost {
 public:
  using Function = std::function<PageCallResult(const std::vector<std::string>&)>;

  // The page as the program will find it.
  void DefineFunction(const std::string& name, Function f) { functions_[name] = std::move(f); }
  void DefineFunction(const std::string& name, const std::string& answer);
  void AddElement(const std::string& id) { elements_.insert(id); }
  void AddFrame(const std::string& name, bool reachable) { frames_[name] = reachable; }
  void SetInputValue(const std::string& frame, const std::string& id, const std::string& value) {
    inputs_[{frame, id}] = value;
  }

  // What the browser would do: returns the program's cancel decision / delivers the event.
  bool SimulateNavigation(const std::string& url);
  void SimulateDocumentComplete(const std::string& url);
  void SimulateContextMenu(int x, int y);
  // Fires every handler connected to the element; returns how many there were.
  int Fire(const std::string& id, ElementEvent event, const std::string& value = {});
  // Delivers input to the surface connected on the element; false when there is none.
  bool FireSurface(const std::string& id, const SurfaceInput& input);
  // The picture the surface on that element was last told to show ("" none).
  std::string SurfaceImage(const std::string& id) const;

  const std::vector<std::string>& Trace() const { return trace_; }
  void ClearTrace() { trace_.clear(); }
  size_t ConnectionCount() const { return connections_.size(); }

  // IPageHost
  void SetEvents(IPageEvents* events) override { events_ = events; }
  bool Navigate(const std::string& url) override;
  PageCallResult CallFunction(const std::string& name, const std::vector<std::string>& args) override;
  bool ShowElement(const std::string& id, bool show) override;
  bool NavigateFrame(const std::string& frameName, const std::string& url) override;
  bool HasFrameDocument(const std::string& frameName) override;
  std::optional<std::string> GetInputValue(const std::string& frameName, const std::string& id) override;
  uint64_t ConnectElement(const std::string& id, ElementEvent event, ElementHandler handler) override;
  void DisconnectElement(uint64_t connection) override;
  uint64_t ConnectSurface(const std::string& id, SurfaceHandler handler) override;
  void ShowSurfaceImage(uint64_t connection, const std::string& url) override;
  void ShowFindBar() override;

 private:
  struct Connection {
    std::string id;
    ElementEvent event;
    ElementHandler handler;
  };
  IPageEvents* events_ = nullptr;
  std::map<std::string, Function> functions_;
  std::set<std::string> elements_;
  std::map<std::string, bool> frames_;
  std::map<std::pair<std::string, std::string>, std::string> inputs_;
  std::map<uint64_t, Connection> connections_;
  struct Surface {
    std::string id;
    SurfaceHandler handler;
    std::string image;
  };
  std::map<uint64_t, Surface> surfaces_;
  uint64_t nextConnection_ = 1;
  std::vector<std::string> trace_;
};

}  // namespace cv::pagehost
