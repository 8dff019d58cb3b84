// The element event sinks: clicks and key-ups of named page elements, turned into frame messages.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/wintypes.h"
#include "platform/msgloop.h"
#include "platform/pagehost/IPageHost.h"

namespace cv::shell {

// One connection to one element. A sink never outlives its connection: it disconnects when it
// is destroyed, so the host it was connected on must still exist then.
class CElementEventSink {
 public:
  explicit CElementEventSink(pagehost::ElementEvent event) : event_(event) {}
  virtual ~CElementEventSink();
  CElementEventSink(const CElementEventSink&) = delete;
  CElementEventSink& operator=(const CElementEventSink&) = delete;

  // Drops any earlier connection, then connects to the first element with that id. FALSE (and
  // left unconnected) when the page has no such element.
  BOOL Connect(pagehost::IPageHost* page, const std::string& elementId);
  // Connect for each sink with its element id, in this order, in one exchange with the page.
  static void ConnectEach(pagehost::IPageHost* page,
                          const std::vector<std::pair<CElementEventSink*, std::string>>& sinks);
  void Disconnect();
  bool IsConnected() const { return connection_ != 0; }
  const std::string& ElementId() const { return elementId_; }

 protected:
  virtual void OnEvent(const std::string& value) = 0;
  void Send(UINT msg, WPARAM wParam, LPARAM lParam);
  void Post(UINT msg, WPARAM wParam, LPARAM lParam);
  MessageTarget* owner_ = nullptr;

 private:
  pagehost::ElementEvent event_;
  pagehost::IPageHost* page_ = nullptr;
  uint64_t connection_ = 0;
  std::string elementId_;
};

// WM_PAGE_CLICK(this, 0), posted or sent.
class CElementClickSink : public CElementEventSink {
 public:
  CElementClickSink() : CElementEventSink(pagehost::ElementEvent::Click) {}
  void SetOwner(MessageTarget* owner, bool post) {
    owner_ = owner;
    post_ = post;
  }

 protected:
  void OnEvent(const std::string& value) override;

 private:
  bool post_ = true;
};

// WM_PAGE_KEYUP(this, &the input's whole value), always sent; the text lives during the send only.
class CElementKeyUpSink : public CElementEventSink {
 public:
  CElementKeyUpSink() : CElementEventSink(pagehost::ElementEvent::KeyUp) {}
  void SetOwner(MessageTarget* owner) { owner_ = owner; }

 protected:
  void OnEvent(const std::string& value) override;
};

}  // namespace cv::shell
