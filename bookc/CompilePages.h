// The book compile job's two option pages, CCompileSourcePage and CImportOptionsPage, without a display.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bookc/MessageSink.h"
#include "platform/wintypes.h"
#include "tabpages/ColorLog.h"
#include "tabpages/PageTabCtrl.h"

namespace cv::bookc {

// The notification codes a page's controls send with their command.
constexpr int kBnClicked = 0;
constexpr int kEnChange = 0x0300;

// What a page's check boxes, radio buttons, edits and buttons hold and whether each is enabled.
// A window front mirrors them; the user's changes come back through CPageWithControls::Click
// and Type.
class CPageControls {
 public:
  void Add(int id) { controls_.try_emplace(id); }
  bool Has(int id) const { return controls_.count(id) != 0; }
  bool IsChecked(int id) const;
  void SetCheck(int id, bool checked);
  const std::string& GetText(int id) const;
  void SetText(int id, std::string text);
  bool IsEnabled(int id) const;
  void Enable(int id, bool enabled);

 private:
  struct Control {
    bool checked = false;
    bool enabled = true;
    std::string text;
  };
  std::map<int, Control> controls_;
};

// A tab page whose controls exist from its first showing on (the dialog window is made then);
// before that it has none. It is driven as a page of a uictl::CPageTabCtrl.
class CPageWithControls : public uictl::CTabPageDialog, public uictl::ITabPage {
 public:
  CPageWithControls(int templateId, uictl::CTabPageDialog* parent);

  bool HasWindow() const { return shown_; }
  const CPageControls& Controls() const { return controls_; }

  // What the user does: a button pressed (a check box toggles, a radio button is chosen in its
  // group), an edit's text typed. Each sends the control's command; nothing without a window or
  // on a disabled control.
  void Click(int id);
  void Type(int id, std::string text);

  void ShowPage(bool show) override;
  void PlacePage(const uictl::PageRect&) override {}
  void DestroyPage() override {}

 protected:
  virtual void OnFirstShowing() = 0;
  virtual void OnHidden() {}
  virtual bool OnControl(int id, int code) = 0;
  // The radio group a button belongs to (empty: it is a check box or push button).
  virtual std::vector<int> RadioGroupOf(int) const { return {}; }
  virtual bool IsCheckBox(int) const { return false; }

  CPageControls controls_;

 private:
  bool shown_ = false;
};

// The compile window's import options (template 159), also the options its compile asks. The
// values are the constructor's until the page is first shown, which loads them from the registry.
class CImportOptionsPage : public CPageWithControls, public CCompileOptionsProvider {
 public:
  static constexpr std::string_view kRegistryKey = "Software\\Veltrane Ltd.\\Corvane\\Cv\\ImportOptions";
  static constexpr int kTemplateId = 159;
  enum Control : int {
    kFixedSegmentationOff = 1015,
    kFixedSegmentationOn = 1016,
    kSegmentationSize = 1017,
    kProduceLog = 1018,
    kFixedLogPath = 1019,
    kLogPath = 1020,
    kSortAlways = 1021,  // sort type 2
    kSortNever = 1022,   // sort type 1
    kSortAsk = 1023,     // sort type 3
    kSkipPictures = 1024,
    kChooseLogFolder = 1025,
    kSave = 1026,
  };
  static constexpr DWORD kMinSegmentation = 16;
  static constexpr DWORD kMaxSegmentation = 8000;

  explicit CImportOptionsPage(uictl::CTabPageDialog* parent = nullptr);

  // The question box of ConfirmSort: (text id 61327, caption id 61328) -> true on Yes.
  using AskYesNo = std::function<bool(unsigned textId, unsigned captionId)>;
  void SetQuestionBox(AskYesNo ask) { ask_ = std::move(ask); }
  // The folder browser of 1025: (title, in/out folder) -> true when one was chosen.
  using ChooseFolder = std::function<bool(const std::string& title, std::string& folder)>;
  void SetFolderBrowser(ChooseFolder choose) { chooseFolder_ = std::move(choose); }

  bool GetFixedSegmentation(uint32_t& size) override;
  bool ConfirmSort(uint32_t paragraphCount) override;
  bool SkipPictures() override { return skipPictures != 0; }

  // Reads the seven values (missing ones take their defaults); the segmentation size is
  // clamped to 16 .. 8000.
  void LoadFromRegistry();
  // Writes them back in the order of the registry table.
  void SaveToRegistry();

  // The controls from the values, and back; taking them fails (and changes nothing) while the
  // segmentation size is not a whole number in 16 .. 8000.
  void SetControls();
  bool TakeControls();

  DWORD produceLog = 0;
  DWORD fixedLogPath = 0;
  DWORD skipPictures = 0;
  std::string logPath;
  DWORD segmentationSize = 0;
  DWORD fixedSegmentation = 0;
  DWORD sortType = 3;

 protected:
  void OnFirstShowing() override;
  void OnHidden() override { TakeControls(); }
  bool OnControl(int id, int code) override;
  std::vector<int> RadioGroupOf(int id) const override;
  bool IsCheckBox(int id) const override;

 private:
  // 1019 only with 1018 checked; 1020 and 1025 only with both; 1017 only with 1016 chosen.
  void UpdateEnabling();

  AskYesNo ask_;
  ChooseFolder chooseFolder_;
};

// The compile window's source page (template 158): the source file's name, a button that
// chooses it, and from its first showing the "Output" log of the compile's messages.
class CCompileSourcePage : public CPageWithControls {
 public:
  static constexpr int kTemplateId = 158;
  enum Control : int { kSourceFile = 1011, kChooseSource = 1012, kOutputPlace = 1013 };
  static constexpr std::string_view kSourceFilter = "Text Files (*.txt)|*.txt| Bv2 Files (*.bv)|*.bv|";

  explicit CCompileSourcePage(uictl::CTabPageDialog* parent = nullptr);

  // The file-open dialog of 1012: (filter, in/out path) -> true when a file was chosen.
  using ChooseFile = std::function<bool(std::string_view filter, std::string& path)>;
  void SetFileChooser(ChooseFile choose) { chooseFile_ = std::move(choose); }

  std::string GetSourceFile() const { return controls_.GetText(kSourceFile); }
  // The "Output" log; none before the first showing.
  const uictl::CColorLog* GetOutput() const { return output_.get(); }
  const std::string& GetOutputTitle() const { return outputTitle_; }
  // A compile message, one line; dropped while there is no log.
  void AddOutputLine(std::string_view line);

 protected:
  void OnFirstShowing() override;
  bool OnControl(int id, int code) override;

 private:
  ChooseFile chooseFile_;
  std::unique_ptr<uictl::CColorLog> output_;
  std::string outputTitle_;
};

}  // namespace cv::bookc
