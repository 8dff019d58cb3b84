// CArticleListMenu: the right-click menu of the subject list, for one selected article or several.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/msgloop.h"
#include "platform/wintypes.h"
#include "update/ScriptRegistry.h"
#include "uictl/OwnerDrawMenu.h"

namespace cv::store { class CArticleStore; }

namespace cv::shell {

// Command ids of the menu.
inline constexpr UINT kListMenuFirst = 54001;
inline constexpr UINT kListMenuLast = 54050;

// What the menu needs of the main frame.
class IArticleMenuFrame {
 public:
  virtual ~IArticleMenuFrame() = default;
  virtual void ShowArticle(int viewIndex) = 0;
  virtual void SetCurrentViewIndex(int viewIndex) = 0;  // the frame's and the store's
  virtual void ClearListSelection() = 0;
  virtual void RefreshSubjectList() = 0;
  virtual void ResetFilter(BOOL keepViewEmpty, BOOL showNormalEdge) = 0;
  virtual void EmailArticle(int viewIndex) = 0;
  virtual void SendSelectedToPalm() = 0;
  // The system's Yes/No box; IDYES or IDNO.
  virtual int AskYesNo(const std::string& text, UINT flags) = 0;
  // Shows the menu at the cursor, owned by the frame; the chosen command id, 0 for none.
  virtual uintptr_t TrackPopupMenu(const uictl::COwnerDrawMenu& menu) = 0;
};

// Opens the scripts' preferences panel on a news source's script record.
using ShowSourcePreferencesFn = std::function<void(update::ScriptRecord& record)>;

// A member of the frame. Its context is set on the first right click and kept; it deliberately
// holds no selection of its own beyond the last menu, so a stale selection opens nothing.
class CArticleListMenu {
 public:
  void SetContext(ShowSourcePreferencesFn showPreferences, store::CArticleStore* store, IArticleMenuFrame* frame,
                  std::vector<update::ScriptRecord>* scripts, update::CScriptRegistry* registry);
  bool HasContext() const { return store_ != nullptr; }

  // Builds the menu for the selected rows (nothing without rows or without a news source on the
  // first row), tracks it and runs the chosen command.
  void ShowMenu(const std::vector<int>& selection);
  // The menu ShowMenu would track; empty when it would show none.
  std::unique_ptr<uictl::COwnerDrawMenu> BuildMenu(const std::vector<int>& selection);
  void OnCommand(UINT id);
  void ShowSourcePreferences(const std::string& source);

  // The question after a source was disabled.
  static std::string DisableQuestion(const std::string& source);

 private:
  void OnMultipleCommand(UINT id);
  void OnSingleCommand(UINT id);
  void FilterToSource(int operation, bool showFirst);

  ShowSourcePreferencesFn showPreferences_;
  store::CArticleStore* store_ = nullptr;
  IArticleMenuFrame* frame_ = nullptr;
  std::vector<update::ScriptRecord>* scripts_ = nullptr;
  update::CScriptRegistry* registry_ = nullptr;

  bool multiple_ = false;
  int firstRow_ = -1;
  std::string source_;
  std::vector<int> rows_;
};

}  // namespace cv::shell
