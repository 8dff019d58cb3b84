// CHtmlCtrl: the page control of the main window, the program's half of the page bridge.
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes.h"
#include "platform/msgloop.h"
#include "platform/pagehost/IPageHost.h"

namespace cv::shell {

// A document of the page or of one of its frames, as GetFrameDocument hands it out.
struct PageDocument {
  std::string frame;  // "" for the page itself
  bool valid = false;
};

// Sits on a page host (the browser) and tells its parent what the page does. It deliberately
// knows no browser: everything goes through IPageHost, so that it is tested with the recording
// host. Only the main thread uses it.
class CHtmlCtrl : public pagehost::IPageEvents {
 public:
  CHtmlCtrl() = default;
  ~CHtmlCtrl() override;
  CHtmlCtrl(const CHtmlCtrl&) = delete;
  CHtmlCtrl& operator=(const CHtmlCtrl&) = delete;

  // Attaches the control to its browser and to the window that receives its messages. The host
  // must outlive the control's use of it.
  BOOL Create(pagehost::IPageHost* host, MessageTarget* parent);
  pagehost::IPageHost* Host() const { return host_; }
  MessageTarget* Parent() const { return parent_; }

  // The page-command link parse: posts WM_PAGE_COMMAND and cancels. url is percent-decoded
  // once; RawUrl() is the URL as the browser gave it.
  virtual void OnBeforeNavigate2(const std::string& url, bool* cancel);
  // Sends WM_PAGE_LOADED with this control and the URL.
  virtual void OnDocumentComplete2(const std::string& url);

  BOOL CallPageFunction(const std::string& name, std::string& result, const std::vector<std::string>& args);
  // The call when its answer is not needed: the program goes on at once; the page runs it in turn.
  void PostPageFunction(const std::string& name, const std::vector<std::string>& args);
  BOOL CallPageFunction0(const std::string& name);
  BOOL CallPageFunction1(const std::string& name, const std::string& a1);
  BOOL CallPageFunction2(const std::string& name, const std::string& a1, const std::string& a2);

  BOOL ShowElement(const std::string& id, BOOL show);
  BOOL NavigateFrame(const std::string& frameName, const std::string& url);
  BOOL GetFrameDocument(const std::string& frameName, PageDocument* document);
  BOOL GetInputValue(const PageDocument& document, const std::string& id, std::string& value);
  void ShowFindDialog();

  // IPageEvents
  bool OnBeforeNavigate(const std::string& url) override;
  void OnDocumentComplete(const std::string& url) override;
  void OnContextMenu(int screenX, int screenY) override;

 protected:
  const std::string& RawUrl() const { return rawUrl_; }

 private:
  pagehost::IPageHost* host_ = nullptr;
  MessageTarget* parent_ = nullptr;
  std::string rawUrl_;
};

}  // namespace cv::shell
