// CBookExport: the BV2 and BV3 book exports, the handheld books and the archive's compile.
#include "shell/panels/BookExport.h"

#include <glib.h>

#include "platform/HtmlEscape.h"

#include "shell/view/PageContract.h"
#include "shell/view/PageState.h"

namespace cv::shell {

CBookExport::CBookExport(const FrameContext& context) : CFramePart(context), exportPeriod_(context.host) {
  dispatch_.HandlePageCommand(kCmdExportBv3, [this] { ChooseBv3Target(); });
  dispatch_.HandlePageCommand(kCmdExportBv2, [this] { ExportBv2Book(); });
  dispatch_.HandlePageCommand(kCmdExportPalm, [this] { ExportForHandheld(kBookTargetPalm); });
  dispatch_.HandlePageCommand(kCmdExportPocketPC, [this] { ExportForHandheld(kBookTargetPocketPC); });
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
  // The path holds the articles folder's name, which the user chose: it is shown as text.
  ShowPageMessageBox(page_, "BV2 File Created", MB_ICONINFORMATION, "The Files are saved as<BR>" + EscapeHtml(path));
}

void CBookExport::ChooseBv3Target() {
  std::string path;
  if (!desktop_.shell->ChooseBookFile(&path)) return;
  busy_ = true;
  exportPeriod_.SetTarget(path, kBookTargetFile);
  exportPeriod_.Show();
  busy_ = false;
}

void CBookExport::ExportForHandheld(BookTarget target) {
  exportPeriod_.SetTarget(store_.GetArticlesFolder().string(), target);
  exportPeriod_.Show();
}

void CBookExport::CompileBv3Book() {
  if (bv3Exporting_) return;
  bv3Exporting_ = true;
  compileRunning_ = true;
  std::string path;
  int period = 0;
  exportPeriod_.ReadSelection(&path, &period);
  IBookCompiler& compiler = *services_.bookCompiler;
  // A close during the export stops the compile before it starts.
  if (compiler.ExportAllArticles(store_.GetArticlesFolder(), period) && compileRunning_ && compiler.CompileExport(path))
    ShowPageMessageBox(page_, "File Created", MB_ICONINFORMATION, "The BV3 File is Created Successfully");
  compileRunning_ = false;
  bv3Exporting_ = false;
}

void CBookExport::CompileHandheldBook(BookTarget target) {
  int period = 0;
  exportPeriod_.ReadSelection(nullptr, &period);
  busy_ = true;
  compileRunning_ = true;
  const std::filesystem::path folder = store_.GetArticlesFolder();
  const std::string book = (folder / "Bv3News.BV3").string();
  IBookCompiler& compiler = *services_.bookCompiler;
  if (compiler.ExportAllArticles(folder, period) && compiler.CompileExport(book)) {
    if (target == kBookTargetPalm)
      services_.deviceTransfer->ShowPalmTransfer(&frame_, book);
    else
      services_.deviceTransfer->ShowPocketPCTransfer(&frame_, book);
  }
  compileRunning_ = false;
  busy_ = false;
}

bool CBookExport::CompileArchive(const std::string& sourceName, const std::filesystem::path& book) {
  compileRunning_ = true;
  // The source lies in the archive folder of the articles folder in use, wherever that is.
  const std::filesystem::path source = store_.GetArticlesFolder() / "archive" / sourceName;
  const bool ok = services_.bookCompiler->CompileArchive(source.string(), book.string()) != FALSE;
  compileRunning_ = false;
  return ok;
}

void CBookExport::StopCompile() {
  compileRunning_ = false;
  // The compiler polls its own running flag, which its StopCompile clears.
  services_.bookCompiler->StopCompile();
}

}  // namespace cv::shell
