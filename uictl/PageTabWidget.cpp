// CPageTabWidget: the notebook's tab changes drive CPageTabCtrl, which places the page widgets.
#include "uictl/PageTabWidget.h"

#include <algorithm>

namespace cv::uictl {

// Puts the caller's page widgets over an ordinary notebook whose own pages are empty labels, so
// the notebook supplies just the tabs and the frame. A tab click arrives in OnSwitchPage and goes
// on to Select, which hands the geometry and the index to tabs_; WidgetPage is the adapter through
// which that logic shows, moves and destroys a widget. The notebook and tabs_ each keep a list of
// pages, and AddPage appends to both so that one index serves for both.
class CPageTabWidget::WidgetPage : public ITabPage {
 public:
  WidgetPage(GtkWidget* fixed, GtkWidget* widget) : fixed_(fixed), widget_(widget) {
    // Owning a reference keeps widget_ valid until the destructor, even after DestroyPage has
    // taken it out of the fixed.
    g_object_ref_sink(widget_);
    // Shown only by the tab logic, not by a show-all of the window around it.
    gtk_widget_set_no_show_all(widget_, TRUE);
    gtk_fixed_put(GTK_FIXED(fixed_), widget_, 0, 0);
  }
  ~WidgetPage() override { g_object_unref(widget_); }
  void ShowPage(bool show) override {
    if (show) {
      // show_all skips a widget that has the no-show-all flag, so the flag is lifted for this one
      // call.
      gtk_widget_set_no_show_all(widget_, FALSE);
      gtk_widget_show_all(widget_);
      gtk_widget_set_no_show_all(widget_, TRUE);
    } else {
      gtk_widget_hide(widget_);
    }
  }
  void PlacePage(const PageRect& r) override {
    gtk_fixed_move(GTK_FIXED(fixed_), widget_, r.x, r.y);
    // At least 1 each way, because GTK reads -1 as "natural size" and a very small control could
    // otherwise produce it.
    gtk_widget_set_size_request(widget_, std::max(1, r.width), std::max(1, r.height));
  }
  void DestroyPage() override { gtk_widget_destroy(widget_); }

 private:
  GtkWidget* fixed_;
  GtkWidget* widget_;
};

CPageTabWidget::CPageTabWidget(int width, int height) : width_(width), height_(height) {
  fixed_ = gtk_fixed_new();
  g_object_ref_sink(fixed_);
  notebook_ = gtk_notebook_new();
  gtk_widget_set_size_request(notebook_, width, height);
  gtk_fixed_put(GTK_FIXED(fixed_), notebook_, 0, 0);
  tabs_ = std::make_unique<CPageTabCtrl>(this);
  g_signal_connect(notebook_, "switch-page", G_CALLBACK(&CPageTabWidget::OnSwitchPage), this);
  gtk_widget_show(notebook_);
  gtk_widget_show(fixed_);
}

CPageTabWidget::~CPageTabWidget() {
  // The handler goes first: tearing down the notebook can emit switch-page, which would reach
  // Select after tabs_ is gone.
  g_signal_handlers_disconnect_by_data(notebook_, this);
  tabs_.reset();
  gtk_widget_destroy(fixed_);
  g_object_unref(fixed_);
}

int CPageTabWidget::AddPage(const std::string& title, GtkWidget* page) {
  // A notebook refuses to switch to a page whose child is hidden, so even the empty label must be
  // shown.
  GtkWidget* empty = gtk_label_new("");
  gtk_widget_show(empty);
  // Appending the first page makes the notebook switch to it at once, before tabs_ knows of any
  // such page.
  g_signal_handlers_block_by_func(notebook_, reinterpret_cast<gpointer>(&CPageTabWidget::OnSwitchPage), this);
  gtk_notebook_append_page(GTK_NOTEBOOK(notebook_), empty, gtk_label_new(title.c_str()));
  g_signal_handlers_unblock_by_func(notebook_, reinterpret_cast<gpointer>(&CPageTabWidget::OnSwitchPage), this);
  const int index = tabs_->AddPage(new WidgetPage(fixed_, page), true, nullptr);
  if (tabs_->GetCurrent() < 0) Select(index);
  return index;
}

void CPageTabWidget::Select(int index) {
  // The tab row's height: the notebook's allocation less its (empty) page's.
  GtkWidget* page = gtk_notebook_get_nth_page(GTK_NOTEBOOK(notebook_), 0);
  // Used until GTK has laid the page out. Afterwards, a notebook of 240 with a page of 205 gives
  // 240 - 205 - 2 = 33.
  int tabHeight = 30;
  if (page != nullptr && gtk_widget_get_allocated_height(page) > 1) {
    tabHeight = std::max(1, gtk_widget_get_allocated_height(notebook_) - gtk_widget_get_allocated_height(page) - 2);
  }
  tabs_->SetGeometry(width_, height_, 80, tabHeight, 1, TabSide::Top);
  tabs_->Select(index);
  // On a click this handler runs before the notebook's own switch, so the old page is still
  // current here. Without the block, setting the page would call Select again without end.
  if (gtk_notebook_get_current_page(GTK_NOTEBOOK(notebook_)) != index) {
    g_signal_handlers_block_by_func(notebook_, reinterpret_cast<gpointer>(&CPageTabWidget::OnSwitchPage), this);
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook_), index);
    g_signal_handlers_unblock_by_func(notebook_, reinterpret_cast<gpointer>(&CPageTabWidget::OnSwitchPage), this);
  }
}

void CPageTabWidget::OnSwitchPage(GtkNotebook*, GtkWidget*, guint index, gpointer self) {
  static_cast<CPageTabWidget*>(self)->Select(static_cast<int>(index));
}

void* CPageTabWidget::GetFocus() {
  GtkWidget* top = gtk_widget_get_toplevel(fixed_);
  // Outside a window the toplevel is not a GtkWindow, and the answer is null.
  return GTK_IS_WINDOW(top) ? gtk_window_get_focus(GTK_WINDOW(top)) : nullptr;
}

void CPageTabWidget::SetFocus(void* window) {
  if (window != nullptr) gtk_widget_grab_focus(GTK_WIDGET(window));
}

}  // namespace cv::uictl
