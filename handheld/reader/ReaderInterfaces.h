// The small seams between the reader's display-free logic and its windows: progress and questions.
#pragma once

#include <cstdint>
#include <string>

namespace cv::reader {

// What a long store operation drives; the progress window implements it over the list or the view.
class IProgress {
 public:
  virtual ~IProgress() = default;
  virtual void Start(uint32_t total) = 0;
  virtual void Step() = 0;
  virtual void Hide() = 0;
};

// Questions the store asks the user while moving the data, and the message pump it runs after them.
class IReaderPrompt {
 public:
  virtual ~IReaderPrompt() = default;
  // Yes/No with the exclamation icon; true is Yes.
  virtual bool AskYesNo(const std::string& text) = 0;
  virtual void PumpWaitingMessages() = 0;
};

}  // namespace cv::reader
