// The call frames of a run and the text they hold (each frame's VAR, the ten stored values), with their bounds.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "engine/ScriptTypes.h"

namespace cv::engine {

inline constexpr size_t kMaxCallFrames = 1000;
// VAR may hold a whole page (at most 32 MiB), but a script that keeps doubling it must end
// with an error rather than take the program down when memory runs out.
inline constexpr size_t kMaxVarBytes = size_t(64) << 20;
// Every frame has its own VAR, so the per-VAR bound alone lets a script recursing a thousand
// frames deep hold 64 GB: the text of all VARs and stored values together is bounded as well.
inline constexpr size_t kMaxHeldTextBytes = size_t(256) << 20;

// Frames are reached by index (a frame may push others above itself while it runs) and held by
// pointer so that a reference to one survives a push. HeldBytes is kept up to date by the owner
// calling VarChanged after each command and by Store and Erase; it is not recomputed.
class CallStack {
 public:
  // 0, or -301 with the reason in *error when the stack is full.
  int Push(int processIndex, bool repeat, int listIndex, std::string* error);
  void Erase(int index);
  // Drops every frame; the stored values stay (EndRun), unless Reset (a new run).
  void Clear();
  void Reset();

  int Size() const { return static_cast<int>(frames_.size()); }
  bool Empty() const { return frames_.empty(); }
  int TopIndex() const { return Size() - 1; }
  CallFrame& At(int index) { return *frames_.at(static_cast<size_t>(index)); }
  CallFrame& Top() { return *frames_.back(); }

  // A frame's VAR went from before bytes to its present size.
  void VarChanged(size_t before, const CallFrame& frame) { held_ = Less(held_, before) + frame.VAR.size(); }
  // STORE_VAR_n (1..10).
  void Store(int number, const std::string& value);
  // RETRIEVE_VAR_n (1..10); empty when never stored.
  const std::string& Stored(int number) const { return stored_.at(static_cast<size_t>(number - 1)); }

  // The bytes all VARs and stored values hold now.
  size_t HeldBytes() const { return held_; }

 private:
  // The count never wraps, even when a test set a VAR behind the stack's back.
  static size_t Less(size_t a, size_t b) { return a > b ? a - b : 0; }

  std::vector<std::unique_ptr<CallFrame>> frames_;
  std::array<std::string, 10> stored_;
  size_t held_ = 0;
};

}  // namespace cv::engine
