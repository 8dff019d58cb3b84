// CArticlesFolderHolder: the folder's lock, the index read and saved only under it, the folder's move.
#include "shell/frame/ArticlesFolderHolder.h"

#include <glib.h>

#include <chrono>

#include "shell/services/FrameServices.h"

using cv::store::kIndexFileName;

namespace cv::shell {

CArticlesFolderHolder::CArticlesFolderHolder(store::CArticleStore& store, Hooks hooks)
    : store_(store), hooks_(std::move(hooks)) {}

bool CArticlesFolderHolder::Lock() {
  if (IsHeld()) return true;
  const std::filesystem::path folder = store_.GetArticlesFolder();
  std::string error;
  switch (lock_.TryAcquire(folder, &error)) {
    case store::CArticlesFolderLock::Result::kAcquired:
      if (busySaid_) Trace("articles folder locked");
      busySaid_ = false;
      return true;
    case store::CArticlesFolderLock::Result::kBusy:
      if (!busySaid_) {
        g_warning("another program is changing the articles folder %s; the window reads it when that ends",
                  folder.c_str());
        Trace("articles folder in use");
        busySaid_ = true;
        if (hooks_.waiting) hooks_.waiting();
      }
      return false;
    case store::CArticlesFolderLock::Result::kFailed:
      // A folder that cannot be opened cannot be locked by anyone: the window works on it.
      if (!busySaid_) g_warning("the articles folder cannot be locked: %s", error.c_str());
      busySaid_ = true;
      return true;
  }
  return false;
}

bool CArticlesFolderHolder::Hold() {
  if (!Lock()) {
    BlockUpdates();
    return false;
  }
  if (!loaded_) Load();
  return true;
}

void CArticlesFolderHolder::Load() {
  std::string error;
  const auto start = std::chrono::steady_clock::now();
  const int sortMode = store_.LoadIndex(store_.GetArticlesFolder() / std::string(kIndexFileName), &error);
  if (!error.empty()) g_warning("article index: %s", error.c_str());
  loaded_ = true;
  Trace("index " + std::to_string(store_.GetArticleCount()) + " in " +
        std::to_string(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count()) +
        " ms");
  BlockUpdates();
  if (hooks_.loaded) hooks_.loaded(sortMode);
}

bool CArticlesFolderHolder::SaveIndex(std::string* error, bool* saved) {
  if (saved != nullptr) *saved = false;
  if (!loaded_) return true;
  // The update's script threads and the device-sync thread may be at work: the store's lock keeps
  // them out while the index is written.
  auto lock = store_.Lock();
  if (!store_.SaveIndex(store_.GetArticlesFolder() / std::string(kIndexFileName), error)) return false;
  if (saved != nullptr) *saved = true;
  return true;
}

bool CArticlesFolderHolder::MayMoveNow(bool updateRunning) {
  // The running update writes into the folder it started in (its articles, URL history and latest
  // lists): the move waits for its end, and takes what it wrote along. A folder another program
  // still changes is not moved from under it.
  if (!updateRunning && loaded_) return true;
  if (!moveWaitSaid_) Trace(updateRunning ? "folder move waits for the update" : "folder move waits for the folder");
  moveWaitSaid_ = true;
  return false;
}

bool CArticlesFolderHolder::Move(IArticlesFolderMover& mover) {
  // No update starts while the files move.
  moving_ = true;
  BlockUpdates();
  const std::string to = pendingFolder_;
  const bool moved = mover.Move(store_.GetArticlesFolder(), to) == 1;
  if (moved) {
    // The store is the folder's one holder: the index, the deletions, archives, sync log, news
    // stand, big log and all that ask it work on the new folder from here on.
    store_.SetArticlesFolder(to);
    Lock();
  }
  pendingFolder_.clear();
  moving_ = false;
  BlockUpdates();
  return moved;
}

}  // namespace cv::shell
