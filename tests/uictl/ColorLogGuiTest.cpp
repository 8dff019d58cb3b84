// The colour log window under Xvfb, used with the real pointer (xdotool): its scroll bars move the
// bottom line and the rows sideways, a tilted wheel scrolls sideways and never a line, the text area
// shows the I-beam, and a new font gives new character widths, line heights and ranges.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/MainLoopWait.h"
#include "tests/support/Screenshot.h"
#include "uictl/ColorLogWnd.h"

namespace cv::uictl {
namespace {

using test::WaitFor;

bool HaveXdotool() { return std::system("command -v xdotool > /dev/null 2>&1") == 0; }
int Shell(const std::string& command) { return test::RunWhileLooping(command); }

class ColorLogGui : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "needs a display (xvfb-run)";
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), 360, 200);
    gtk_window_move(GTK_WINDOW(window_), 0, 0);
    log_ = std::make_unique<CColorLogWnd>();
    gtk_container_add(GTK_CONTAINER(window_), log_->Widget());
    log_->SetFont("Monospace 10");
    log_->SetWordWrap(false);
    for (int i = 0; i < 60; ++i) {
      std::string line = "\x03" "2line " + std::to_string(i) + "\x03" "1 of the log";
      if (i % 10 == 3) line += " and a very long tail that runs far past the right edge of the window, " + std::string(60, 'x');
      log_->AddLine(line);
    }
    gtk_widget_show_all(window_);
    ASSERT_TRUE(WaitFor([&] { return gtk_widget_get_mapped(window_) && gtk_widget_get_allocated_width(log_->TextArea()) > 100; }));
    ASSERT_TRUE(test::WaitDrawn(window_));
  }
  void TearDown() override {
    log_.reset();
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }
  // The screen point at x, y of a widget (negative: from its right or bottom edge).
  std::pair<int, int> ScreenOf(GtkWidget* widget, int x, int y) {
    GtkAllocation a;
    gtk_widget_get_allocation(widget, &a);
    gint ox = 0, oy = 0;
    gdk_window_get_origin(gtk_widget_get_window(widget), &ox, &oy);
    return {ox + a.x + (x < 0 ? a.width + x : x), oy + a.y + (y < 0 ? a.height + y : y)};
  }
  // Buttons 4-7 of the X server are the wheel: up, down, tilted left, tilted right.
  int PointerAt(GtkWidget* widget, int x, int y, const std::string& action) {
    const auto [sx, sy] = ScreenOf(widget, x, y);
    return Shell("xdotool mousemove " + std::to_string(sx) + " " + std::to_string(sy) + " sleep 0.1 " + action);
  }
  int Line() { return log_->Log().GetCurrentLine(); }
  int Offset() { return log_->Log().GetHorizontalOffset(); }

  GtkWidget* window_ = nullptr;
  std::unique_ptr<CColorLogWnd> log_;
};

TEST_F(ColorLogGui, TheWheelAndTheScrollBarsMoveTheLinesAndTheRows) {
  if (!HaveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  GtkWidget* area = log_->TextArea();
  // The view follows the end; the vertical bar shows it at its bottom line, the horizontal one
  // spans the widest row.
  ASSERT_EQ(Line(), 59);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(log_->VerticalRange()), 59);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_upper(log_->VerticalRange()), 60);
  const int client = gtk_widget_get_allocated_width(area);
  EXPECT_GT(log_->GetWidestRow(), client);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_upper(log_->HorizontalRange()), log_->GetWidestRow());
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_page_size(log_->HorizontalRange()), client);

  // The wheel: three lines up.
  ASSERT_EQ(PointerAt(area, 60, 60, "click --repeat 3 --delay 50 4"), 0);
  ASSERT_TRUE(WaitFor([&] { return Line() == 56; })) << Line();
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(log_->VerticalRange()), 56);
  // The tilted wheel: sideways by a character each, the bottom line stays.
  ASSERT_EQ(PointerAt(area, 60, 60, "click --repeat 2 --delay 50 7"), 0);
  ASSERT_TRUE(WaitFor([&] { return Offset() == 2 * log_->GetCharWidth(); })) << Offset();
  EXPECT_EQ(Line(), 56) << "a sideways wheel moved the lines";
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(log_->HorizontalRange()), Offset());
  test::SaveScreenshot(window_, "colour_log_scrolled");
  ASSERT_EQ(PointerAt(area, 60, 60, "click --repeat 3 --delay 50 6"), 0);
  ASSERT_TRUE(WaitFor([&] { return Offset() == 0; })) << Offset();
  EXPECT_EQ(Line(), 56);

  // The vertical bar: a press near its top takes the bottom line up, one near its bottom down.
  GtkWidget* vbar = gtk_grid_get_child_at(GTK_GRID(log_->Widget()), 1, 0);
  ASSERT_NE(vbar, nullptr);
  ASSERT_EQ(PointerAt(vbar, 4, 6, "click 1"), 0);
  ASSERT_TRUE(WaitFor([&] { return Line() < 56; })) << Line();
  const int up = Line();
  ASSERT_EQ(PointerAt(vbar, 4, -6, "click 1"), 0);
  ASSERT_TRUE(WaitFor([&] { return Line() > up; })) << Line();
  // The horizontal bar: a press near its right end moves the rows left, within the range.
  GtkWidget* hbar = gtk_grid_get_child_at(GTK_GRID(log_->Widget()), 0, 1);
  ASSERT_NE(hbar, nullptr);
  ASSERT_TRUE(gtk_widget_get_visible(hbar));
  ASSERT_EQ(PointerAt(hbar, -6, 4, "click 1"), 0);
  ASSERT_TRUE(WaitFor([&] { return Offset() > 0; })) << Offset();
  EXPECT_LE(Offset(), log_->GetWidestRow() - client);

  // New lines leave a view scrolled up where it is.
  ASSERT_EQ(PointerAt(area, 60, 60, "click --repeat 5 --delay 50 4"), 0);
  ASSERT_TRUE(WaitFor([&] { return Line() <= 55; })) << Line();
  const int before = Line();
  log_->AddLine("one more");
  EXPECT_EQ(Line(), before);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_upper(log_->VerticalRange()), 61);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(log_->VerticalRange()), before);
}

TEST_F(ColorLogGui, TheTextAreaShowsTheIBeamAndTheBarsDoNot) {
  GdkCursor* cursor = gdk_window_get_cursor(gtk_widget_get_window(log_->TextArea()));
  ASSERT_NE(cursor, nullptr);
  EXPECT_EQ(gdk_cursor_get_cursor_type(cursor), GDK_XTERM);
  GtkWidget* vbar = gtk_grid_get_child_at(GTK_GRID(log_->Widget()), 1, 0);
  ASSERT_NE(vbar, nullptr);
  GdkCursor* overBar = gdk_window_get_cursor(gtk_widget_get_window(vbar));
  EXPECT_TRUE(overBar == nullptr || gdk_cursor_get_cursor_type(overBar) != GDK_XTERM);
}

TEST_F(ColorLogGui, ANewFontGivesNewMeasuresAndRanges) {
  const int width = log_->GetCharWidth(), height = log_->GetLineHeight(), widest = log_->GetWidestRow();
  const int perPage = log_->GetLinesPerPage();
  log_->SetFont("Monospace 20");
  EXPECT_EQ(log_->GetFont(), "Monospace 20");
  EXPECT_GT(log_->GetCharWidth(), width);
  EXPECT_GT(log_->GetLineHeight(), height);
  EXPECT_GT(log_->GetWidestRow(), widest);
  EXPECT_LT(log_->GetLinesPerPage(), perPage);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_upper(log_->HorizontalRange()), log_->GetWidestRow());
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_step_increment(log_->HorizontalRange()), log_->GetCharWidth());

  // With word wrap the rows never stand out: no horizontal bar, no sideways scrolling.
  log_->SetWordWrap(true);
  ASSERT_TRUE(test::WaitDrawn(window_));
  GtkWidget* hbar = gtk_grid_get_child_at(GTK_GRID(log_->Widget()), 0, 1);
  EXPECT_FALSE(gtk_widget_get_visible(hbar));
  EXPECT_EQ(log_->Log().GetHorizontalOffset(), 0);
}

}  // namespace
}  // namespace cv::uictl
