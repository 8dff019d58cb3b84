// What the main frame answers for the rows of its two lists, and how it reads their events.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "shell/view/ListBridge.h"

namespace cv::store { class CArticleStore; }
namespace cv::update { class CScriptRegistry; }

namespace cv::shell {

// The look of a news source in the subject list: its lozenge icon and its colour. The catalogue
// is searched once per source, not once per painted row; the frame clears the cache whenever the
// subject list is refreshed, which follows every change of a script's preferences.
class CSourceLookCache {
 public:
  struct Look {
    std::string iconPath;
    uint32_t color = 0;
  };
  const Look& Get(const update::CScriptRegistry* registry, const std::string& source);
  void Clear() { looks_.clear(); }

 private:
  std::unordered_map<std::string, Look> looks_;
};

// A subject-list row: the view's title and source, the source's icon and colour (0 for a source
// that is not in the catalogue), white when read. Rows beyond the view come back empty.
void AnswerSubjectRow(const store::CArticleStore& store, const update::CScriptRegistry* registry,
                      CSourceLookCache& looks, ListRowData& row);

// A category-list row: the row's value of the current category kind; nothing else.
void AnswerCategoryRow(const store::CArticleStore& store, int categoryKind, ListRowData& row);

// Event 0 of the category list with a tab id that is entirely an unsigned decimal number: the
// category kind it names. False for other events and other texts ("3a", "", "-1").
bool CategoryKindOfTab(const ListCustomEvent& event, int* kind);

// A right click opens the article menu only when every selected row is still in the view.
bool SelectionInView(const std::vector<int32_t>& rows, int viewSize);

}  // namespace cv::shell
