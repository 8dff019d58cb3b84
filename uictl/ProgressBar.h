// CProgressBar: the status bar's progress control, also a listener of the compiler's sinks.
#pragma once

#include <string>

#include "bookc/BookSourceExporter.h"
#include "bookc/MessageSink.h"

namespace cv::uictl {

struct BarRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const BarRect&) const = default;
};

// The status bar around the control, as the control sees it (GTK behind it, a recorder in tests).
class IStatusBarPane {
 public:
  virtual ~IStatusBarPane() = default;
  virtual BarRect GetPaneRect(int pane) = 0;
  // Width of text in the status bar's font.
  virtual int MeasureText(const std::string& text) = 0;
  virtual std::string GetPaneText(int pane) = 0;
  virtual void SetPaneText(int pane, const std::string& text) = 0;
  virtual void MoveBar(const BarRect& rect) = 0;
  virtual void ShowBar(bool show) = 0;
  virtual bool IsBarVisible() = 0;
  // The bar's range and position as drawn.
  virtual void ShowProgress(int lower, int upper, int position) = 0;
  virtual void Repaint() = 0;
};

// Lives in one pane of the status bar, right of a label. Until Create gives it a pane (and
// after Detach) it has no window: SetRange and SetPos answer 0 and nothing is shown, as for the
// program's frame member that never gets one.
class CProgressBar : public cv::bookc::CMessageListener, public cv::bookc::IExportProgress {
 public:
  // The framework's idle text of pane 0.
  static constexpr const char* kIdleMessage = "Ready";

  CProgressBar() = default;
  ~CProgressBar() override;
  CProgressBar(const CProgressBar&) = delete;
  CProgressBar& operator=(const CProgressBar&) = delete;

  // Places the control in pane of the status bar, taking sizePercent of the width the label
  // leaves; keeps the pane's text for Clear. False without a status bar.
  bool Create(IStatusBarPane* statusBar, int pane, int sizePercent);
  void Detach();
  bool HasWindow() const { return bar_ != nullptr; }

  void SetText(const std::string& text) override;
  int SetRange(int lower, int upper, int step) override;
  int SetPos(int position) override;
  void StepIt() override;
  void Clear();

  // Listener of the compiler: kind 0 sets the range 0 .. value (step 1), kind 1 advances one step
  // whatever its value, kind 2 goes back to 0. Output shows a message as the label when it
  // differs from the last one; GetString gives the program's own text of a message (a copy kept
  // until the next call), which exists only for "Writing search index ...".
  void OnProgress(int kind, unsigned value) override;
  void Output(int kind, const std::u16string& text) override;
  const char16_t* GetString(unsigned id) override;

  // Where the bar goes in a pane: right of the label and four spaces, sizePercent of what is
  // left, a tenth of the height in from top and bottom.
  static BarRect LayoutBar(const BarRect& pane, int labelWidth, int spaceWidth, int sizePercent);

  const std::string& GetLabel() const { return label_; }
  int GetPos() const { return position_; }
  int GetLower() const { return lower_; }
  int GetUpper() const { return upper_; }

 private:
  void Layout();

  IStatusBarPane* bar_ = nullptr;
  int pane_ = 0;
  int size_ = 100;
  std::string label_;
  std::string savedPaneText_;
  std::string lastOutput_;
  std::u16string returned_;
  BarRect lastRect_;
  int lower_ = 0;
  int upper_ = 100;
  int step_ = 10;
  int position_ = 0;
};

}  // namespace cv::uictl
