// The compile job's option pages: control rules, first showing, saving, and the options they answer.
#include "bookc/CompilePages.h"

#include <algorithm>
#include <charconv>

#include "platform/RegistryKey.h"

namespace cv::bookc {

namespace {

// Keeps the state of two compile option pages without a display. User actions enter as a click or
// typed text, which first change the control's state and then send a command to the page's own
// handler. The import page moves its values between registry, fields and controls: loaded at the
// first showing, taken into the fields when hidden, and written back only by the save button. The
// compile asks the fields, not the controls, for its options. The source page takes a file name
// and, from its first showing, holds the output log.
constexpr unsigned kMsgSortQuestion = 61327;
constexpr unsigned kMsgSortCaption = 61328;
constexpr char kLogFolderTitle[] = "Select A Starting Directory";

// GetText returns a reference, so an unknown id needs a string that outlives the call.
const std::string kNoText;

// A whole decimal number, blanks around it allowed, as an edit box that takes numbers reads it.
bool ParseWhole(std::string_view text, DWORD& value) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // Blanks alone are no number. from_chars takes no sign for an unsigned value and reports one too
  // large for DWORD.
  if (text.empty()) return false;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing has to reach the end of the text: "12a" stops after "12" and is refused.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool CPageControls::IsChecked(int id) const {
  auto it = controls_.find(id);
  return it != controls_.end() && it->second.checked;
}

// Unknown ids are ignored here and in the other setters, so only Add creates a control. The
// getters answer false or an empty text for them.
void CPageControls::SetCheck(int id, bool checked) {
  if (auto it = controls_.find(id); it != controls_.end()) it->second.checked = checked;
}

const std::string& CPageControls::GetText(int id) const {
  auto it = controls_.find(id);
  return it != controls_.end() ? it->second.text : kNoText;
}

void CPageControls::SetText(int id, std::string text) {
  if (auto it = controls_.find(id); it != controls_.end()) it->second.text = std::move(text);
}

bool CPageControls::IsEnabled(int id) const {
  auto it = controls_.find(id);
  return it != controls_.end() && it->second.enabled;
}

void CPageControls::Enable(int id, bool enabled) {
  if (auto it = controls_.find(id); it != controls_.end()) it->second.enabled = enabled;
}

CPageWithControls::CPageWithControls(int templateId, uictl::CTabPageDialog* parent) : uictl::CTabPageDialog(templateId, parent) {
  // Until the first showing the handler answers false, so a command that arrives early is left
  // unhandled and changes nothing.
  SetOwnHandler([this](int id, int code) { return shown_ && OnControl(id, code); });
}

// The new state is set before the command goes out, so OnControl already reads the state after the
// click. A click on the chosen radio button leaves it chosen but still sends the command.
void CPageWithControls::Click(int id) {
  if (!shown_ || !controls_.Has(id) || !controls_.IsEnabled(id)) return;
  const std::vector<int> group = RadioGroupOf(id);
  if (!group.empty()) {
    for (int other : group) controls_.SetCheck(other, other == id);
  } else if (IsCheckBox(id)) {
    controls_.SetCheck(id, !controls_.IsChecked(id));
  }
  OnCommand(id, kBnClicked);
}

// The text replaces the old one as a whole. Page code calls this too, after a file or folder is
// chosen, so that the choice has the same effects as typing.
void CPageWithControls::Type(int id, std::string text) {
  if (!shown_ || !controls_.Has(id) || !controls_.IsEnabled(id)) return;
  controls_.SetText(id, std::move(text));
  OnCommand(id, kEnChange);
}

void CPageWithControls::ShowPage(bool show) {
  if (show && !shown_) {
    // Set before OnFirstShowing and never cleared, so hiding the page keeps its controls and
    // showing it again does not reload them.
    shown_ = true;
    OnFirstShowing();
  } else if (!show && shown_) {
    OnHidden();
  }
}

CImportOptionsPage::CImportOptionsPage(uictl::CTabPageDialog* parent) : CPageWithControls(kTemplateId, parent) {
  // The loop relies on the ids running without a gap from kFixedSegmentationOff (1015) to kSave
  // (1026); a control numbered outside that range would not exist.
  for (int id = kFixedSegmentationOff; id <= kSave; ++id) controls_.Add(id);
}

// When fixed segmentation is off, size is left as the caller set it.
bool CImportOptionsPage::GetFixedSegmentation(uint32_t& size) {
  if (fixedSegmentation == 0) return false;
  size = segmentationSize;
  return true;
}

bool CImportOptionsPage::ConfirmSort(uint32_t paragraphCount) {
  if (sortType == 2) return true;
  if (sortType == 1) return false;
  // Up to 100 paragraphs are left unsorted without a question; from 101 on the user is asked. Any
  // sort type other than 1 or 2 gets here, and without a question box the answer is no.
  if (paragraphCount < 101) return false;
  return ask_ ? ask_(kMsgSortQuestion, kMsgSortCaption) : false;
}

void CImportOptionsPage::LoadFromRegistry() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kRegistryKey);
  produceLog = key.ReadDWord("ProduceLog", 1);
  fixedLogPath = key.ReadDWord("FixedLogPath", 0);
  skipPictures = key.ReadDWord("SkipPictures", 0);
  fixedSegmentation = key.ReadDWord("FixedSegmentation", 0);
  // An out-of-range size is pulled to the nearer limit, 5 to 16 and 9000 to 8000, so the edit
  // starts with a value TakeControls accepts.
  segmentationSize = std::clamp<DWORD>(key.ReadDWord("SegmentationSize", 1024), kMinSegmentation, kMaxSegmentation);
  sortType = key.ReadDWord("SortType", 3);
  logPath = key.ReadString("LogPath", "");
}

// Writes the fields as they are, so edits still in the controls have to go through TakeControls
// first.
void CImportOptionsPage::SaveToRegistry() {
  CRegistryKey key(HKEY_LOCAL_MACHINE, kRegistryKey);
  key.WriteDWord("ProduceLog", produceLog);
  key.WriteDWord("FixedLogPath", fixedLogPath);
  key.WriteDWord("SkipPictures", skipPictures);
  key.WriteDWord("FixedSegmentation", fixedSegmentation);
  key.WriteDWord("SegmentationSize", segmentationSize);
  key.WriteDWord("SortType", sortType);
  key.WriteString("LogPath", logPath);
}

// Sets the controls directly, not through Click or Type, so no command is sent and the save button
// does not react. A sort type outside 1 to 3 checks none of the three buttons.
void CImportOptionsPage::SetControls() {
  controls_.SetCheck(kFixedSegmentationOff, fixedSegmentation == 0);
  controls_.SetCheck(kFixedSegmentationOn, fixedSegmentation != 0);
  controls_.SetText(kSegmentationSize, std::to_string(segmentationSize));
  controls_.SetCheck(kProduceLog, produceLog != 0);
  controls_.SetCheck(kFixedLogPath, fixedLogPath != 0);
  controls_.SetCheck(kSkipPictures, skipPictures != 0);
  controls_.SetText(kLogPath, logPath);
  controls_.SetCheck(kSortAlways, sortType == 2);
  controls_.SetCheck(kSortNever, sortType == 1);
  controls_.SetCheck(kSortAsk, sortType == 3);
}

bool CImportOptionsPage::TakeControls() {
  if (!HasWindow()) return false;
  DWORD size = 0;
  // The size is the only value that can be refused, so it is tested before any field is assigned;
  // that keeps a failure from leaving half the values taken.
  if (!ParseWhole(controls_.GetText(kSegmentationSize), size) || size < kMinSegmentation || size > kMaxSegmentation)
    return false;
  segmentationSize = size;
  fixedSegmentation = controls_.IsChecked(kFixedSegmentationOn) ? 1 : 0;
  produceLog = controls_.IsChecked(kProduceLog) ? 1 : 0;
  fixedLogPath = controls_.IsChecked(kFixedLogPath) ? 1 : 0;
  skipPictures = controls_.IsChecked(kSkipPictures) ? 1 : 0;
  logPath = controls_.GetText(kLogPath);
  // A sort type no button stands for (from the registry) stays while none is chosen.
  if (controls_.IsChecked(kSortAlways)) sortType = 2;
  if (controls_.IsChecked(kSortNever)) sortType = 1;
  if (controls_.IsChecked(kSortAsk)) sortType = 3;
  return true;
}

void CImportOptionsPage::OnFirstShowing() {
  LoadFromRegistry();
  SetControls();
  UpdateEnabling();
  // Comes last: the controls now match the registry, so there is nothing to save until a change
  // enables the button.
  controls_.Enable(kSave, false);
}

// Reads the controls and not the fields, which follow only in TakeControls. The log path needs
// both boxes: with the log unchecked it is disabled even if the fixed path box is still checked.
void CImportOptionsPage::UpdateEnabling() {
  const bool log = controls_.IsChecked(kProduceLog);
  const bool fixedPath = log && controls_.IsChecked(kFixedLogPath);
  controls_.Enable(kFixedLogPath, log);
  controls_.Enable(kLogPath, fixedPath);
  controls_.Enable(kChooseLogFolder, fixedPath);
  controls_.Enable(kSegmentationSize, controls_.IsChecked(kFixedSegmentationOn));
}

bool CImportOptionsPage::OnControl(int id, int code) {
  if (id == kSave && code == kBnClicked) {
    // With an invalid size nothing is written and the save button stays enabled, so the user can
    // correct the number and press again.
    if (!TakeControls()) return true;
    SaveToRegistry();
    controls_.Enable(kSave, false);
    return true;
  }
  if (id == kChooseLogFolder && code == kBnClicked) {
    std::string folder = controls_.GetText(kLogPath);
    // Type sends the edit's change command back through this method, which enables saving. It
    // works because the path edit and this button are always enabled together.
    if (chooseFolder_ && chooseFolder_(kLogFolderTitle, folder)) Type(kLogPath, folder);
    return true;
  }
  const bool typed = (id == kSegmentationSize || id == kLogPath) && code == kEnChange;
  const bool clicked = (IsCheckBox(id) || !RadioGroupOf(id).empty()) && code == kBnClicked;
  if (!typed && !clicked) return false;
  UpdateEnabling();
  controls_.Enable(kSave, true);
  return true;
}

std::vector<int> CImportOptionsPage::RadioGroupOf(int id) const {
  if (id == kFixedSegmentationOff || id == kFixedSegmentationOn) return {kFixedSegmentationOff, kFixedSegmentationOn};
  // A range test, so the three sort buttons need neighbouring ids.
  if (id >= kSortAlways && id <= kSortAsk) return {kSortAlways, kSortNever, kSortAsk};
  return {};
}

bool CImportOptionsPage::IsCheckBox(int id) const {
  return id == kProduceLog || id == kFixedLogPath || id == kSkipPictures;
}

CCompileSourcePage::CCompileSourcePage(uictl::CTabPageDialog* parent) : CPageWithControls(kTemplateId, parent) {
  // The output place is registered like the others, although the log itself is kept in output_.
  for (int id : {kSourceFile, kChooseSource, kOutputPlace}) controls_.Add(id);
}

void CCompileSourcePage::OnFirstShowing() {
  // The log takes the place the template keeps for it.
  output_ = std::make_unique<uictl::CColorLog>();
  outputTitle_ = "Output";
}

// The log is made at the first showing, so lines from a compile before that are lost, not kept for
// later.
void CCompileSourcePage::AddOutputLine(std::string_view line) {
  if (output_) output_->AddLine(line);
}

bool CCompileSourcePage::OnControl(int id, int code) {
  if (id != kChooseSource || code != kBnClicked) return false;
  // The chooser starts from the current name. If it is cancelled, the name stays as it was, and
  // the click still counts as handled.
  std::string path = controls_.GetText(kSourceFile);
  if (chooseFile_ && chooseFile_(kSourceFilter, path)) Type(kSourceFile, path);
  return true;
}

}  // namespace cv::bookc
