// CPageSinks: connecting the main page's click and key-up sinks in the page's order.
#include "shell/view/PageSinks.h"

#include "shell/view/PageContract.h"

namespace cv::shell {

CPageSinks::CPageSinks() {
  for (size_t i = 0; i < kClickSinkIds.size(); ++i) clicks_.push_back(std::make_unique<CElementClickSink>());
  for (size_t i = 0; i < kKeyUpSinkIds.size(); ++i) keyUps_.push_back(std::make_unique<CElementKeyUpSink>());
}

bool CPageSinks::ConnectKeyUp(size_t index, pagehost::IPageHost* host, MessageTarget* owner) {
  if (!keyUps_[index]->Connect(host, kKeyUpSinkIds[index])) return false;
  keyUps_[index]->SetOwner(owner);
  return true;
}

bool CPageSinks::ConnectQuickFind(pagehost::IPageHost* host, MessageTarget* owner) {
  return ConnectKeyUp(0, host, owner);
}

std::string CPageSinks::ConnectOthers(pagehost::IPageHost* host, MessageTarget* owner) {
  int clicks = 0;
  int keyUps = keyUps_[0]->IsConnected() ? 1 : 0;
  auto connectClick = [&](size_t i) {
    if (clicks_[i]->Connect(host, kClickSinkIds[i])) {
      clicks_[i]->SetOwner(owner, true);
      ++clicks;
    }
  };
  connectClick(0);
  if (ConnectKeyUp(1, host, owner)) ++keyUps;
  for (size_t i = 1; i < kClickSinkIds.size(); ++i) connectClick(i);
  return std::to_string(clicks) + "/" + std::to_string(kClickSinkIds.size()) + " click " + std::to_string(keyUps) +
         "/" + std::to_string(kKeyUpSinkIds.size()) + " keyup";
}

void CPageSinks::DisconnectAll() {
  for (auto& sink : clicks_) sink->Disconnect();
  for (auto& sink : keyUps_) sink->Disconnect();
}

}  // namespace cv::shell
