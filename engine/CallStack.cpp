// Pushing and dropping call frames and storing values, with the byte count of the text they hold.
#include "engine/CallStack.h"

#include "engine/EngineErrors.h"
#include "engine/EngineMessages.h"

namespace cv::engine {

// Changes the frames and stored values together with the running count of their text. Push leaves
// the count alone: text a VAR gains later enters it through VarChanged, while Erase, Clear and
// Store adjust it here.
int CallStack::Push(int processIndex, bool repeat, int listIndex, std::string* error) {
  if (frames_.size() >= kMaxCallFrames) {
    *error = msg::TooManyFrames(kMaxCallFrames);
    return kErrSyntax;
  }
  auto frame = std::make_unique<CallFrame>();
  frame->processIndex = processIndex;
  frame->repeat = repeat;
  frame->listIndex = listIndex;
  frames_.push_back(std::move(frame));
  return kOk;
}

void CallStack::Erase(int index) {
  // Must come before the erase, which destroys the VAR being measured.
  held_ = Less(held_, frames_.at(static_cast<size_t>(index))->VAR.size());
  frames_.erase(frames_.begin() + index);
}

void CallStack::Clear() {
  // Only the VARs leave the count, because the stored values outlive the frames here.
  for (const auto& frame : frames_) held_ = Less(held_, frame->VAR.size());
  frames_.clear();
}

void CallStack::Reset() {
  frames_.clear();
  stored_ = {};
  held_ = 0;
}

void CallStack::Store(int number, const std::string& value) {
  std::string& slot = stored_.at(static_cast<size_t>(number - 1));
  // Needs the slot's old size, so it runs before the assignment: 5 bytes stored over 8 lower the
  // count by 3.
  held_ = Less(held_, slot.size()) + value.size();
  slot = value;
}

}  // namespace cv::engine
