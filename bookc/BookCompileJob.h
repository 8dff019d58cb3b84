// CBookCompileJob: how the desktop turns a book mark-up file (or a BV2 book) into a BV3 book.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "bookc/BookMarkupParser.h"
#include "bookc/MessagePump.h"
#include "bookc/MessageSink.h"
#include "platform/wintypes.h"
#include "bookc/CompilePages.h"

namespace cv::bookc {

// Built on the caller's stack for one export or archive run; each call runs one compile to its
// end on the calling thread. A compile in progress stops when the compile-running flag is
// cleared (StopCompile), which the compile checks while it pumps messages. The job owns the
// compile window's two option pages; no window shows them, so its compiles ask no options.
class CBookCompileJob : public CMessageSink {
 public:
  CBookCompileJob();
  ~CBookCompileJob() override = default;

  // The articles folder: where CompileExport's "bv3News.txt" lies and pictures may come from.
  void SetArticlesFolder(const std::filesystem::path& folder) { articlesFolder_ = folder; }
  const std::filesystem::path& GetArticlesFolder() const { return articlesFolder_; }
  // Shows the compile's progress and messages (the status bar's progress control, a log); none
  // by default.
  void SetListener(CMessageListener* listener) { listener_ = listener; }
  // The message pump the compile runs between its steps while this job compiles (the installed
  // one when unset). It answers false when the program is quitting.
  void SetPump(MessagePumpHook pump) { pump_ = std::move(pump); }

  // "bv3News.txt" of the articles folder into a BV3 book at outPath.
  bool CompileExport(const std::string& outPath);
  // A ".txt" book mark-up file (any case of the extension) into a BV3 book at outPath; any
  // other name gives false at once and leaves outPath alone.
  bool CompileArchive(const std::string& srcPath, const std::string& outPath);
  // The compile window's choice of source: a ".txt" mark-up file, or a ".bv" BV2 book read
  // through CBv2BookSource; any other extension reports "Bad file format!" and gives false.
  bool CompileSource(const std::string& srcPath, const std::string& outPath);

  // The extension test: the part from the last "." equals ext without regard to case; a name
  // without "." or starting with it fails.
  static bool HasExtension(std::string_view path, std::string_view ext);
  // A path as the compiler's UTF-16 (the file system's UTF-8 decoded; ASCII byte for unit).
  static std::u16string ToWide(const char* path);

  static bool IsCompileRunning() { return CompileRunningFlag.load(); }
  // Asks the running compile to stop at its next check; it then fails and leaves no book.
  static void StopCompile() { CompileRunningFlag = false; }

  CBookMarkupParser& GetParser() { return parser_; }
  CCompileSourcePage& GetSourcePage() { return sourcePage_; }
  CImportOptionsPage& GetImportOptionsPage() { return importOptionsPage_; }

 private:
  bool Run(CBookSource& source, const std::string& srcPath, const std::string& outPath);

  CCompileSourcePage sourcePage_;
  CImportOptionsPage importOptionsPage_;
  CBookMarkupParser parser_;
  std::filesystem::path articlesFolder_;
  CMessageListener* listener_ = nullptr;
  MessagePumpHook pump_;
};

}  // namespace cv::bookc
