// The main frame's dispatch tables and its trace.
#include "shell/view/FrameParts.h"

#include <glib.h>

namespace cv::shell {

// Routes messages, page commands, clicks and key-ups to handlers looked up by number or element
// id; an unregistered key is ignored, and for a message gives 0, just as a handler returning 0
// would.
LRESULT FrameDispatch::Message(UINT msg, WPARAM wParam, LPARAM lParam) const {
  const auto it = messages_.find(msg);
  return it == messages_.end() ? 0 : it->second(wParam, lParam);
}

void FrameDispatch::PageCommand(unsigned command) const {
  const auto it = commands_.find(command);
  if (it != commands_.end()) it->second();
}

void FrameDispatch::Click(const std::string& elementId) const {
  const auto it = clicks_.find(elementId);
  if (it != clicks_.end()) it->second();
}

void FrameDispatch::KeyUp(const std::string& elementId, const std::string& value) const {
  const auto it = keyUps_.find(elementId);
  if (it != keyUps_.end()) it->second(value);
}

void FrameTrace::operator()(std::string line) {
  // Logging comes first because the move below gives the text away.
  g_message("FRAME %s", line.c_str());
  lines_.push_back(std::move(line));
}

}  // namespace cv::shell
