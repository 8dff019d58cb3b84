// CPageSinks: the main page's element sinks: one per id of kClickSinkIds and of kKeyUpSinkIds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/msgloop.h"
#include "platform/pagehost/IPageHost.h"
#include "shell/view/ElementEventSink.h"

namespace cv::shell {

// The sinks live as long as their owner: a click is posted with its sink and may be handled after
// the page has loaded again. Connecting again drops the earlier connection.
class CPageSinks {
 public:
  CPageSinks();

  // The subject list's quick find (key-up 0) is connected with the list, before the others.
  bool ConnectQuickFind(pagehost::IPageHost* host, MessageTarget* owner);
  // The others in the page's order, in one exchange with the page: the first click sink, the
  // category quick find, the other clicks. An element the page lacks stays unconnected. Says how
  // many of each are connected.
  std::string ConnectOthers(pagehost::IPageHost* host, MessageTarget* owner);
  void DisconnectAll();

 private:
  std::vector<std::unique_ptr<CElementClickSink>> clicks_;
  std::vector<std::unique_ptr<CElementKeyUpSink>> keyUps_;
};

}  // namespace cv::shell
