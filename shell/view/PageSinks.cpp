// CPageSinks: connecting the main page's click and key-up sinks in the page's order.
#include "shell/view/PageSinks.h"

#include "shell/view/PageContract.h"

namespace cv::shell {

// Owns one sink for each element id the page contract lists, and index i of a vector stands for
// index i of its id table. ConnectQuickFind attaches key-up sink 0, and ConnectOthers attaches the
// rest and reports the totals. DisconnectAll drops the connections but keeps the sink objects, so
// they can be connected again.
CPageSinks::CPageSinks() {
  for (size_t i = 0; i < kClickSinkIds.size(); ++i) clicks_.push_back(std::make_unique<CElementClickSink>());
  for (size_t i = 0; i < kKeyUpSinkIds.size(); ++i) keyUps_.push_back(std::make_unique<CElementKeyUpSink>());
}

bool CPageSinks::ConnectQuickFind(pagehost::IPageHost* host, MessageTarget* owner) {
  if (!keyUps_[0]->Connect(host, kKeyUpSinkIds[0])) return false;
  keyUps_[0]->SetOwner(owner);
  return true;
}

std::string CPageSinks::ConnectOthers(pagehost::IPageHost* host, MessageTarget* owner) {
  // All in one exchange with the page, in the page's order.
  std::vector<std::pair<CElementEventSink*, std::string>> wanted;
  wanted.emplace_back(clicks_[0].get(), kClickSinkIds[0]);
  wanted.emplace_back(keyUps_[1].get(), kKeyUpSinkIds[1]);
  for (size_t i = 1; i < kClickSinkIds.size(); ++i) wanted.emplace_back(clicks_[i].get(), kClickSinkIds[i]);
  CElementEventSink::ConnectEach(host, wanted);
  int clicks = 0;
  // This sink is not connected here, but it is counted so that the report covers both key-up ids.
  int keyUps = keyUps_[0]->IsConnected() ? 1 : 0;
  for (auto& sink : clicks_) {
    // An element missing from the page leaves its sink without an owner and lowers the count.
    if (!sink->IsConnected()) continue;
    sink->SetOwner(owner, true);
    ++clicks;
  }
  if (keyUps_[1]->IsConnected()) {
    keyUps_[1]->SetOwner(owner);
    ++keyUps;
  }
  // With everything connected this reads "25/25 click 2/2 keyup".
  return std::to_string(clicks) + "/" + std::to_string(kClickSinkIds.size()) + " click " + std::to_string(keyUps) +
         "/" + std::to_string(kKeyUpSinkIds.size()) + " keyup";
}

void CPageSinks::DisconnectAll() {
  for (auto& sink : clicks_) sink->Disconnect();
  for (auto& sink : keyUps_) sink->Disconnect();
}

}  // namespace cv::shell
