// Progress sink: turns positions against a total into percentages for a listener.
#pragma once

#include <cstdint>

#include "bookc/MessageSink.h"

namespace cv::bookc {

// Reports a percentage only when it changes, so long loops can call SetPosition freely.
class CProgressSink {
 public:
  CProgressSink() = default;
  virtual ~CProgressSink() = default;
  CProgressSink(const CProgressSink&) = delete;
  CProgressSink& operator=(const CProgressSink&) = delete;

  int AttachListener(CProgressListener* listener);
  CProgressListener* GetProgressListener() const { return listener_; }

  void Begin(uint64_t total);
  void Advance(uint64_t amount);
  void SetPosition(uint64_t position);
  void End();

  uint64_t GetTotal() const { return total_; }
  uint64_t GetPosition() const { return position_; }

 protected:
  virtual int OnProgressListenerAttached(CProgressListener* listener);

 private:
  CProgressListener* listener_ = nullptr;
  uint32_t lastPercent_ = 0;
  uint64_t total_ = 0;
  uint64_t position_ = 0;
  bool busy_ = false;
};

}  // namespace cv::bookc
