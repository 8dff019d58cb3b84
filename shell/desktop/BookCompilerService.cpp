// The frame's book compiler and progress control on bookc and uictl.
#include "shell/desktop/BookCompilerService.h"

#include <cstdio>

#include "bookc/BookCompileJob.h"
#include "bookc/BookSourceExporter.h"
#include "platform/msgloop.h"
#include "platform/paths.h"
#include "shell/services/ProgramState.h"

namespace cv::shell {

namespace {

// Puts the bookc exporter and compile job behind the frame's IBookCompiler interface. An export
// remembers its articles folder so that a later CompileExport can read from it, while
// CompileArchive works out the folder from the source path. Both compiles build a fresh job, set
// it up through Prepare and report through Finish. Export and compile share the progress control
// from the setup, which may be null.
class BookCompiler final : public IBookCompiler {
 public:
  explicit BookCompiler(BookCompilerSetup setup) : setup_(std::move(setup)) {}

  BOOL ExportAllArticles(const std::filesystem::path& articlesFolder, int period) override {
    const int code = bookc::ExportPeriodCode(period);
    // A period without a code is refused before the folder is stored, so the folder of an earlier
    // export stays in force.
    if (code < 0) return FALSE;
    lastExportFolder_ = articlesFolder;
    bookc::CBookSourceExporter exporter;
    exporter.SetArticlesFolder(articlesFolder);
    if (setup_.messageBox) exporter.SetMessageBox(setup_.messageBox);
    return exporter.ExportAllArticles(code, setup_.progress.get()) ? TRUE : FALSE;
  }

  BOOL CompileExport(const std::string& bookPath) override {
    bookc::CBookCompileJob job;
    Prepare(job, lastExportFolder_.empty() ? Folder() : lastExportFolder_);
    return Finish(job.CompileExport(bookPath));
  }

  BOOL CompileArchive(const std::string& sourceFile, const std::string& bookPath) override {
    bookc::CBookCompileJob job;
    std::filesystem::path source(sourceFile);
    // A source in an "archive" folder belongs to the articles folder above it (its pictures too).
    const std::filesystem::path folder =
        source.parent_path().filename() == "archive" ? source.parent_path().parent_path() : Folder();
    Prepare(job, folder);
    // A bare "a.txt" becomes Folder()/archive/a.txt. "/x/archive/a.txt" stays as it is, with /x as
    // its articles folder, and "sub/a.txt" stays relative to the working directory.
    if (source.is_relative() && !source.has_parent_path()) source = folder / "archive" / source;
    return Finish(job.CompileArchive(source.string(), bookPath));
  }

  void StopCompile() override { bookc::CBookCompileJob::StopCompile(); }

 private:
  // Asked anew for each compile that needs it, so a changed articles folder counts from the next
  // compile on.
  std::filesystem::path Folder() const {
    return setup_.articlesFolder ? setup_.articlesFolder() : cv::paths::ArticlesFolder();
  }

  void Prepare(bookc::CBookCompileJob& job, const std::filesystem::path& folder) {
    job.SetArticlesFolder(folder);
    // The job gets a bare pointer, possibly null; setup_ keeps the control alive while the job
    // runs.
    job.SetListener(setup_.progress.get());
    // The main loop runs between the compile's steps, so a close can reach the frame and stop it.
    job.SetPump(setup_.pump ? setup_.pump : [] { return cv::PumpWaitingMessages(&Program().exiting); });
  }

  BOOL Finish(bool ok) {
    // The compile has already ended when this runs, so the control is cleared after success and
    // failure alike.
    if (setup_.progress) setup_.progress->Clear();
    return ok ? TRUE : FALSE;
  }

  BookCompilerSetup setup_;
  std::filesystem::path lastExportFolder_;
};

class ProgressBarService final : public IProgressBar {
 public:
  explicit ProgressBarService(std::shared_ptr<uictl::CProgressBar> bar) : bar_(std::move(bar)) {}
  BOOL SetRange(int lower, int upper, int step) override { return bar_->SetRange(lower, upper, step) ? TRUE : FALSE; }
  void StepIt() override { bar_->StepIt(); }
  void SetText(const std::string& text) override { bar_->SetText(text); }

 private:
  std::shared_ptr<uictl::CProgressBar> bar_;
};

}  // namespace

std::shared_ptr<IBookCompiler> MakeBookCompiler(BookCompilerSetup setup) {
  return std::make_shared<BookCompiler>(std::move(setup));
}

std::shared_ptr<IProgressBar> MakeProgressBar(std::shared_ptr<uictl::CProgressBar> progress) {
  // ProgressBarService calls bar_ without a null check, so a missing control is replaced here by a
  // new one.
  if (!progress) progress = std::make_shared<uictl::CProgressBar>();
  return std::make_shared<ProgressBarService>(std::move(progress));
}

}  // namespace cv::shell
