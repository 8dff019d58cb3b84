// IShellDesktop on GTK: the clipboard, a save-file chooser, the title dialog and the link gate.
#pragma once

#include <gtk/gtk.h>

#include <functional>

#include "shell/services/ShellDesktop.h"

namespace cv::shell {

class CShellDesktopGtk final : public IShellDesktop {
 public:
  // owner gives the window the dialogs are modal to (may be null).
  explicit CShellDesktopGtk(std::function<GtkWindow*()> owner) : owner_(std::move(owner)) {}

  bool ReadClipboardText(std::string* text) override;
  bool ChooseBookFile(std::string* path) override;
  bool EditPostingTitle(std::string* title) override;
  bool OpenLink(const std::string& url) override;
  void Tell(const std::string& text, const std::string& caption) override;

 private:
  GtkWindow* Owner() const { return owner_ ? owner_() : nullptr; }
  std::function<GtkWindow*()> owner_;
};

}  // namespace cv::shell
