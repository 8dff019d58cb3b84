// The program-wide state of the desktop program.
#include "shell/services/ProgramState.h"

namespace cv::shell {

void ProgramWide::Reset() { exiting = false; }

ProgramWide& Program() {
  static ProgramWide program;
  return program;
}

}  // namespace cv::shell
