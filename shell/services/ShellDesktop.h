// What the frame's services need of the desktop besides the page: clipboard, file chooser, title dialog, links.
#pragma once

#include <memory>
#include <string>

#include "platform/wintypes.h"

namespace cv::shell {

// The frame logic knows no toolkit; the desktop program plugs a GTK implementation in. Absent:
// no clipboard text, every dialog cancelled, no link leaves.
class IShellDesktop {
 public:
  virtual ~IShellDesktop() = default;
  // The clipboard's text; false when it holds none.
  virtual bool ReadClipboardText(std::string* text) = 0;
  // A save-file dialog for a .bv3 book ("Bv3News" proposed, ".bv3" added to a name without it, the
  // replacing of an existing file confirmed), started in the folder of the last book, else the
  // documents folder; false when cancelled.
  virtual bool ChooseBookFile(std::string* path) = 0;
  // The news posting's title dialog (CTitleEditDialog); true for OK with the edited title.
  virtual bool EditPostingTitle(std::string* title) = 0;
  // A mail or web link for the desktop's default program (OpenExternalLink).
  virtual bool OpenLink(const std::string& url) = 0;
  // The system's message box that only informs.
  virtual void Tell(const std::string& text, const std::string& caption) = 0;
};

std::shared_ptr<IShellDesktop> AbsentShellDesktop();

}  // namespace cv::shell
