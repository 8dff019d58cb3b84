// The frame's book compiler on bookc: the export, the compile job and the progress control.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "shell/services/FrameServices.h"
#include "uictl/ProgressBar.h"

namespace cv::shell {

struct BookCompilerSetup {
  // The status bar's progress control: shows the export's count and the compile's progress and
  // messages; none: nothing is shown.
  std::shared_ptr<uictl::CProgressBar> progress;
  // The articles folder of an archive compile and of an export compile that was not preceded
  // by an export; empty: the fixed articles folder.
  std::function<std::filesystem::path()> articlesFolder;
  // Shows the exporter's "Could not create the articles folder"; none: printed to stderr.
  std::function<void(const std::string&)> messageBox;
  // The pump the compile runs between its steps; none: the program's main loop (when on the
  // main thread), never asking to stop.
  std::function<bool()> pump;
};

// ExportAllArticles maps the panel's period choice to the exporter's code and writes
// "bv3News.txt" of that folder; CompileExport compiles it (from the folder of the last export);
// CompileArchive takes a name from the archive writer (in the folder's "archive") or a path.
std::shared_ptr<IBookCompiler> MakeBookCompiler(BookCompilerSetup setup);

// The frame's progress member on the same control.
std::shared_ptr<IProgressBar> MakeProgressBar(std::shared_ptr<uictl::CProgressBar> progress);

}  // namespace cv::shell
