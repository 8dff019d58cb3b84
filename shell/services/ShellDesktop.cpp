// The desktop seams of the frame services when no desktop is plugged in.
#include "shell/services/ShellDesktop.h"

namespace cv::shell {

namespace {

class NoShellDesktop final : public IShellDesktop {
 public:
  bool ReadClipboardText(std::string*) override { return false; }
  bool ChooseBookFile(std::string*) override { return false; }
  bool EditPostingTitle(std::string*) override { return false; }
  bool OpenLink(const std::string&) override { return false; }
  void Tell(const std::string&, const std::string&) override {}
};

}  // namespace

std::shared_ptr<IShellDesktop> AbsentShellDesktop() { return std::make_shared<NoShellDesktop>(); }

}  // namespace cv::shell
