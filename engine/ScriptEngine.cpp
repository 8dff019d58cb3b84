// CScriptEngine: construction, the two run entries, the common run order and the DEF check.
#include "engine/ScriptEngine.h"

#include "platform/paths.h"

#include "engine/ArticleImages.h"
#include "engine/TextPrimitives.h"

namespace cv::engine {

namespace {

// The source name becomes part of file names (history, articles, logos), so it must be one
// plain file name: no separator, no control character, nothing hidden or special.
bool IsSafeSourceName(const std::string& source) {
  if (source.empty() || source[0] == '.') return false;
  for (unsigned char c : source) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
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

std::string CScriptEngine::ScriptFolder() const {
  const size_t slash = scriptPath_.find_last_of('/');
  return slash == std::string::npos ? std::string() : scriptPath_.substr(0, slash + 1);
}

int CScriptEngine::RunScript(const std::string& scriptPath) {
  scriptPath_ = scriptPath;
  LogMessage("Processing script - " + scriptPath + " ...", kAudienceErrors, kKindInfo);

  int r = LoadScript();
  if (r == 0) r = ValidateDef();
  if (r == 0) r = PreScan();
  if (r != 0) {
    EndRun();
    return r;
  }

  if (runState_ == kRunStateTest) {
    if (int o = OpenOutputFile(); o != 0) {
      EndRun();
      return o;
    }
    runLog_.reset(std::fopen((ScriptFolder() + "DEBUG_TEST_OUTPUT.txt").c_str(), "wb"));
    if (!runLog_) {
      errorLine_ = 0;
      FailLogged(kErrOutputFile, "File Error: Cannot open output file.");  // the run goes on
    }
  }

  SeedStartList();
  if (runState_ == kRunStateUpdate) {
    FetchSiteLogos(articlesFolder_, def_.source, def_.IMAGE_LOGO, def_.IMAGE_FAVICON,
                   [this](const std::string& text) { LogMessage(text, kAudienceErrors, kKindError); });
    history_.Load(HistoryPath());
  }

  int start = -1;
  if (FindProcess(def_.CALL, &start) != 0) {
    errorLine_ = 0;
    r = FailLogged(kErrSyntax, "Syntax Error: Can't find process \"" + def_.CALL + "\".");
    history_.Close();
    EndRun();
    return r;
  }
  PushFrame(start, !def_.Start_URL.empty(), 0);

  // A step error has been logged by the step; it ends the stepping but not the run's closing.
  currentFrame_ = TopIndex();
  r = 0;
  while (!frames_.empty() && r == 0) {
    r = StepTopFrame();
    currentFrame_ = TopIndex();
  }

  // Articles written before a step error stay written, so their URLs are kept too.
  if (runState_ == kRunStateUpdate) {
    // The article files and pictures were renamed into place without waiting for the disk; they
    // reach it before the history says their pages are done, so a power cut cannot lose them.
    if (articlesWritten_ > 0) cv::paths::SyncFileSystem(articlesFolder_);
    history_.Save(HistoryPath());
    history_.Close();
  }
  if (runState_ == kRunStateTest && def_.SORT == "REVERSE") ReverseOutputFile();
  EndRun();
  return 0;
}

std::string CScriptEngine::HistoryPath() const { return articlesFolder_ + "scripts/" + def_.source + "_urlData"; }

int CScriptEngine::ValidateDef() {
  errorLine_ = 0;
  int result = 0;
  if (def_.CALL.empty()) result = FailLogged(kErrSyntax, "Syntax Error: No process is called from DEF.");
  if (def_.Start_URL.empty()) {
    errorText_ = "Start URL is not defined.";
    LogMessage("", kAudienceErrors, kKindWarning);
  }
  if (def_.source.empty()) {
    result = FailLogged(kErrSyntax, "Syntax Error: .def.source not defined.");
  } else if (!IsSafeSourceName(def_.source)) {
    result = FailLogged(kErrSyntax, "Syntax Error: .def.source \"" + def_.source +
                                        "\" is not a valid file name (no path separator, control "
                                        "character or leading dot).");
  }
  return result;
}

void CScriptEngine::Reset() {
  def_ = ScriptDefBlock();
  processes_.clear();
  for (auto& list : lists_) list.clear();
  followOnQueue_.clear();
  seenLower_.clear();
  listBytes_ = 0;
  splitParts_.clear();
  splitTitles_.clear();
  rawLines_.clear();
  for (auto& v : storeVars_) v.clear();
  categoryMapping_ = CCategoryMapping();  // every run reads the mapping file anew
  body_.clear();
  author_.clear();
  title_.clear();
  articleText_.clear();
  pageUrl_.clear();
  articleUrl_.clear();
  pageRemainder_.clear();
  day_.clear();
  hour_.clear();
  minute_.clear();
  month_.clear();
  dateText_.clear();
  year_.clear();
  page_ = kEmptyPageMarker;
  primaryCategory_ = "Unspecified";
  secondaryCategory_ = "Unspecified";
  region_ = "Unspecified";
  errorCode_ = 0;
  errorText_.clear();
  errorLine_ = 0;
  pagesDownloaded_ = 0;
  articlesWritten_ = 0;
  frames_.clear();
  currentFrame_ = -1;
  pushed_ = nullptr;
  lineValue_.clear();
  link_.clear();
  runLog_.reset();
  followOnMode_ = false;
  splitMode_ = false;
  followOnTaken_ = 0;
  ResetWriteState();
}

void CScriptEngine::EndRun() {
  LogMessage("--- Pages Downloaded : " + std::to_string(pagesDownloaded_), kAudienceProgress, kKindInfo);
  LogMessage("--- Articles Written : " + std::to_string(articlesWritten_), kAudienceProgress, kKindInfo);
  runLog_.reset();
  CloseOutputFile();
  processes_.clear();
  frames_.clear();
  currentFrame_ = -1;
}

int CScriptEngine::Fail(int code, const std::string& text) {
  errorCode_ = code;
  errorText_ = text;
  return code;
}

int CScriptEngine::FailLogged(int code, const std::string& text, int kind) {
  Fail(code, text);
  LogMessage("", kAudienceErrors, kind);
  return code;
}

}  // namespace cv::engine
