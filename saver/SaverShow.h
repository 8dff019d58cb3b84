// CSaverShow: the article show of the saver's window, behind a small view interface.
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "saver/SaverArticleList.h"
#include "saver/SaverSettings.h"

namespace cv::saver {

// What the show needs of its window and browser. Only the main thread calls it.
class ISaverView {
 public:
  virtual ~ISaverView() = default;
  // Replaces the page shown; the browser runs no script and loads nothing from the network.
  virtual void WriteHtml(const std::string& page) = 0;
  // Scrolls down by pixels; the answer arrives through CSaverShow::OnScrollStepped.
  virtual void ScrollStep(int pixels) = 0;
  virtual void StartSlideTimer(uint32_t milliseconds) = 0;
  virtual void StartScrollTimer(uint32_t milliseconds) = 0;
  virtual void StopScrollTimer() = 0;
  virtual void FocusBrowser() = 0;
  virtual void Close() = 0;
};

enum class SaverKey { Left, Right, Up, Down, Other };

// The show's whole state: the list, the slide and scroll timers' decisions, manual mode and the
// input rules. It draws nothing and knows no toolkit.
class CSaverShow {
 public:
  CSaverShow(SaverSettings settings, ISaverView* view);

  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  void SetRandomPick(CSaverArticleList::RandomPick pick) { pick_ = std::move(pick); }
  // Where the page file goes (the fixed articles folder's "aml/temp.html" unless set).
  void SetPageFile(std::filesystem::path file) { pageFile_ = std::move(file); }

  // The first activation: builds the list, shows the first article, starts the slides.
  void OnFirstActivate();
  void OnSlideTick();
  void OnScrollTick();
  // The browser's answer to ScrollStep: ended when the page did not move.
  void OnScrollStepped(bool ended);
  // true when the key goes on to the browser (up and down scroll the page).
  bool OnKey(SaverKey key);
  // The left button pressed (the click itself goes on to the page).
  void OnButton();
  void OnWheel();
  void OnMouseMove(int x, int y);
  // A link of the shown page opened in the saver's own view: the reader reads it, the show waits
  // (manual mode) and the page stays still; a key or the mouse ends the show as set.
  void OnLinkOpened();

  const CSaverArticleList& List() const { return list_; }
  bool ManualMode() const { return manual_; }
  uint32_t ManualSeconds() const { return manualSeconds_; }
  bool Scrolling() const { return scrolling_; }
  bool Closing() const { return closing_; }
  const std::string& ShownName() const { return shown_; }

 private:
  void ShowArticle();
  void Step(bool forward);
  void Close();
  LocalDate Today() const;

  SaverSettings settings_;
  std::filesystem::path folder_;
  ISaverView* view_;
  CSaverArticleList list_;
  std::function<std::time_t()> clock_;
  CSaverArticleList::RandomPick pick_;
  std::filesystem::path pageFile_;
  uint32_t rescanSeconds_ = 60;  // the first slide tick rescans
  bool manual_ = false;
  uint32_t manualSeconds_ = 0;
  bool scrolling_ = false;
  int lastX_ = -1, lastY_ = -1;
  bool closing_ = false;
  std::string shown_;
};

}  // namespace cv::saver
