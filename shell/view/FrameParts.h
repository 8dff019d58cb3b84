// What the main frame's objects share: dispatch tables, trace, the desktop's seams, scripts, timers, context.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/msgloop.h"
#include "platform/pagehost/IPageHost.h"
#include "platform/wintypes.h"
#include "shell/services/DesktopSettings.h"
#include "shell/view/FrameMessages.h"
#include "shell/services/FrameServices.h"
#include "shell/view/MyHtmlCtrl.h"
#include "shell/services/ShellDesktop.h"
#include "store/ArticleStore.h"
#include "update/ScriptRegistry.h"
#include "update/UpdateHost.h"

namespace cv::shell {

// What handles the frame's messages, page commands, element clicks and key-ups. Each object of
// the frame registers what it handles when it is built; a later registration of the same key
// replaces the earlier one.
class FrameDispatch {
 public:
  using MessageHandler = std::function<LRESULT(WPARAM wParam, LPARAM lParam)>;

  void HandleMessage(UINT msg, MessageHandler handler) { messages_[msg] = std::move(handler); }
  void HandlePageCommand(unsigned command, std::function<void()> handler) { commands_[command] = std::move(handler); }
  void HandleClick(const std::string& elementId, std::function<void()> handler) {
    clicks_[elementId] = std::move(handler);
  }
  void HandleKeyUp(const std::string& elementId, std::function<void(const std::string& value)> handler) {
    keyUps_[elementId] = std::move(handler);
  }

  // What nothing handles is dropped (a message answers 0).
  LRESULT Message(UINT msg, WPARAM wParam, LPARAM lParam) const;
  void PageCommand(unsigned command) const;
  void Click(const std::string& elementId) const;
  void KeyUp(const std::string& elementId, const std::string& value) const;

 private:
  std::map<UINT, MessageHandler> messages_;
  std::map<unsigned, std::function<void()>> commands_;
  std::map<std::string, std::function<void()>> clicks_;
  std::map<std::string, std::function<void(const std::string&)>> keyUps_;
};

// What the start-up and the shut-down did, in order, one line each: logged as "FRAME ..." and kept
// for the tests.
class FrameTrace {
 public:
  void operator()(std::string line);
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  std::vector<std::string> lines_;
};

// What the desktop program plugs into the frame. Without it: no clipboard, dialogs cancelled, no
// link leaves, every question answered No, the pointer nowhere and the focus outside the page.
struct FrameDesktop {
  std::shared_ptr<IShellDesktop> shell = AbsentShellDesktop();
  std::function<int(const std::string& text, const std::string& caption)> ask;
  std::function<void(const std::string& text)> tell;
  std::function<CvPoint()> cursor;
  std::function<bool()> pageFocus;
  // The full program path, for the autostart entry.
  std::string programPath;
  // A session or a service manager ends the program: the quit question is answered Yes.
  bool quiet = false;

  // The system's Yes/No question; kAnswerYes or kAnswerNo.
  int Ask(const std::string& text, const std::string& caption) const {
    if (quiet) return update::kAnswerYes;
    return ask ? ask(text, caption) : update::kAnswerNo;
  }
  // The system's message box that only informs.
  void Tell(const std::string& text) const {
    if (tell) tell(text);
  }
  CvPoint Cursor() const { return cursor ? cursor() : CvPoint{-1, -1}; }
  bool PageHasFocus() const { return pageFocus ? pageFocus() : false; }
};

// The frame's script list and categories, and the registry that reads and writes them (from
// OnCreate on; null before).
struct FrameScripts {
  std::vector<update::ScriptRecord> list;
  std::vector<update::ScriptCategory> categories;
  std::unique_ptr<update::CScriptRegistry> registry;
};

// What the frame's objects ask of the news update that may be running (the frame's update host).
class IUpdateRun {
 public:
  virtual ~IUpdateRun() = default;
  virtual bool IsRunInProgress() const = 0;
  // Around a purge: no update starts in between.
  virtual void BeginPurge() = 0;
  virtual void EndPurge() = 0;
};

// The frame's timers; the frame's objects set theirs through it, so that tests record them all.
class IFrameTimers {
 public:
  virtual ~IFrameTimers() = default;
  virtual void SetFrameTimer(UINT id, UINT elapseMs) = 0;
  virtual void KillFrameTimer(UINT id) = 0;
};

// What every object of the main frame works on; each part outlives the objects.
struct FrameContext {
  pagehost::IPageHost* host = nullptr;  // the page's browser (the lists, the panels' controllers)
  CMyHtmlCtrl& page;
  store::CArticleStore& store;                 // also the articles folder's one owner
  DesktopSettings& settings;
  FrameServices& services;
  FrameScripts& scripts;
  FrameDesktop& desktop;
  FrameDispatch& dispatch;              // where each object registers what it handles
  MessageTarget& frame;                 // where the objects post their messages
};

// The context under the names the objects use. Only the main thread uses them, unless an object
// says otherwise.
class CFramePart {
 protected:
  explicit CFramePart(const FrameContext& context)
      : host_(context.host),
        page_(context.page),
        store_(context.store),
        settings_(context.settings),
        services_(context.services),
        scripts_(context.scripts),
        desktop_(context.desktop),
        dispatch_(context.dispatch),
        frame_(context.frame) {}
  ~CFramePart() = default;
  CFramePart(const CFramePart&) = delete;
  CFramePart& operator=(const CFramePart&) = delete;

  pagehost::IPageHost* host_;
  CMyHtmlCtrl& page_;
  store::CArticleStore& store_;
  DesktopSettings& settings_;
  FrameServices& services_;
  FrameScripts& scripts_;
  FrameDesktop& desktop_;
  FrameDispatch& dispatch_;
  MessageTarget& frame_;
};

}  // namespace cv::shell
