// CProgressBar: range, steps, label and layout of the status bar's progress control.
#include "uictl/ProgressBar.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace cv::uictl {

namespace {

constexpr size_t kMaxOutput = 499;

// The compiler messages the bar looks up in the program's string table. The table holds only
// one of them; every other message reaches the label without a template of the bar's.
constexpr unsigned kAnsweredIds[] = {61205, 61206, 61209, 61211, 61212, 61213, 61214, 61260, 61290, 61291};

struct ProgramString {
  unsigned id;
  const char* text;
};
constexpr ProgramString kProgramStrings[] = {{61260, "Writing search index ..."}};

const char* ProgramStringText(unsigned id) {
  if (std::find(std::begin(kAnsweredIds), std::end(kAnsweredIds), id) == std::end(kAnsweredIds)) return nullptr;
  for (const ProgramString& s : kProgramStrings) {
    if (s.id == id) return s.text;
  }
  return nullptr;
}

}  // namespace

CProgressBar::~CProgressBar() { Clear(); }

bool CProgressBar::Create(IStatusBarPane* statusBar, int pane, int sizePercent) {
  if (statusBar == nullptr) return false;
  bar_ = statusBar;
  pane_ = pane;
  size_ = std::clamp(sizePercent, 0, 100);
  savedPaneText_ = bar_->GetPaneText(pane);
  lastRect_ = BarRect();
  bar_->ShowBar(false);
  Layout();
  return true;
}

void CProgressBar::Detach() {
  Clear();
  bar_ = nullptr;
}

BarRect CProgressBar::LayoutBar(const BarRect& pane, int labelWidth, int spaceWidth, int sizePercent) {
  BarRect r = pane;
  if (labelWidth > 0) r.left += labelWidth + 4 * spaceWidth;
  const int remaining = r.right - r.left;
  r.right -= (100 - sizePercent) * remaining / 100;
  if (r.right < r.left) r.right = r.left;
  const int tenth = (pane.bottom - pane.top) / 10;
  r.top += tenth;
  r.bottom -= tenth;
  return r;
}

void CProgressBar::Layout() {
  if (bar_ == nullptr) return;
  if (bar_->IsBarVisible()) {
    bar_->SetPaneText(pane_, label_);
    bar_->Repaint();
  }
  const int labelWidth = label_.empty() ? 0 : bar_->MeasureText(label_);
  const BarRect r = LayoutBar(bar_->GetPaneRect(pane_), labelWidth, bar_->MeasureText(" "), size_);
  if (!(r == lastRect_)) {
    bar_->MoveBar(r);
    lastRect_ = r;
  }
}

void CProgressBar::SetText(const std::string& text) {
  label_ = text;
  Layout();
}

int CProgressBar::SetRange(int lower, int upper, int step) {
  if (bar_ == nullptr) return 0;
  lower_ = lower;
  upper_ = upper;
  step_ = step;
  position_ = std::clamp(position_, std::min(lower, upper), std::max(lower, upper));
  bar_->ShowProgress(lower_, upper_, position_);
  return 1;
}

int CProgressBar::SetPos(int position) {
  if (bar_ == nullptr) return 0;
  const int previous = position_;
  position_ = position;
  if (!bar_->IsBarVisible()) {
    bar_->ShowBar(true);
    Layout();
  }
  bar_->ShowProgress(lower_, upper_, position_);
  return previous;
}

void CProgressBar::StepIt() {
  if (bar_ == nullptr) return;
  position_ += step_;
  // Past the end the bar starts over from the beginning, as the system's control does.
  if (position_ > upper_) position_ = lower_ + (position_ - upper_);
  bar_->ShowProgress(lower_, upper_, position_);
}

void CProgressBar::Clear() {
  if (bar_ == nullptr) return;
  bar_->ShowBar(false);
  bar_->SetPaneText(pane_, pane_ == 0 ? std::string(kIdleMessage) : savedPaneText_);
  bar_->Repaint();
}

void CProgressBar::OnProgress(int kind, unsigned value) {
  switch (kind) {
    case 0:
      SetRange(0, static_cast<int>(value), 1);
      break;
    case 1:
      // Each new percentage is one step; the sink reports a percentage only when it changed.
      StepIt();
      break;
    case 2:
      SetPos(0);
      break;
    default:
      break;
  }
}

void CProgressBar::Output(int, const std::u16string& text) {
  std::string narrow;
  narrow.reserve(std::min(text.size(), kMaxOutput));
  for (size_t i = 0; i < text.size() && i < kMaxOutput; ++i) narrow += static_cast<char>(text[i] & 0xFF);
  if (narrow == lastOutput_) return;
  lastOutput_ = narrow;
  SetText(narrow);
}

const char16_t* CProgressBar::GetString(unsigned id) {
  returned_.clear();
  const char* text = ProgramStringText(id);
  if (text == nullptr) return nullptr;
  // The table is 8-bit text: each byte becomes one character.
  for (const char* c = text; *c != '\0'; ++c) returned_ += static_cast<char16_t>(static_cast<uint8_t>(*c));
  return returned_.c_str();
}

}  // namespace cv::uictl
