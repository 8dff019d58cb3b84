// Moving the articles folder: sub-folder by sub-folder, undone as a whole when any entry fails.
#include "store/ArticleFolderMover.h"

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "platform/ascii.h"
#include "platform/paths.h"
#include "store/ArticleStore.h"

namespace cv::store {

namespace fs = std::filesystem;

// Moves the articles folder in nine steps, the last of which, with an empty name, takes whatever
// is left in the root. Each step lists one folder and hands its entries on one by one; every
// successful move and every folder made is noted in two member lists. The first failure stops
// further moves, and the lists are then played backwards to restore the old state. Only after all
// steps have succeeded and the index and articles have arrived are the picture paths inside the
// articles rewritten.
const FolderMoveStep kFolderMoveSteps[9] = {
    {"aml", "Moving Article Data"}, {"logs", "Moving Logs"},       {"scripts", "Moving Scripts"},
    {"scripts/test", "Moving Test Data"}, {"logos", "Moving Logos"}, {"archive", "Moving Backups"},
    {"images", "Moving Images"},    {"Lozenge", "Moving Lozenge"}, {"", "Moving other files"},
};

namespace {

// The list is complete before the caller moves anything, because a directory that changes while it
// is being read may or may not show the change. A missing folder gives an empty list.
std::vector<fs::path> Entries(const fs::path& folder) {
  std::vector<fs::path> entries;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// The link itself is looked at, not its target, so a dangling link still counts as something in
// the way.
bool Exists(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

// TransferFile deletes the source after copying, so the copy must have reached the disk by then.
bool SyncFile(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// One file or link, not replacing anything: renamed on one file system, otherwise copied to a
// temporary name beside the target, flushed, renamed into place, and only then removed.
bool TransferFile(const fs::path& from, const fs::path& to) {
  if (Exists(to)) return false;
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  // Only a move between file systems goes on to the copy; every other error, such as a target that
  // has appeared since the check, fails here.
  if (errno != EXDEV) return false;
  fs::path temp = to;
  temp += ".cvmove.tmp";
  std::error_code ec;
  // A temporary file left by an interrupted move would make copy_file fail, as it does not
  // overwrite by default.
  fs::remove(temp, ec);
  if (fs::is_symlink(from, ec)) {
    fs::copy_symlink(from, temp, ec);
  } else {
    fs::copy_file(from, temp, ec);
    if (!ec && !SyncFile(temp)) ec = std::make_error_code(std::errc::io_error);
  }
  if (ec || ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    fs::remove(temp, ec);
    return false;
  }
  if (!fs::remove(from, ec)) {
    fs::remove(to, ec);  // the source stays the only copy
    return false;
  }
  return true;
}

// A whole folder back where it was (undo); merges into an existing folder.
bool TransferTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(from, ec))) return TransferFile(from, to);
  if (!Exists(to) && ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  fs::create_directories(to, ec);
  bool ok = true;
  // The call stands before "&& ok" so that the remaining children are still brought back after one
  // has failed.
  for (const fs::path& child : Entries(from)) ok = TransferTree(child, to / child.filename()) && ok;
  if (ok) fs::remove(from, ec);
  return ok;
}

}  // namespace

// Changes only double-quoted paths below oldImages. With "/a/images" and "/b/images",
// "/a/images/x.png" becomes "/b/images/x.png", while "/a/images2/x.png" stays because a separator
// must follow the prefix. The comparison of the path respects case; only the search for the tag
// ignores it.
std::string RewriteImagePathsText(const std::string& text, const std::string& oldImages, const std::string& newImages,
                                  int* count) {
  *count = 0;
  std::string work = text;
  std::string lower = cv::AsciiLowerCopy(text);
  size_t p = lower.find("<img");
  while (p != std::string::npos) {
    const size_t s = lower.find("src", p);
    if (s == std::string::npos) break;
    const size_t q1 = work.find('"', s);
    if (q1 == std::string::npos) break;
    const size_t q2 = work.find('"', q1 + 1);
    if (q2 == std::string::npos) break;
    const std::string path = work.substr(q1 + 1, q2 - q1 - 1);
    size_t next = q2 + 1;
    if (path.size() > oldImages.size() && path.compare(0, oldImages.size(), oldImages) == 0 &&
        (path[oldImages.size()] == '/' || path[oldImages.size()] == '\\')) {
      const std::string replaced = newImages + "/" + path.substr(oldImages.size() + 1);
      work.replace(q1 + 1, path.size(), replaced);
      // The lower-case copy gets the same replacement, so that positions found in it stay valid in
      // work.
      lower.replace(q1 + 1, path.size(), cv::AsciiLowerCopy(replaced));
      // One past the closing quote of the new path, which may be longer or shorter than the old
      // one.
      next = q1 + 1 + replaced.size() + 1;
      ++*count;
    }
    p = lower.find("<img", next);
  }
  return work;
}

bool CArticleFolderMover::RewriteImagePaths(const fs::path& articleFile) {
  std::string text;
  if (!cv::paths::ReadFile(articleFile, &text)) return false;
  int count = 0;
  const std::string rewritten =
      RewriteImagePathsText(text, (oldFolder_ / "images").string(), (newFolder_ / "images").string(), &count);
  // An article without such paths counts as done and its file is not written.
  if (count == 0) return true;
  return cv::paths::WriteFileAtomic(articleFile, rewritten);
}

bool CArticleFolderMover::MoveFile(const fs::path& from, const fs::path& to) {
  const bool ok = entryMover_ ? entryMover_(from, to) : TransferFile(from, to);
  // Only successful moves are noted, so Undo does not touch an entry that never left.
  if (ok) moved_.emplace_back(from, to);
  return ok;
}

bool CArticleFolderMover::MoveEntry(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(from, ec);
  // An entry that has gone since the listing is nothing to move, not a failure.
  if (status.type() == fs::file_type::not_found) return true;
  if (!fs::is_directory(status)) return MoveFile(from, to);
  if (!Exists(to)) {
    // A whole folder is renamed in one go and noted as one pair. With entryMover_ set this
    // shortcut is skipped, so that each file passes through it.
    if (!entryMover_ && ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
      moved_.emplace_back(from, to);
      return true;
    }
    if (!fs::create_directory(to, ec)) return false;
    madeFolders_.push_back(to);
  }
  // Another file system, or a folder that is already there: entry by entry.
  for (const fs::path& child : Entries(from))
    if (!MoveEntry(child, to / child.filename())) return false;
  // A folder moved entry by entry stays behind at the source, emptied.
  return true;
}

void CArticleFolderMover::MoveFolderFiles(const fs::path& source, const fs::path& target, const std::string& subFolder,
                                          const std::string& label) {
  const fs::path from = subFolder.empty() ? source : source / subFolder;
  const fs::path to = subFolder.empty() ? target : target / subFolder;
  std::error_code ec;
  // The target folder is made even when the source has no such sub-folder. It is noted so that
  // Undo can remove it.
  if (!Exists(to) && fs::create_directories(to, ec)) madeFolders_.push_back(to);
  // The listing counts "." and "..", as the progress always has.
  const std::vector<fs::path> entries = Entries(from);
  const int n = static_cast<int>(entries.size()) + 2;
  if (progress_) progress_->SetRange(0, n);
  // With 3 entries n is 5: rounds 0 and 1 only step the bar, rounds 2 to 4 move the entries, and
  // the last text ends in "4 of 5". After a failure the rounds go on without moving anything.
  for (int i = 0; i < n; ++i) {
    if (i >= 2 && !failed_) {
      const fs::path& entry = entries[static_cast<size_t>(i - 2)];
      if (!MoveEntry(entry, to / entry.filename())) {
        failed_ = true;
        error_ = "Could not move " + entry.string() + " to " + to.string();
      }
    }
    if (progress_) {
      progress_->StepIt();
      char text[512];
      std::snprintf(text, sizeof text, "%s %d of %d", label.c_str(), i, n);
      progress_->SetText(text);
    }
    if (pump_) pump_();
  }
}

// Works backwards through both lists: moves first, so that the made folders are empty, then the
// folders, inner before outer. Failures are appended to error_, which keeps the first cause in
// front.
void CArticleFolderMover::Undo() {
  for (auto it = moved_.rbegin(); it != moved_.rend(); ++it) {
    std::error_code ec;
    fs::create_directories(it->first.parent_path(), ec);
    if (!TransferTree(it->second, it->first)) error_ += "; could not bring back " + it->first.string();
  }
  for (auto it = madeFolders_.rbegin(); it != madeFolders_.rend(); ++it) {
    std::error_code ec;
    fs::remove(*it, ec);  // only when empty
  }
  moved_.clear();
  madeFolders_.clear();
}

int CArticleFolderMover::MoveArticlesFolder(const fs::path& newFolder, const fs::path& oldFolder,
                                            IFolderMoveProgress* progress) {
  error_.clear();
  failed_ = false;
  moved_.clear();
  madeFolders_.clear();
  progress_ = progress;
  std::error_code ec;
  // Both paths are resolved to one spelling, links and dots included, so that the comparison below
  // is not misled. The weak form also accepts a new folder that does not exist yet.
  oldFolder_ = fs::weakly_canonical(fs::absolute(oldFolder, ec), ec);
  newFolder_ = fs::weakly_canonical(fs::absolute(newFolder, ec), ec);
  if (!fs::is_directory(oldFolder_, ec)) {
    error_ = "The articles folder " + oldFolder_.string() + " is not there";
    return 0;
  }
  // For old "/data/art", new "/data/art/new" gives "new" and is refused, while "/data/other" gives
  // "../other" and passes. A target inside the old folder would be moved into itself by the last
  // step.
  const fs::path inside = newFolder_.lexically_relative(oldFolder_);
  if (newFolder_ == oldFolder_ || (!inside.empty() && *inside.begin() != "..")) {
    error_ = "The new articles folder " + newFolder_.string() + " lies inside the old one";
    return 0;
  }
  if (!Exists(newFolder_)) {
    if (!fs::create_directories(newFolder_, ec)) {
      error_ = "Cannot create " + newFolder_.string() + ": " + ec.message();
      return 0;
    }
    madeFolders_.push_back(newFolder_);
  }
  // Asked before the steps, since the last one takes the index away. A folder that never had an
  // index can still be moved.
  const bool hadIndex = Exists(oldFolder_ / kIndexFileName);
  for (const FolderMoveStep& step : kFolderMoveSteps) {
    MoveFolderFiles(oldFolder_, newFolder_, step.subFolder, step.label);
    if (failed_) break;
  }
  // The articles and their index must have arrived before the program may switch.
  if (!failed_ && ((hadIndex && !Exists(newFolder_ / kIndexFileName)) || !Entries(oldFolder_ / "aml").empty())) {
    failed_ = true;
    error_ = "The articles or their index did not arrive in " + newFolder_.string();
  }
  if (failed_) {
    Undo();
    return 0;
  }
  // Rewriting waits until no Undo can follow; an article brought back after it would name pictures
  // in the new folder.
  for (const fs::path& article : Entries(newFolder_ / "aml"))
    if (fs::is_regular_file(article, ec)) RewriteImagePaths(article);
  return 1;
}

}  // namespace cv::store
