// The order in which the update starts its script threads and waits for them, as plain data.
#pragma once

#include <cstddef>
#include <vector>

namespace cv::update {

// One step of the plan: start the thread of job `job`, or wait for the threads of jobs
// first..last (both included).
struct BatchStep {
  enum Kind { kStart, kWait } kind;
  size_t job;    // kStart
  size_t first;  // kWait
  size_t last;   // kWait

  bool operator==(const BatchStep&) const = default;
};

// n jobs: the first batch runs jobs 0-5 together, every later batch at most five (6-10,
// 11-15, ...). After starting job i the plan waits when i is a non-zero multiple of five, or
// when i is the last job; each wait covers the threads started since the previous wait (the
// earlier ones have ended), so no wait holds more than six threads.
std::vector<BatchStep> PlanScriptBatches(size_t jobCount);

}  // namespace cv::update
