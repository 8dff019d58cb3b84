// CBookExport: the main frame's book exports (BV2, BV3, handheld books) and the record of a running compile.
#pragma once

#include <filesystem>
#include <string>

#include "shell/view/FrameParts.h"
#include "shell/panels/ShellDialogs.h"

namespace cv::shell {

// The export period panel's targets.
enum BookTarget : int {
  kBookTargetFile = 1,      // a .bv3 file the user chose
  kBookTargetPalm = 2,      // "Bv3News.BV3" of the articles folder, then the Palm transfer panel
  kBookTargetPocketPC = 3,  // the same, then the Pocket PC transfer panel
};

// Registers the export commands (3-6) and the export period panel's button. Everything runs on
// the main thread; a compile pumps the main loop between its steps, so the frame's close can
// arrive while one runs: it asks here whether one does and stops it. The books are made by the
// services' book compiler and go to the device transfer's panels.
class CBookExport : private CFramePart {
 public:
  explicit CBookExport(const FrameContext& context);

  void ExportBv2Book();
  // The file chooser, then the export period panel for that file.
  void ChooseBv3Target();
  // The export period panel for a handheld book (kBookTargetPalm or kBookTargetPocketPC).
  void ExportForHandheld(BookTarget target);
  // The period panel's button for a chosen file: the export, then the compile into that file.
  void CompileBv3Book();
  // The period panel's button for a handheld: "Bv3News.BV3" of the articles folder, then the
  // target's transfer panel.
  void CompileHandheldBook(BookTarget target);
  // The archive's book: the source of that name in the archive folder compiled into book.
  bool CompileArchive(const std::string& sourceName, const std::filesystem::path& book);

  // A handheld book is being made (or the file chooser is open): the program cannot close now.
  bool IsBusy() const { return busy_; }
  // A book export or compile runs (the BV3 book's, a handheld book's or the archive's: one at a
  // time); StopCompile asks it to stop at its next check and fail.
  bool IsCompileRunning() const { return compiling_; }
  void StopCompile();
  // A compile pumps the main loop between its steps, so a second one can be asked for while it
  // runs; the compiler's running flag is one for the process, and the second's end would stop the
  // first. True (and the user told so) when one runs: the caller then starts nothing.
  bool RefuseWhileCompiling();

 private:
  CExportPeriodDialog exportPeriod_;
  bool busy_ = false;
  bool compiling_ = false;   // the one record of a running compile
  bool stopAsked_ = false;   // the close asked the running compile to stop
};

// What the user is told when a book is asked for while another is compiled.
inline constexpr char kCompileRunningHeading[] = "Book Being Compiled";
inline constexpr char kCompileRunningMessage[] =
    "A book is being compiled now.<BR>Please ask again when it has finished.";

}  // namespace cv::shell
