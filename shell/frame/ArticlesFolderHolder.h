// CArticlesFolderHolder: the window's holding of its articles folder: the lock, the index's load and save, the move.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "store/ArticleStore.h"
#include "store/ArticlesFolderLock.h"

namespace cv::shell {

class IArticlesFolderMover;

// One rule lives here: the window reads the article index only while it holds the folder's lock,
// and saves only an index it read so. A command-line tool that changes the store holds the lock
// for its run; a window started meanwhile reads nothing (its lists stay empty, no update, purge
// or move runs) and tries the lock again every second (Hold); once it has the lock it reads the
// index the tool left. A window that never read the index never writes one, so the tool's work
// is not overwritten by an empty or stale list.
//
// It does not know the page or the scripts: the frame is told through the hooks.
class CArticlesFolderHolder {
 public:
  struct Hooks {
    std::function<void(const std::string& line)> trace;
    // Updates may not start (the folder is not yet read, or it is being moved).
    std::function<void(bool blocked)> blockUpdates;
    // Another program holds the folder: the window reads it once that program ends.
    std::function<void()> waiting;
    // The index was just read, with its sort mode: the frame reads the rest of the folder.
    std::function<void(int sortMode)> loaded;
  };

  CArticlesFolderHolder(store::CArticleStore& store, Hooks hooks);
  CArticlesFolderHolder(const CArticlesFolderHolder&) = delete;
  CArticlesFolderHolder& operator=(const CArticlesFolderHolder&) = delete;

  // Takes the store's folder's lock unless held, and reads the index the first time it is held.
  // True when the folder is held and read.
  bool Hold();
  bool IsHeld() const { return lock_.IsHeld() && lock_.Folder() == store_.GetArticlesFolder(); }
  bool IsLoaded() const { return loaded_; }

  // Saves the index over urlData.dat when it was read under the lock (the store's lock taken).
  // An index never read is not saved: true, and saved (when given) false. False with error when
  // the save failed.
  bool SaveIndex(std::string* error, bool* saved = nullptr);

  // The move of the folder to a new place (the preferences' choice, done at a start).
  void SetPendingMove(std::string folder) { pendingFolder_ = std::move(folder); }
  const std::string& PendingMove() const { return pendingFolder_; }
  bool IsMoving() const { return moving_; }
  // Whether the pending move may run now: not while an update writes into the folder or before
  // the folder is held. Says once that it waits.
  bool MayMoveNow(bool updateRunning);
  // Moves the files with mover; on success the store (and every holder that asks it) works on the
  // new folder, whose lock is taken. True when moved. The pending move is done with either way.
  bool Move(IArticlesFolderMover& mover);

 private:
  void Trace(const std::string& line) {
    if (hooks_.trace) hooks_.trace(line);
  }
  void BlockUpdates() {
    if (hooks_.blockUpdates) hooks_.blockUpdates(moving_ || !loaded_);
  }
  // The lock of the store's folder; false when another program holds it (said once).
  bool Lock();
  void Load();

  store::CArticleStore& store_;
  Hooks hooks_;
  store::CArticlesFolderLock lock_;
  bool busySaid_ = false;
  bool loaded_ = false;
  bool moving_ = false;
  bool moveWaitSaid_ = false;
  std::string pendingFolder_;  // the move not yet done
};

}  // namespace cv::shell
