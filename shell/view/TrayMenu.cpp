// The tray menu's model.
#include "shell/view/TrayMenu.h"

#include "store/ArticleStore.h"

using cv::store::CArticleIndex;
using cv::store::CArticleRecord;
using cv::store::CArticleStore;

namespace cv::shell {

// Turns the store's newest articles into a plain list of menu items and maps a chosen id back to
// an action. Names and titles are copied out under the store's lock, so the menu can be built and
// used after the lock is gone. Ids follow list order from 55001, which lets the id alone give the
// position back.
std::vector<TrayArticle> TrayRecentArticles(const CArticleStore& store) {
  std::vector<TrayArticle> recent;
  auto lock = store.Lock();
  const CArticleIndex& all = store.GetAllArticles();
  for (int i = 0; i < all.GetSize() && recent.size() < kTrayRecentCount; ++i) {
    const CArticleRecord* r = all.GetAt(i);
    recent.push_back({r->fileName.str(), r->title.str()});
  }
  return recent;
}

std::vector<TrayMenuItem> BuildTrayMenu(const std::vector<TrayArticle>& recent) {
  std::vector<TrayMenuItem> items;
  for (size_t i = 0; i < recent.size() && i < kTrayRecentCount; ++i)
    items.push_back({static_cast<UINT>(kTrayFirstArticle + i), recent[i].title});
  items.push_back({0, {}});
  items.push_back({kTrayRestore, "Restore"});
  items.push_back({0, {}});
  items.push_back({kTrayExit, "Exit"});
  return items;
}

TrayCommand ClassifyTrayCommand(UINT id, size_t recentCount) {
  if (id == kTrayRestore) return {TrayCommandKind::Restore, 0};
  if (id == kTrayExit) return {TrayCommandKind::Exit, 0};
  // recentCount has to be the size of the list the menu was built from: with 3 articles, 55003
  // gives index 2 and 55004 falls through to None.
  if (id >= kTrayFirstArticle && id < kTrayFirstArticle + recentCount && id - kTrayFirstArticle < kTrayRecentCount)
    return {TrayCommandKind::Article, id - kTrayFirstArticle};
  return {};
}

}  // namespace cv::shell
