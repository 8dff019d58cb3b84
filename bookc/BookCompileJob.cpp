// CBookCompileJob: the extension test and the source of each compile.
#include "bookc/BookCompileJob.h"


#include "bookc/BookExportText.h"
#include "bookc/Bv2BookSource.h"
#include "bookc/FileBookSource.h"
#include "bookc/Utf8Converter.h"
#include "platform/ascii.h"
#include "platform/paths.h"

namespace cv::bookc {

namespace {

// Installs a pump for the length of one compile and puts the previous one back.
class ScopedPump {
 public:
  // An empty hook installs nothing: the compile then uses the pump already in place and the
  // destructor has nothing to put back.
  explicit ScopedPump(const MessagePumpHook& pump) : active_(static_cast<bool>(pump)) {
    if (!active_) return;
    // The old hook must be read before the new one replaces it.
    previous_ = GetMessagePumpHook();
    SetMessagePumpHook(pump);
  }
  ~ScopedPump() {
    if (active_) SetMessagePumpHook(std::move(previous_));
  }
  ScopedPump(const ScopedPump&) = delete;
  ScopedPump& operator=(const ScopedPump&) = delete;

 private:
  bool active_;
  MessagePumpHook previous_;
};

}  // namespace

CBookCompileJob::CBookCompileJob() : articlesFolder_(cv::paths::ArticlesFolder()) {}

// ext includes its dot. "news.v2.TXT" matches ".txt" because only the part from the last dot
// counts; "dir.txt/file" does not, since that part is ".txt/file".
bool CBookCompileJob::HasExtension(std::string_view path, std::string_view ext) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return AsciiEqualsNoCase(path.substr(dot), ext);
}

std::u16string CBookCompileJob::ToWide(const char* path) {
  return path == nullptr ? std::u16string() : Utf8ToU16(path);
}

// The listeners are attached just for this call and detached afterwards, so the parser, which
// lives as long as the job, does not hold on to a listener that may be gone by then.
bool CBookCompileJob::Run(CBookSource& source, const std::string& srcPath, const std::string& outPath) {
  ScopedPump pump(pump_);
  parser_.CMessageSink::AttachListener(listener_);
  parser_.CProgressSink::AttachListener(listener_);
  parser_.SetArticlesFolder(articlesFolder_.string());
  const bool ok = parser_.Compile(&source, ToWide(srcPath.c_str()), ToWide(outPath.c_str()), false);
  parser_.CMessageSink::AttachListener(nullptr);
  parser_.CProgressSink::AttachListener(nullptr);
  return ok;
}

bool CBookCompileJob::CompileExport(const std::string& outPath) {
  const std::string src = (articlesFolder_ / std::string(kExportFileName)).string();
  return CompileArchive(src, outPath);
}

bool CBookCompileJob::CompileArchive(const std::string& srcPath, const std::string& outPath) {
  if (!HasExtension(srcPath, ".txt")) return false;
  CFileBookSource source;
  return Run(source, srcPath, outPath);
}

bool CBookCompileJob::CompileSource(const std::string& srcPath, const std::string& outPath) {
  if (HasExtension(srcPath, ".txt")) return CompileArchive(srcPath, outPath);
  if (HasExtension(srcPath, ".bv")) {
    // The source can live on the stack because Run returns only when the compile has ended.
    CBv2BookSource source;
    return Run(source, srcPath, outPath);
  }
  // The listener is called directly, as only Run attaches it to the parser and Run is not reached
  // here.
  if (listener_ != nullptr) listener_->Output(kMessageError, u"07,00 Bad file format!");
  return false;
}

}  // namespace cv::bookc
