// Progress sink: percentages reported on change only.
#include "bookc/ProgressSink.h"

namespace cv::bookc {

// Turns positions into whole percentages and calls the listener when the percentage changes. Begin
// sets the total, Advance and SetPosition move within it, and End clears the position but keeps
// the total. Attaching from inside the attach hook is refused with 1.
int CProgressSink::AttachListener(CProgressListener* listener) {
  if (busy_) return 1;
  listener_ = listener;
  busy_ = true;
  int result = OnProgressListenerAttached(listener);
  busy_ = false;
  return result;
}

int CProgressSink::OnProgressListenerAttached(CProgressListener*) { return 0; }

void CProgressSink::Begin(uint64_t total) {
  if (listener_ != nullptr) listener_->OnProgress(kProgressBegin, 100);
  // Still measured against the previous total, if there was one.
  SetPosition(0);
  total_ = total;
  position_ = 0;
  lastPercent_ = 0;
}

void CProgressSink::Advance(uint64_t amount) { SetPosition(position_ + amount); }

void CProgressSink::SetPosition(uint64_t position) {
  // Without a total nothing is reported and the position stays put.
  if (total_ == 0) return;
  if (position > total_) position = total_;
  // position <= total, so position * 100 overflows only for totals beyond 2^57 bytes.
  uint32_t percent = static_cast<uint32_t>(position >= UINT64_MAX / 100 ? position / (total_ / 100)
                                                                         : position * 100 / total_);
  // With a total of 200, positions 2 and 3 both give 1, so the second makes no call.
  if (percent != lastPercent_) {
    if (listener_ != nullptr) listener_->OnProgress(kProgressPercent, percent);
    lastPercent_ = percent;
  }
  position_ = position;
}

void CProgressSink::End() {
  if (listener_ != nullptr) listener_->OnProgress(kProgressEnd, 0);
  position_ = 0;
  lastPercent_ = 0;
}

}  // namespace cv::bookc
