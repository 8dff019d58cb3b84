// A message target that keeps what the page control and its sinks send, with copies of their texts.
#pragma once

#include <string>
#include <vector>

#include "platform/msgloop.h"
#include "shell/view/FrameMessages.h"

namespace cv::test {

struct ReceivedMessage {
  UINT msg = 0;
  WPARAM wParam = 0;
  std::string text;  // the URL of WM_PAGE_LOADED, the value of WM_PAGE_KEYUP
  int x = 0;         // the point of WM_PAGE_CONTEXT_MENU
  int y = 0;
};

class RecordingFrame : public MessageTarget {
 public:
  LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override {
    ReceivedMessage m{msg, wParam, {}, 0, 0};
    // Texts and points passed by address live only during the send: copy them now.
    if (msg == shell::WM_PAGE_LOADED || msg == shell::WM_PAGE_KEYUP) m.text = *reinterpret_cast<const std::string*>(lParam);
    if (msg == shell::WM_PAGE_CONTEXT_MENU) {
      const auto* p = reinterpret_cast<const shell::CvPoint*>(wParam);
      m.x = p->x;
      m.y = p->y;
    }
    received.push_back(m);
    return 0;
  }
  std::vector<ReceivedMessage> Of(UINT msg) const {
    std::vector<ReceivedMessage> out;
    for (const auto& m : received)
      if (m.msg == msg) out.push_back(m);
    return out;
  }
  std::vector<ReceivedMessage> received;
};

}  // namespace cv::test
