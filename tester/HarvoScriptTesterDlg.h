// CHarvoScriptTesterDlg: the tester's window with its script list, output list and two buttons.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tester/HarvoTester.h"

namespace cv::tester {

// The dialog runs a test on its own (the main) thread and keeps itself live by dispatching the
// waiting events at every row the engine reports. While a run lasts, Test cannot start a second
// run inside the first, and closing the window waits for the run's end.
class CHarvoScriptTesterDlg : public ITesterOutput {
 public:
  explicit CHarvoScriptTesterDlg(std::filesystem::path folder = TestFolder());
  ~CHarvoScriptTesterDlg() override;
  CHarvoScriptTesterDlg(const CHarvoScriptTesterDlg&) = delete;
  CHarvoScriptTesterDlg& operator=(const CHarvoScriptTesterDlg&) = delete;

  GtkWidget* Window() const { return window_; }
  // Message boxes go here; a modal GTK message box unless a test sets another.
  void SetMessageBox(std::function<void(const std::string&)> box) { messageBox_ = std::move(box); }
  // Called when the window has closed (and no run is in progress).
  void SetOnClosed(std::function<void()> closed) { onClosed_ = std::move(closed); }

  void OnInitDialog();
  void OnTestScript();
  void OnClear();
  void OnAbout();
  bool Running() const { return running_; }

  std::vector<std::string> ScriptRows() const;
  std::vector<std::string> OutputRows() const;
  void SelectScript(int row);  // -1 selects none

  // ITesterOutput
  void AppendRow(const std::string& text) override;
  void Pump() override;

 private:
  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self);
  void Closed();

  std::filesystem::path folder_;
  std::vector<std::string> scripts_;
  GtkWidget* window_ = nullptr;
  GtkListStore* scriptStore_ = nullptr;
  GtkListStore* outputStore_ = nullptr;
  GtkWidget* scriptList_ = nullptr;
  GtkWidget* outputList_ = nullptr;
  GtkWidget* testButton_ = nullptr;
  std::function<void(const std::string&)> messageBox_;
  std::function<void()> onClosed_;
  bool running_ = false;
  bool closeAfterRun_ = false;
};

}  // namespace cv::tester
