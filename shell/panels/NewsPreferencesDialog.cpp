// CNewsPreferencesDialog: fills "NewsPreferencesDIV", chooses the articles folder and writes the settings back.
#include "shell/panels/NewsPreferencesDialog.h"

#include <array>
#include <filesystem>

#include "platform/RegistryKey.h"
#include "shell/services/FrameServices.h"
#include "shell/view/PageForm.h"

using cv::store::PpcTransferSettings;
using cv::store::kSettingsKeyPath;

namespace cv::shell {

namespace {

// In these tables the position is the drop-down's index and the element is the stored value, so
// index 3 of the timer list stands for 120. Their order must match the page's entries, since the
// page gives and takes indexes only.
constexpr std::array<DWORD, 5> kTimerMinutes = {15, 30, 60, 120, 360};
constexpr std::array<DWORD, 7> kArticleCounts = {10, 20, 50, 100, 500, 1000, 0};
constexpr std::array<DWORD, 4> kSyncRanges = {0, 1, 2, 7};

template <size_t N>
int IndexOf(const std::array<DWORD, N>& values, DWORD value) {
  for (size_t i = 0; i < N; ++i)
    if (values[i] == value) return static_cast<int>(i);
  // A value not in the list shows as the first entry, so the result alone does not tell "first"
  // from "not found"; 45 in the timer list gives 0, just as 15 does.
  return 0;
}

// The value at the page's index; an index the page should never give keeps the current value.
template <size_t N>
DWORD ValueAt(const std::array<DWORD, N>& values, int index, DWORD current) {
  // The sign is tested before the cast, because -1 as a size_t would be a huge number.
  return index >= 0 && static_cast<size_t>(index) < N ? values[static_cast<size_t>(index)] : current;
}

}  // namespace

// Keeps a copy of each named setting, then sets the page's controls from the copies. Apply later
// starts from these members, so Fill has to run first. The unnamed parameters are accepted and
// ignored.
void CNewsPreferencesDialog::Fill(CHtmlCtrl* page, DWORD showBalloons, DWORD timout, DWORD, DWORD, DWORD,
                                  DWORD baloonBeep, DWORD purgeVal, DWORD, DWORD newsLogos, DWORD jumpToTop,
                                  DWORD winStart, DWORD autoUpdate, DWORD scriptErrors, const PpcTransferSettings& ppc,
                                  const std::string& articlesFolder, DWORD animateMenus, DWORD showScriptCategories) {
  page_ = page;
  showBalloons_ = showBalloons;
  timout_ = timout;
  baloonBeep_ = baloonBeep;
  purgeVal_ = purgeVal;
  newsLogos_ = newsLogos;
  jumpToTop_ = jumpToTop;
  winStart_ = winStart;
  autoUpdate_ = autoUpdate;
  scriptErrors_ = scriptErrors;
  ppc_ = ppc;
  currentFolder_ = articlesFolder;
  // Starting out equal to the current folder, it lets Apply see no folder change unless Browse has
  // chosen another one.
  chosenFolder_ = articlesFolder;
  animateMenus_ = animateMenus;
  showScriptCategories_ = showScriptCategories;

  CPageForm form(page_);
  form.SetCheck("IDNewsPreferencesAutoUpdate", autoUpdate_ != 0);
  form.SetCheck("IDNewsPreferencesShowBalloon", showBalloons_ != 0);
  form.SetCheck("IDNewsPreferencesBalloonBeep", baloonBeep_ == 0);  // the box says "quiet"
  form.SetCheck("IDNewsPreferencesAnimateMenu", animateMenus_ != 0);
  form.SetCheck("IDNewsPreferencesShowLogos", newsLogos_ != 0);
  form.SetCheck("IDNewsPreferencesJumpToTop", jumpToTop_ != 0);
  form.SetCheck("IDNewsPreferencesWindowsStartUp", winStart_ != 0);
  form.SetCheck("IDNewsPreferencesShowScriptErrors", scriptErrors_ != 0);
  form.SetCheck("IDNewsPreferencesShowScriptCats", showScriptCategories_ != 0);
  form.SetCheck("IDNewsPreferencesSyncImages", ppc_.syncImages != 0);
  std::string ignored;
  if (page_ != nullptr) page_->CallPageFunction("CV_SetTextField", ignored, {"NewsPreferencesBrowseText", currentFolder_, "1"});
  // Unlike the lists below, the purge setting is stored as the index itself, so no table is
  // needed.
  form.SetDropDownIndex("IDNewsPreferencesAutoPurge", static_cast<int>(purgeVal_));
  // Remembered so that Apply can tell an entry the user picked from one that merely stood in for
  // an unlisted interval.
  timerIndexShown_ = IndexOf(kTimerMinutes, timout_);
  form.SetDropDownIndex("NewsPreferencesUpdateTimer", timerIndexShown_);
  form.SetDropDownIndex("NewsPreferencesArticleCount", IndexOf(kArticleCounts, ppc_.articleCount));
  form.SetDropDownIndex("NewsPreferencesSynchronize", IndexOf(kSyncRanges, ppc_.syncRange));
}

// Only notes the chosen folder and shows it on the page; nothing is stored before Apply. The flag
// turns away a second request that arrives while the chooser is still open.
void CNewsPreferencesDialog::Browse(IUiControls* controls) {
  if (browsing_ || controls == nullptr) return;
  browsing_ = true;
  std::string chosen;
  // The chooser opens at the folder picked last in this dialog, or at the current one when there
  // is none.
  const bool ok = controls->ChooseFolder(chosenFolder_.empty() ? currentFolder_ : chosenFolder_,
                                         "Select Article Folder", &chosen);
  // Cleared before the result is looked at, so a cancelled chooser does not block the next one.
  browsing_ = false;
  if (!ok || chosen.empty()) return;
  chosenFolder_ = chosen;
  std::string ignored;
  if (page_ != nullptr) page_->CallPageFunction("CV_SetTextField", ignored, {"NewsPreferencesBrowseText", chosen, "1"});
}

// Compares places, not spellings: relative parts and symbolic links are resolved, and the folder
// need not exist. If resolving fails, the absolute path is tidied by its text alone. Trailing
// slashes are dropped, so "/data/news/" equals "/data/news", while the size test keeps the root
// "/" from becoming empty.
bool CNewsPreferencesDialog::SameFolder(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  std::error_code ec;
  auto canonical = [&](const std::string& p) {
    fs::path c = fs::weakly_canonical(fs::absolute(p, ec), ec);
    std::string s = (ec ? fs::absolute(p).lexically_normal() : c).string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
  };
  return canonical(a) == canonical(b);
}

// Reads all the controls into the members first, then writes the settings, then hides the panel. A
// list index out of range leaves its setting as it was, so a missing answer from the page does not
// replace a stored value.
void CNewsPreferencesDialog::Apply(const std::function<void(const std::string& text)>& tell) {
  CPageForm form(page_);
  // A stored interval the list does not offer (45 minutes, say) is shown as the first entry; it is
  // kept unless the user picks another entry, so saving other preferences does not lose it.
  const int timerIndex = form.GetDropDownIndex("NewsPreferencesUpdateTimer");
  if (timerIndex != timerIndexShown_) timout_ = ValueAt(kTimerMinutes, timerIndex, timout_);
  ppc_.syncRange = ValueAt(kSyncRanges, form.GetDropDownIndex("NewsPreferencesSynchronize"), ppc_.syncRange);
  ppc_.articleCount = ValueAt(kArticleCounts, form.GetDropDownIndex("NewsPreferencesArticleCount"), ppc_.articleCount);
  const int purge = form.GetDropDownIndex("IDNewsPreferencesAutoPurge");
  // The index is the stored value here, so its range is checked directly instead of through a
  // table.
  if (purge >= 0 && purge <= 4) purgeVal_ = static_cast<DWORD>(purge);

  ppc_.syncImages = form.GetCheck("IDNewsPreferencesSyncImages") ? 1 : 0;
  showBalloons_ = form.GetCheck("IDNewsPreferencesShowBalloon") ? 1 : 0;
  animateMenus_ = form.GetCheck("IDNewsPreferencesAnimateMenu") ? 1 : 0;
  // The box means "quiet", so a tick stores 0, the reverse of the other boxes and of what Fill
  // shows.
  baloonBeep_ = form.GetCheck("IDNewsPreferencesBalloonBeep") ? 0 : 1;
  newsLogos_ = form.GetCheck("IDNewsPreferencesShowLogos") ? 1 : 0;
  jumpToTop_ = form.GetCheck("IDNewsPreferencesJumpToTop") ? 1 : 0;
  winStart_ = form.GetCheck("IDNewsPreferencesWindowsStartUp") ? 1 : 0;
  autoUpdate_ = form.GetCheck("IDNewsPreferencesAutoUpdate") ? 1 : 0;
  scriptErrors_ = form.GetCheck("IDNewsPreferencesShowScriptErrors") ? 1 : 0;
  showScriptCategories_ = form.GetCheck("IDNewsPreferencesShowScriptCats") ? 1 : 0;

  CRegistryKey key(HKEY_LOCAL_MACHINE, kSettingsKeyPath);
  // All values are written on each Apply, whether they changed or not.
  key.WriteDWord("purgeVal", purgeVal_);
  key.WriteDWord("ppcSyncRange", ppc_.syncRange);
  key.WriteDWord("ppcArticleCount", ppc_.articleCount);
  key.WriteDWord("ppcSyncImages", ppc_.syncImages);
  key.WriteDWord("ShowBalloons", showBalloons_);
  key.WriteDWord("Timout", timout_);
  key.WriteDWord("AnimateMenus", animateMenus_);
  key.WriteDWord("BaloonBeep", baloonBeep_);
  key.WriteDWord("NewsLogos", newsLogos_);
  key.WriteDWord("JumpToTop", jumpToTop_);
  key.WriteDWord("WinStart", winStart_);
  key.WriteDWord("AutoUpdate", autoUpdate_);
  key.WriteDWord("ScriptErrors", scriptErrors_);
  key.WriteDWord("ShowScriptCategories", showScriptCategories_);

  // Folder names are case-sensitive here: only the very same folder counts as unchanged.
  if (!chosenFolder_.empty() && !SameFolder(chosenFolder_, currentFolder_)) {
    // The new folder goes under a name of its own and currentFolder_ stays, so the running program
    // keeps its folder until the relaunch the message speaks of.
    key.WriteString("ArticlesFolderPending", chosenFolder_);
    if (tell) tell("Changes to the articles folder will be processed when relaunch the application");
  }

  std::string ignored;
  if (page_ != nullptr) {
    page_->CallPageFunction("CVGUIMaster_ShowDlg", ignored, {"NewsPreferencesDIV", "hide"});
    // Passes the menu setting to the open page at once, so it does not have to wait for the page
    // to be loaded again.
    page_->CallPageFunction("BV3GUIMaster_AnimateMenu", ignored, {animateMenus_ ? "true" : "false"});
  }
}

}  // namespace cv::shell
