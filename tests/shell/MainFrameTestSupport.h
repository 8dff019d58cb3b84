// Stand-ins for the main frame's tests: a recording window, a frame with recorded timers, fresh roots.
#pragma once

#include "platform/comreg/comreg.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/RegistryKey.h"
#include "platform/msgloop.h"
#include "platform/pagehost/FakePageHost.h"
#include "shell/services/FrameWindow.h"
#include "shell/frame/MainFrame.h"
#include "shell/view/PageContract.h"
#include "shell/services/ProgramState.h"
#include "tests/support/FrameRoots.h"
#include "tests/support/TestEnv.h"

namespace cv::test {

// A window that keeps its rectangle and says what was asked of it.
class RecordingWindow : public shell::IFrameWindow {
 public:
  shell::CvRect rect{100, 100, 900, 700};
  shell::CvRect work{0, 0, 1280, 800};
  bool visible = false;
  bool maximized = false;
  bool fullScreen = false;
  bool destroyed = false;
  std::vector<std::string> calls;

  void Show() override { visible = true, calls.push_back("show"); }
  void Hide() override { visible = false, calls.push_back("hide"); }
  bool IsVisible() override { return visible; }
  void Iconify() override { calls.push_back("iconify"); }
  void Present() override { visible = true, calls.push_back("present"); }
  shell::CvRect GetWindowRect() override { return rect; }
  void MoveWindow(const shell::CvRect& r) override { rect = r, calls.push_back("move"); }
  bool IsMaximized() override { return maximized; }
  void Maximize() override { maximized = true, calls.push_back("maximize"); }
  void Restore() override { maximized = false, calls.push_back("restore"); }
  shell::CvRect DesktopRect() override { return {0, 0, 1280, 800}; }
  void SetFullScreen(bool on) override { fullScreen = on, calls.push_back(on ? "fullscreen" : "unfullscreen"); }
  void BeginDrag(shell::FrameEdge edge, int, int x, int y, uint32_t) override {
    calls.push_back("drag " + std::to_string(edge) + " " + std::to_string(x) + "," + std::to_string(y));
  }
  void Destroy() override { destroyed = true, calls.push_back("destroy"); }
  shell::WindowPlacementData GetPlacement() override { return {0, shell::SW_SHOWNORMAL, rect}; }
  void SetPlacement(const shell::WindowPlacementData& p) override { rect = p.normal; }
  bool IsMinimized() override { return false; }
  shell::CvRect WorkArea() override { return work; }
};

// The frame with its timers recorded instead of set.
class TestFrame : public shell::CMainFrame {
 public:
  using CMainFrame::CMainFrame;
  std::map<UINT, UINT> timers;
  std::vector<std::string> timerLog;

 protected:
  void SetFrameTimer(UINT id, UINT ms) override {
    timers[id] = ms;
    timerLog.push_back("set " + std::to_string(id) + " " + std::to_string(ms));
  }
  void KillFrameTimer(UINT id) override {
    timers.erase(id);
    timerLog.push_back("kill " + std::to_string(id));
  }
};

// The main page as the frame finds it: every element it connects and the functions it reads.
inline void DefineMainPage(pagehost::FakePageHost& page) {
  for (const char* id : shell::kClickSinkIds) page.AddElement(id);
  for (const char* id : shell::kKeyUpSinkIds) page.AddElement(id);
  page.AddElement("SubjectList");
  page.AddElement("IDCategoryList");
  page.AddFrame(shell::kContentFrame, false);
  page.DefineFunction("GetSubjectListWidth", "240");
}

// A frame over the fake page with its two lists, started quietly: the list control registered,
// the articles folder made, no start-up purge and no automatic or first-run update, and the page's
// lists, content frame and header. Empty, or what went wrong.
inline std::string PrepareListFrame(pagehost::FakePageHost& page, const std::filesystem::path& articles) {
  const char* bin = std::getenv("CORVANE_BIN_DIR");
  std::string error;
  if (comreg::RegisterServer(std::filesystem::path(bin ? bin : ".") / "libBv3VList.so", &error) != comreg::kOk)
    return "the list control cannot be registered: " + error;
  std::filesystem::create_directories(articles / "aml");
  CRegistryKey settings(reg::Root::LocalMachine, store::kSettingsKeyPath);
  settings.WriteDWord("purgeVal", 0);
  settings.WriteDWord("AutoUpdate", 0);
  settings.WriteDWord("FirstTime", 0);
  for (const char* id : {"SubjectList", "IDCategoryList", "IDCellButtonAll", "IDCellButtonNormalEdge"})
    page.AddElement(id);
  page.AddFrame(shell::kContentFrame, false);
  page.DefineFunction("CV_AddHeaderText", "");
  return {};
}

}  // namespace cv::test
