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

namespace cv::bookc {

// The compile window's import options. No window of the program shows them, so a job's compile
// runs without them (the options link's defaults); they are kept with their registry values
// for a window that does.
class CImportOptionsPage : public CCompileOptionsProvider {
 public:
  static constexpr std::string_view kRegistryKey = "Software\\Veltrane Ltd.\\Corvane\\Cv\\ImportOptions";

  // The question box of ConfirmSort: (text id 61327, caption id 61328) -> true on Yes.
  using AskYesNo = std::function<bool(unsigned textId, unsigned captionId)>;
  void SetQuestionBox(AskYesNo ask) { ask_ = std::move(ask); }

  bool GetFixedSegmentation(uint32_t& size) override;
  bool ConfirmSort(uint32_t paragraphCount) override;
  bool SkipPictures() override { return skipPictures != 0; }

  // Reads the seven values (missing ones take their defaults); the segmentation size is
  // clamped to 16 .. 8000.
  void LoadFromRegistry();
  // Writes them back in the order of the registry table.
  void SaveToRegistry();

  DWORD produceLog = 0;
  DWORD fixedLogPath = 0;
  DWORD skipPictures = 0;
  std::string logPath;
  DWORD segmentationSize = 0;
  DWORD fixedSegmentation = 0;
  DWORD sortType = 3;

 private:
  AskYesNo ask_;
};

// Built on the caller's stack for one export or archive run; each call runs one compile to its
// end on the calling thread. A compile in progress stops when the compile-running flag is
// cleared (StopCompile), which the compile checks while it pumps messages.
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
  CImportOptionsPage& GetImportOptions() { return importOptions_; }

 private:
  bool Run(CBookSource& source, const std::string& srcPath, const std::string& outPath);

  CImportOptionsPage importOptions_;
  CBookMarkupParser parser_;
  std::filesystem::path articlesFolder_;
  CMessageListener* listener_ = nullptr;
  MessagePumpHook pump_;
};

}  // namespace cv::bookc
