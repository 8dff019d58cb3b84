// The main frame's answers to the list rows, the tab event and the right-click selection.
#include "shell/view/ListAnswers.h"

#include "store/ArticleStore.h"
#include "update/ScriptRegistry.h"

using cv::store::CArticleStore;
using cv::update::CScriptRegistry;

namespace cv::shell {

// Fills the row records of the two lists from the article store and checks the lists' events
// before they are acted on. Subject rows take their source's look from a cache keyed by source
// name; a look made without a registry is cached too and stays until Clear. The returned reference
// survives later insertions, but not Clear.
const CSourceLookCache::Look& CSourceLookCache::Get(const CScriptRegistry* registry, const std::string& source) {
  auto it = looks_.find(source);
  if (it != looks_.end()) return it->second;
  Look look;
  if (registry != nullptr) {
    look.iconPath = registry->GetLozengeIconPathByName(source);
    look.color = registry->GetScriptColour(source);
  }
  return looks_.emplace(source, std::move(look)).first->second;
}

void AnswerSubjectRow(const CArticleStore& store, const CScriptRegistry* registry, CSourceLookCache& looks,
                      ListRowData& row) {
  // Held from the range check to the last read, so that the view cannot shrink in between.
  const auto lock = store.Lock();
  if (row.row < 0 || row.row >= store.GetViewCount()) return;
  row.text = store.GetViewTitle(row.row);
  row.secondText = store.GetViewSource(row.row);
  const CSourceLookCache::Look& look = looks.Get(registry, row.secondText);
  row.iconName = look.iconPath;
  row.color = look.color;
  row.flag = store.IsRead(row.row);
}

void AnswerCategoryRow(const CArticleStore& store, int categoryKind, ListRowData& row) {
  row.text = store.GetValue(categoryKind, row.row);
}

bool CategoryKindOfTab(const ListCustomEvent& event, int* kind) {
  if (event.eventId != 0) return false;
  const auto* text = std::get_if<std::string>(&event.first);
  // Nine digits reach at most 999999999, which fits a 32-bit int, so the sum below cannot
  // overflow.
  if (text == nullptr || text->empty() || text->size() > 9) return false;
  int value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return false;
    // For "12" the value goes from 0 to 1, then to 1 * 10 + 2 = 12.
    value = value * 10 + (c - '0');
  }
  *kind = value;
  return true;
}

bool SelectionInView(const std::vector<int32_t>& rows, int viewSize) {
  // With a view of 5 rows, index 4 passes and 5 fails; an empty selection passes.
  for (int32_t r : rows)
    if (r < 0 || r >= viewSize) return false;
  return true;
}

}  // namespace cv::shell
