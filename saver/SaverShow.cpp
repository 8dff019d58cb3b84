// CSaverShow: list building, slide and scroll ticks, manual mode and the input that ends the show.
#include "saver/SaverShow.h"

#include <cstdlib>

#include "platform/paths.h"
#include "saver/SaverPage.h"

namespace cv::saver {

// Drives the show as a set of event handlers: the window reports ticks, keys and mouse input, and
// these change a few flags and call the view. Slide ticks choose an article and ShowArticle loads,
// composes and displays it, restarting the scrolling. Manual mode and running scrolling both hold
// the slides back, and closing_ ends the show for good. settings_ must stay declared before
// folder_, which is initialized from it.
CSaverShow::CSaverShow(SaverSettings settings, ISaverView* view)
    : settings_(std::move(settings)),
      folder_(settings_.articlePath),
      view_(view),
      pageFile_(cv::paths::ArticlesFolder() / "aml" / "temp.html") {}

LocalDate CSaverShow::Today() const { return LocalDateOf(clock_ ? clock_() : std::time(nullptr)); }

// A loaded latest article takes the place of a full list at the start. An empty list makes
// ShowArticle close the show, and then no slide timer is started.
void CSaverShow::OnFirstActivate() {
  if (!list_.LoadLatestArticle(folder_)) {
    if (settings_.shownew) {
      list_.MergeLatestAll(folder_);
    } else {
      list_.ScanArticleFolder(folder_, settings_.expiration, Today());
    }
  }
  list_.SetCurrent(0);
  ShowArticle();
  if (!closing_) view_->StartSlideTimer(settings_.timeout * 1000);
}

void CSaverShow::OnSlideTick() {
  if (closing_ || (settings_.autoscroll && scrolling_)) return;
  if (manual_) {
    manualSeconds_ += settings_.timeout;
    // With a timeout of 5, the twelfth tick reaches 60, leaves manual mode and moves on in the
    // same tick.
    if (manualSeconds_ < 60) return;
    manual_ = false;
    manualSeconds_ = 0;
  }
  bool first = false;
  if (rescanSeconds_ >= 60) {
    if (!settings_.shownew && list_.ScanArticleFolder(folder_, settings_.expiration, Today())) {
      list_.SetCurrent(0);
      // The rescanned list starts at its first entry, and stepping now would skip it.
      first = true;
    }
    rescanSeconds_ = 0;
  } else {
    rescanSeconds_ += settings_.timeout;
  }
  if (!first) list_.StepArticle(true, settings_.random != 0, pick_);
  ShowArticle();
}

void CSaverShow::OnScrollTick() {
  if (settings_.autoscroll && !closing_) view_->ScrollStep(1);
}

void CSaverShow::OnScrollStepped(bool ended) {
  if (ended) {
    view_->StopScrollTimer();
    scrolling_ = false;
  } else {
    // Holds the slides back until the page reaches its end, so a long article is not cut off.
    scrolling_ = true;
  }
}

void CSaverShow::Step(bool forward) {
  manual_ = true;
  list_.StepArticle(forward, settings_.random != 0, pick_);
  ShowArticle();
}

bool CSaverShow::OnKey(SaverKey key) {
  switch (key) {
    case SaverKey::Left:
      Step(false);
      return false;
    case SaverKey::Right:
      Step(true);
      return false;
    case SaverKey::Up:
    case SaverKey::Down:
      manual_ = true;
      manualSeconds_ = 0;
      // The browser does the scrolling, so the key has to travel on.
      return true;
    case SaverKey::Other:
      Close();
      return false;
  }
  return false;
}

void CSaverShow::OnButton() {
  // A reader who clicks is reading: the show holds still as for the wheel. A click on a link
  // goes on to the page, which opens it in the saver's view (OnLinkOpened).
  manualSeconds_ = 0;
  manual_ = true;
  if (settings_.mouseExit) Close();
}

void CSaverShow::OnWheel() {
  manualSeconds_ = 0;
  manual_ = true;
  if (settings_.mouseExit) Close();
}

void CSaverShow::OnMouseMove(int x, int y) {
  if (!settings_.mouseExit) return;
  // The first report only sets the starting point, since no movement can be measured yet.
  if (lastX_ < 0 && lastY_ < 0) {
    lastX_ = x;
    lastY_ = y;
    return;
  }
  // Compares with the previous report: from x 100, a move to 105 stays and becomes the new point,
  // while 106 closes.
  if (std::abs(x - lastX_) > 5 || std::abs(y - lastY_) > 5) {
    Close();
    return;
  }
  lastX_ = x;
  lastY_ = y;
}

void CSaverShow::OnLinkOpened() {
  if (closing_) return;
  manual_ = true;
  manualSeconds_ = 0;
  view_->StopScrollTimer();
  // Left set, this would make OnSlideTick return before it counts the manual seconds.
  scrolling_ = false;
}

void CSaverShow::Close() {
  if (closing_) return;
  // Set before the view is called, so a call coming back from there returns at once.
  closing_ = true;
  view_->Close();
}

void CSaverShow::ShowArticle() {
  if (closing_) return;
  if (list_.Count() == 0) {
    Close();
    return;
  }
  const std::string name = list_.CurrentName();
  const std::filesystem::path article = cv::paths::SafeJoin(folder_ / "aml", name);
  std::string text;
  if (article.empty() || !cv::paths::ReadFile(article, &text)) return;  // shown again at a later tick
  const SaverPage page = ComposeArticlePage(text, name, folder_, settings_.fntSize);
  // The page file is a copy for other readers; the show never depends on it.
  cv::paths::WriteFileAtomic(pageFile_, page.pageFile, nullptr, cv::paths::Durability::Unsynced);
  shown_ = name;
  // The old timer stops before the new page arrives, so scrolling starts afresh with it.
  view_->StopScrollTimer();
  scrolling_ = false;
  view_->WriteHtml(page.page);
  if (settings_.autoscroll) view_->StartScrollTimer(GetScrollInterval(settings_.autoscrollspeed));
  view_->FocusBrowser();
  // Merging after display leaves the current page up; the next step then starts from the first
  // entry.
  if (settings_.shownew && list_.MergeLatestAll(folder_)) list_.SetCurrent(0);
}

}  // namespace cv::saver
