// CScriptEngine: construction, the two run entries, the common run order, the DEF check and the error path.
#include "engine/ScriptEngine.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "platform/paths.h"

#include "engine/ArticleImages.h"
#include "engine/EngineMessages.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

namespace {

// The source name becomes part of file names (history, articles, logos), so it must be one
// plain file name: no separator, no control character, nothing hidden or special. An article's
// file name is read back as date_source_digest, its source being the text between the first and
// the second underscore, so an underscore in the source would cut it short in the store, the page
// and the published site: it is refused here rather than read back as another source.
bool IsSafeSourceName(const std::string& source) {
  if (source.empty() || source[0] == '.') return false;
  for (unsigned char c : source) {
    if (c == '/' || c == '\\' || c == '_' || c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace

CScriptEngine::CScriptEngine(CEngineStatusSink* sink) : sink_(sink) { Reset(); }

CScriptEngine::~CScriptEngine() = default;

void CScriptEngine::SetArticlesFolder(const std::string& folder) {
  if (folder.empty()) return;
  articlesFolder_ = folder;
  if (articlesFolder_.back() != '/') articlesFolder_ += '/';
}

void CScriptEngine::SetPageFetcher(PageFetcher fetcher) { fetcher_ = std::move(fetcher); }

void CScriptEngine::SetHttpLimits(const HttpLimits& limits) {
  httpLimits_ = limits;
  images_ = CArticleImages(limits);
}

int CScriptEngine::Run(const std::string& scriptPath, const std::string& articlesFolder) {
  Reset();
  runState_ = kRunStateUpdate;
  SetArticlesFolder(articlesFolder);
  return RunScript(scriptPath);
}

int CScriptEngine::RunTestScript(const std::string& scriptPath, const std::string& folder) {
  Reset();
  runState_ = kRunStateTest;
  SetArticlesFolder(folder);
  return RunScript(scriptPath);
}

int CScriptEngine::LoadScript() {
  errorLine_ = 0;
  std::error_code ec;
  // A folder opens as a stream on Linux and reads as nothing; it is no script either.
  std::ifstream in;
  if (!std::filesystem::is_directory(script_.path, ec)) in.open(script_.path, std::ios::binary);
  if (!in.is_open() || !in) {
    Fail(kErrScriptFile, msg::kScriptFileError);
    LogError(kKindError);
    return kErrScriptFile;
  }
  const std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return LoadScriptText(content, &script_, [this](int code, int line, const std::string& text) {
    errorLine_ = line;
    Fail(code, text);
    LogError(kKindError);
  }, dialect_);
}

int CScriptEngine::RunScript(const std::string& scriptPath) {
  script_.path = scriptPath;
  LogMessage(msg::ProcessingScript(scriptPath), kAudienceErrors, kKindInfo);

  int r = LoadScript();
  if (r == 0) r = ValidateDef();
  if (r == 0) r = PreScan();
  if (r != 0) {
    EndRun();
    return r;
  }

  errorLine_ = 0;
  if (runState_ == kRunStateTest) {
    if (int o = OpenOutputFile(); o != 0) {
      LogError(kKindError);
      EndRun();
      return o;
    }
    runLog_.reset(std::fopen((script_.Folder() + "DEBUG_TEST_OUTPUT.txt").c_str(), "wb"));
    if (!runLog_) {
      Fail(kErrOutputFile, msg::kOutputFileError);  // the run goes on
      LogError(kKindError);
    }
  }

  SeedStartList();
  if (runState_ == kRunStateUpdate) {
    FetchSiteLogos(articlesFolder_, script_.def.source, script_.def.IMAGE_LOGO, script_.def.IMAGE_FAVICON,
                   [this](const std::string& text) { LogMessage(text, kAudienceErrors, kKindError); }, httpLimits_);
    std::string problem;
    history_.Load(HistoryPath(), &problem);
    if (!problem.empty()) LogMessage(ErrorLogLine(problem, 0, std::string(), kKindError), kAudienceErrors, kKindError);
  }

  const int start = script_.FindProcess(script_.def.CALL);
  if (start < 0) {
    r = Fail(kErrSyntax, msg::CantFindProcess(script_.def.CALL));
    LogError(kKindError);
    history_.Close();
    EndRun();
    return r;
  }
  PushFrame(start, !script_.def.Start_URL.empty(), 0);

  // A step error has been logged by the step; it ends the stepping but not the run's closing.
  currentFrame_ = stack_.TopIndex();
  r = 0;
  while (!stack_.Empty() && r == 0) {
    r = StepTopFrame();
    currentFrame_ = stack_.TopIndex();
  }

  // Articles written before a step error stay written, so their URLs are kept too.
  if (runState_ == kRunStateUpdate) {
    // The article files and pictures were renamed into place without waiting for the disk; they
    // reach it before the history says their pages are done, so a power cut cannot lose them.
    // The owner's index then takes them in before the history counts their pages as seen, so a
    // program killed at any moment leaves no article that is seen but missing from the index.
    bool committed = true;
    if (articlesWritten_ > 0) {
      cv::paths::SyncFileSystem(articlesFolder_);
      if (sink_) committed = sink_->CommitArticles();
    }
    std::string problem;
    if (committed) history_.Save(HistoryPath(), &problem);
    if (!problem.empty()) LogMessage(ErrorLogLine(problem, 0, std::string(), kKindError), kAudienceErrors, kKindError);
    history_.Close();
  }
  if (runState_ == kRunStateTest && script_.def.SORT == "REVERSE") {
    if (ReverseOutputFile() != 0) LogError(kKindError);
  }
  EndRun();
  return 0;
}

std::string CScriptEngine::HistoryPath() const {
  return articlesFolder_ + "scripts/" + script_.def.source + "_urlData";
}

int CScriptEngine::ValidateDef() {
  errorLine_ = 0;
  int result = 0;
  const ScriptDefBlock& def = script_.def;
  if (def.CALL.empty()) {
    result = Fail(kErrSyntax, msg::kNoCallInDef);
    LogError(kKindError);
  }
  if (def.Start_URL.empty()) {
    // Recorded and logged as a warning, but no error code: the check still passes.
    errorText_ = msg::kNoStartUrl;
    LogError(kKindWarning);
  }
  if (def.source.empty()) {
    result = Fail(kErrSyntax, msg::kNoSource);
    LogError(kKindError);
  } else if (!IsSafeSourceName(def.source)) {
    result = Fail(kErrSyntax, msg::BadSource(def.source));
    LogError(kKindError);
  }
  return result;
}

void CScriptEngine::Reset() {
  script_.Clear();
  links_.Reset();
  article_ = ArticleDraft();
  stack_.Reset();
  categoryMapping_ = CCategoryMapping();  // every run reads the mapping file anew
  errorCode_ = 0;
  errorText_.clear();
  errorLine_ = 0;
  pagesDownloaded_ = 0;
  articlesWritten_ = 0;
  articlesNotWritten_ = 0;
  errorsLogged_ = 0;
  problemsShown_ = problemsHidden_ = errorsHidden_ = 0;
  pageSkippedAsSeen_ = false;
  currentFrame_ = -1;
  pushed_ = nullptr;
  runLog_.reset();
  ResetWriteState();
}

void CScriptEngine::EndRun() {
  ReportHiddenProblems();
  LogMessage(msg::PagesDownloaded(pagesDownloaded_), kAudienceProgress, kKindInfo);
  LogMessage(msg::ArticlesWritten(articlesWritten_), kAudienceProgress, kKindInfo);
  runLog_.reset();
  CloseOutputFile();
  script_.ClearProcesses();
  stack_.Clear();
  currentFrame_ = -1;
}

int CScriptEngine::Fail(int code, std::string text) {
  errorCode_ = code;
  errorText_ = std::move(text);
  return code;
}

void CScriptEngine::LogError(int kind) {
  LogMessage(ErrorLogLine(errorText_, errorLine_, script_.RawLine(errorLine_), kind), kAudienceErrors, kind);
}

void CScriptEngine::Warn(int code, std::string text) {
  Fail(code, std::move(text));
  LogError(kKindWarning);
}

}  // namespace cv::engine
