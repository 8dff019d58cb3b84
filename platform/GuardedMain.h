#pragma once
// A program's main in one line: runs its body so that no exception leaves main, and says on stderr, with the
// program's name, what went wrong.
#include <cstdio>
#include <exception>

namespace cv {

template <class Body>
int GuardedMain(const char* program, int failureCode, Body&& body) noexcept {
  try {
    return body();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
  } catch (...) {
    std::fprintf(stderr, "%s: unexpected failure\n", program);
  }
  return failureCode;
}

}  // namespace cv
