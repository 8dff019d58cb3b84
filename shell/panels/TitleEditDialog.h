// CTitleEditDialog: the modal dialog in which the user may edit an article's title before it is posted.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

namespace cv::shell {

class CTitleEditDialog {
 public:
  static constexpr char kCaption[] = "KPX- Edit title if you need to";

  void SetTitle(const std::string& title) { title_ = title; }
  const std::string& GetTitle() const { return title_; }
  // Modal over owner; IDOK (1) keeps the edited text, IDCANCEL (2) leaves the title as it was.
  // F9 confirms like OK. onShown runs once the dialog is on the screen (for tests).
  int DoModal(GtkWindow* owner, std::function<void(GtkWidget* dialog, GtkWidget* entry)> onShown = {});

 private:
  std::string title_;
};

}  // namespace cv::shell
