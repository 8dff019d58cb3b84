// CArticleFolderMover: the whole articles folder moved to a new place, with progress and rewritten picture paths.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/RegistryKey.h"

namespace cv::store {

// What the mover shows while it runs (a progress bar with a text); may be absent.
class IFolderMoveProgress {
 public:
  virtual ~IFolderMoveProgress() = default;
  virtual void SetRange(int low, int high) = 0;
  virtual void StepIt() = 0;
  virtual void SetText(const std::string& text) = 0;
};

// The sub-folders moved one by one, in order, with their progress labels; the folder itself last.
struct FolderMoveStep {
  const char* subFolder;
  const char* label;
};
extern const FolderMoveStep kFolderMoveSteps[9];

// A move either completes or is undone: every entry that arrived goes back, so the program stays
// on its old folder with nothing lost. Across file systems files are copied (through a temporary
// file and a rename) and then removed. Picture paths of the moved articles are rewritten only
// after everything arrived.
class CArticleFolderMover : public CTaskBase {
 public:
  // Moves one file system entry without replacing anything; false when it did not move.
  using EntryMover = std::function<bool(const std::filesystem::path& from, const std::filesystem::path& to)>;

  CArticleFolderMover() = default;
  ~CArticleFolderMover() override = default;

  // Dispatches waiting messages between entries (the window stays alive).
  void SetPump(std::function<void()> pump) { pump_ = std::move(pump); }
  // Tests put a failing mover here to interrupt a move.
  void SetEntryMover(EntryMover mover) { entryMover_ = std::move(mover); }

  // 1 when everything moved; 0 when the move was refused or undone (Error says why).
  int MoveArticlesFolder(const std::filesystem::path& newFolder, const std::filesystem::path& oldFolder,
                         IFolderMoveProgress* progress);
  void MoveFolderFiles(const std::filesystem::path& source, const std::filesystem::path& target,
                       const std::string& subFolder, const std::string& label);
  // Points the article file's pictures below the old images folder at the new one; the rest of
  // the file stays byte for byte. False when the file could not be read or written.
  bool RewriteImagePaths(const std::filesystem::path& articleFile);

  const std::string& Error() const { return error_; }

 private:
  bool MoveEntry(const std::filesystem::path& from, const std::filesystem::path& to);
  bool MoveFile(const std::filesystem::path& from, const std::filesystem::path& to);
  void Undo();

  std::filesystem::path newFolder_, oldFolder_;
  IFolderMoveProgress* progress_ = nullptr;
  std::function<void()> pump_;
  EntryMover entryMover_;
  bool failed_ = false;
  std::string error_;
  // What moved, in order: (from, to) of files and whole folders, and folders made in the target.
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moved_;
  std::vector<std::filesystem::path> madeFolders_;
};

// The rewrite of one article's text: every <img ... src="OLD/images/NAME"> (either separator
// after the images folder) becomes NEW/images/NAME; *count says how many.
std::string RewriteImagePathsText(const std::string& text, const std::string& oldImages, const std::string& newImages,
                                  int* count);

}  // namespace cv::store
