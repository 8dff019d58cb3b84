// Element event sinks: connection by element id and the messages they send.
#include "shell/view/ElementEventSink.h"

#include "shell/view/FrameMessages.h"

namespace cv::shell {

// Ties a sink object to one page element: the page gets a callback holding the sink's address, and
// an event runs OnEvent, which sends or posts a frame message with that address as wParam. A
// nonzero connection_ marks a live link, and page_ is set only alongside it. Destruction
// disconnects first, since the callback would otherwise point at a dead sink.
CElementEventSink::~CElementEventSink() { Disconnect(); }

BOOL CElementEventSink::Connect(pagehost::IPageHost* page, const std::string& elementId) {
  Disconnect();
  if (page == nullptr || elementId.empty()) return FALSE;
  const uint64_t connection =
      page->ConnectElement(elementId, event_, [this](const std::string& value) { OnEvent(value); });
  if (connection == 0) return FALSE;
  page_ = page;
  connection_ = connection;
  elementId_ = elementId;
  return TRUE;
}

void CElementEventSink::ConnectEach(pagehost::IPageHost* page,
                                    const std::vector<std::pair<CElementEventSink*, std::string>>& sinks) {
  std::vector<pagehost::ElementConnection> wanted;
  std::vector<const std::pair<CElementEventSink*, std::string>*> asked;
  for (const auto& entry : sinks) {
    CElementEventSink* sink = entry.first;
    sink->Disconnect();
    if (page == nullptr || entry.second.empty()) continue;
    wanted.push_back({entry.second, sink->event_, [sink](const std::string& value) { sink->OnEvent(value); }});
    // Sinks skipped above shift the positions, so asked records whose request each one is: with
    // three sinks and an empty second id, made[1] belongs to the third.
    asked.push_back(&entry);
  }
  if (wanted.empty()) return;
  const std::vector<uint64_t> made = page->ConnectElements(std::move(wanted));
  for (size_t i = 0; i < asked.size() && i < made.size(); ++i) {
    if (made[i] == 0) continue;
    CElementEventSink* sink = asked[i]->first;
    sink->page_ = page;
    sink->connection_ = made[i];
    sink->elementId_ = asked[i]->second;
  }
}

void CElementEventSink::Disconnect() {
  // Without a connection page_ is null, so this return also makes repeated calls harmless.
  if (connection_ == 0) return;
  page_->DisconnectElement(connection_);
  connection_ = 0;
  page_ = nullptr;
}

void CElementEventSink::Send(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (owner_ != nullptr) SendMessage(owner_, msg, wParam, lParam);
}

void CElementEventSink::Post(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (owner_ != nullptr) PostMessage(owner_, msg, wParam, lParam);
}

void CElementClickSink::OnEvent(const std::string& /*value*/) {
  const WPARAM self = reinterpret_cast<WPARAM>(this);
  if (post_)
    Post(WM_PAGE_CLICK, self, 0);
  else
    Send(WM_PAGE_CLICK, self, 0);
}

void CElementKeyUpSink::OnEvent(const std::string& value) {
  // The message carries this local's address, so it must be sent: posted, it would arrive after
  // the string is gone.
  const std::string text = value;
  Send(WM_PAGE_KEYUP, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&text));
}

}  // namespace cv::shell
