// CReaderApp: the reader's start-up, its 240 x 320 screen window, and the services its windows share.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "handheld/host/Device.h"
#include "handheld/host/DeviceWindows.h"

namespace cv::reader {

class CMainFrame;

// Message-box icons and buttons, as the reader asks for them.
enum MessageBoxFlags : int { kMbOk = 0x0, kMbYesNo = 0x4, kMbQuestion = 0x20, kMbExclamation = 0x30 };
enum MessageBoxAnswer : int { kIdOk = 1, kIdYes = 6, kIdNo = 7 };

// The handheld's screen: a fixed 240 x 320 window holding the navigation bar (the handheld's
// task bar, which carries the active window's title) over the pages of the frame and dialogs.
// A dialog is a page shown over the frame until it ends; only one page takes input at a time.
class ReaderScreen {
 public:
  ReaderScreen(int width, int height, int barHeight);
  ~ReaderScreen();
  GtkWidget* Window() const { return window_; }
  void AddPage(GtkWidget* page);
  void ShowPage(GtkWidget* page);
  void RemovePage(GtkWidget* page);
  void SetTitle(const std::string& title);
  std::string Title() const;
  void ShowBar(bool show);
  bool BarShown() const;
  // A turned handheld: the screen takes the new size and every page lays itself out again.
  void SetSize(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int BarHeight() const { return barHeight_; }
  // Key presses go to whoever holds the screen's keys (the frame, or the dialog on top).
  void SetKeyHandler(std::function<bool(guint keyval)> handler) { keyHandler_ = std::move(handler); }

 private:
  static gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer self);
  GtkWidget* window_ = nullptr;
  GtkWidget* bar_ = nullptr;
  GtkWidget* title_ = nullptr;
  GtkWidget* stack_ = nullptr;
  int width_, height_, barHeight_;
  std::function<bool(guint)> keyHandler_;
};

class CReaderApp {
 public:
  // Reads the display resolution, points the registry at the handheld's, loads the
  // preferences and the key map, and creates the frame.
  bool InitInstance(const std::filesystem::path& root);
  void ExitInstance();

  ReaderScreen& Screen() { return *screen_; }
  CMainFrame& Frame() { return *frame_; }
  const handheld::DeviceRoot& Device() const { return *device_; }
  int LogPixelsX() const { return logPixelsX_; }
  int Scale() const;

  // How a message box is answered: by the user, or by a test's script.
  using MessageBoxHandler = std::function<int(const std::string& text, const std::string& caption, int flags)>;
  void SetMessageBoxHandler(MessageBoxHandler handler) { messageBox_ = std::move(handler); }
  int MessageBox(const std::string& text, const std::string& caption, int flags);
  // What the exit command does (the main loop's end, or a test's note).
  void SetQuitHandler(std::function<void()> quit) { quit_ = std::move(quit); }
  void Quit();
  // The frame was closed (by another program of the handheld) before the main loop ran.
  bool Closing() const { return closing_; }

 private:
  // The frame's window as the handheld's other programs find it (the installer asks it to close).
  void ShowFrameWindow();
  void DestroyFrameWindow();
  static gboolean OnFrameMessages(gint fd, GIOCondition, gpointer self);

  std::unique_ptr<handheld::DeviceRoot> device_;
  std::unique_ptr<handheld::DeviceWindow> frameWindow_;
  guint frameWindowSource_ = 0;
  bool closing_ = false;
  GtkWidget* activeBox_ = nullptr;  // the message box waiting for its answer
  std::unique_ptr<ReaderScreen> screen_;
  std::unique_ptr<CMainFrame> frame_;
  int logPixelsX_ = 96;
  MessageBoxHandler messageBox_;
  std::function<void()> quit_;
};

CReaderApp& TheApp();

// The maker's web-site host, named at the end of the empty-database message.
constexpr const char* kMakerHost = "www.veltrane.example";

}  // namespace cv::reader
