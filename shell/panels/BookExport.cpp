// CBookExport: the BV2 and BV3 book exports, the handheld books and the archive's compile.
#include "shell/panels/BookExport.h"

#include <glib.h>

#include "platform/HtmlEscape.h"
#include "shell/view/PageContract.h"
#include "shell/view/PageState.h"

namespace cv::shell {

// Each handler captures this, so the object has to outlive every call the dispatcher can make to
// it. The four commands only prepare a book or write the BV2 one; the BV3 and handheld compiles
// start from the period panel's button.
CBookExport::CBookExport(const FrameContext& context) : CFramePart(context), exportPeriod_(context.host) {
  dispatch_.HandlePageCommand(kCmdExportBv3, [this] { ChooseBv3Target(); });
  dispatch_.HandlePageCommand(kCmdExportBv2, [this] { ExportBv2Book(); });
  dispatch_.HandlePageCommand(kCmdExportPalm, [this] { ExportForHandheld(kBookTargetPalm); });
  dispatch_.HandlePageCommand(kCmdExportPocketPC, [this] { ExportForHandheld(kBookTargetPocketPC); });
  // One button serves all three targets. The one last given to SetTarget decides: kBookTargetFile
  // goes to CompileBv3Book, the two handheld ones share CompileHandheldBook, and any other value
  // does nothing.
  dispatch_.HandleClick("IDButtonExportTime", [this] {
    switch (exportPeriod_.Target()) {
      case kBookTargetFile: CompileBv3Book(); break;
      case kBookTargetPalm:
      case kBookTargetPocketPC: CompileHandheldBook(static_cast<BookTarget>(exportPeriod_.Target())); break;
      default: break;
    }
  });
}

void CBookExport::ExportBv2Book() {
  std::string path;
  std::string error;
  if (!store_.WriteArchiveBv2Book(path, &error)) {
    g_warning("BV2 book not written: %s", error.c_str());
    return;
  }
  // The box takes HTML, as its <BR> shows, so the path is escaped to keep a folder name with & or
  // < from being read as markup.
  ShowPageMessageBox(page_, "BV2 File Created", MB_ICONINFORMATION, "The Files are saved as<BR>" + EscapeHtml(path));
}

void CBookExport::ChooseBv3Target() {
  if (RefuseWhileCompiling()) return;
  std::string path;
  // A cancelled chooser leaves the panel's earlier path and target as they were.
  if (!desktop_.shell->ChooseBookFile(&path)) return;
  busy_ = true;
  exportPeriod_.SetTarget(path, kBookTargetFile);
  exportPeriod_.Show();
  busy_ = false;
}

void CBookExport::ExportForHandheld(BookTarget target) {
  if (RefuseWhileCompiling()) return;
  // The panel gets the articles folder here, not a file; CompileHandheldBook asks it for the
  // period alone and builds the book's name itself.
  exportPeriod_.SetTarget(store_.GetArticlesFolder().string(), target);
  exportPeriod_.Show();
}

void CBookExport::CompileBv3Book() {
  if (RefuseWhileCompiling()) return;
  // Set before the first compiler call, because a command arriving while that call pumps the main
  // loop must already be refused.
  compiling_ = true;
  // A stop left over from an earlier run would otherwise skip this compile after its export.
  stopAsked_ = false;
  std::string path;
  int period = 0;
  exportPeriod_.ReadSelection(&path, &period);
  IBookCompiler& compiler = *services_.bookCompiler;
  // A close during the export stops the compile before it starts.
  if (compiler.ExportAllArticles(store_.GetArticlesFolder(), period) && !stopAsked_ && compiler.CompileExport(path))
    ShowPageMessageBox(page_, "File Created", MB_ICONINFORMATION,
                       "The BV3 File is Created Successfully<BR>" + EscapeHtml(path));
  compiling_ = false;
}

void CBookExport::CompileHandheldBook(BookTarget target) {
  if (RefuseWhileCompiling()) return;
  int period = 0;
  exportPeriod_.ReadSelection(nullptr, &period);
  busy_ = true;
  compiling_ = true;
  stopAsked_ = false;
  const std::filesystem::path folder = store_.GetArticlesFolder();
  const std::string book = (folder / "Bv3News.BV3").string();
  IBookCompiler& compiler = *services_.bookCompiler;
  if (compiler.ExportAllArticles(folder, period) && !stopAsked_ && compiler.CompileExport(book)) {
    if (target == kBookTargetPalm)
      services_.deviceTransfer->ShowPalmTransfer(&frame_, book);
    else
      services_.deviceTransfer->ShowPocketPCTransfer(&frame_, book);
  }
  // Both flags fall only after the transfer call has returned, so IsBusy and RefuseWhileCompiling
  // still hold while it runs.
  compiling_ = false;
  busy_ = false;
}

// Leaves busy_ alone, so during an archive run IsCompileRunning is true while IsBusy stays false.
// False means refused or failed alike.
bool CBookExport::CompileArchive(const std::string& sourceName, const std::filesystem::path& book) {
  // The archive run asks RefuseWhileCompiling before it writes its source; this is the last guard.
  if (compiling_) return false;
  compiling_ = true;
  stopAsked_ = false;
  // The source lies in the archive folder of the articles folder in use, wherever that is.
  const std::filesystem::path source = store_.GetArticlesFolder() / "archive" / sourceName;
  const bool ok = services_.bookCompiler->CompileArchive(source.string(), book.string()) != FALSE;
  compiling_ = false;
  return ok;
}

bool CBookExport::RefuseWhileCompiling() {
  if (!compiling_) return false;
  ShowPageMessageBox(page_, kCompileRunningHeading, MB_ICONINFORMATION, kCompileRunningMessage);
  return true;
}

void CBookExport::StopCompile() {
  if (!compiling_) return;
  // Remembered here as well as passed on, since the export methods test it between exporting the
  // articles and compiling them.
  stopAsked_ = true;
  // The compiler polls its own running flag, which its StopCompile clears.
  services_.bookCompiler->StopCompile();
}

}  // namespace cv::shell
