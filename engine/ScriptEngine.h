// CScriptEngine: the Harvo Script interpreter that runs one site script on its caller's thread.
#pragma once

#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/ArticleDraft.h"
#include "engine/ArticleImages.h"
#include "engine/CallStack.h"
#include "engine/CategoryMapping.h"
#include "engine/EngineErrors.h"
#include "engine/EngineStatusSink.h"
#include "engine/HttpDownloader.h"
#include "engine/LinkLists.h"
#include "engine/LoadedScript.h"
#include "engine/ScriptTypes.h"
#include "engine/StringSetFile.h"

namespace cv::engine {

class CScriptEngine;

// One run-time command: its word and the function that runs a line of it.
struct CommandEntry {
  std::string_view word;
  int (*run)(CScriptEngine& engine, const ScriptLine& line, std::string& var);
};

// The version of Harvo Script the desktop's engine understands.
inline constexpr double kEngineVersion = ScriptDialect().maxVersion;

// What sets one build of the engine apart from another, as far as a script can see it: the
// language it accepts and the time limits of its downloads.
struct EngineFlavour {
  ScriptDialect dialect;
  HttpLimits http;

  // The desktop program's engine.
  static EngineFlavour Desktop() { return {}; }
  // The script tester's engine: Harvo Script up to 1.007 without SORT (so no reversed output
  // file either), and downloads without connect, send or receive time-outs. The overall deadline
  // of one download stays, so a server that never answers cannot hang the tester for good.
  static EngineFlavour Tester() { return {ScriptDialect{1.007, false}, HttpLimits::Unlimited()}; }
};

// One engine object runs one script at a time. It has no thread, window or lock of its own
// and must not be used from two threads at once; engines on different threads share only the
// read-only keyword and command tables.
class CScriptEngine {
 public:
  // Fetches one page into *text; 0 on success, a negative downloader code otherwise.
  using PageFetcher = std::function<int(const std::string& url, std::string* text)>;

  explicit CScriptEngine(CEngineStatusSink* sink);
  virtual ~CScriptEngine();
  CScriptEngine(const CScriptEngine&) = delete;
  CScriptEngine& operator=(const CScriptEngine&) = delete;

  void SetDownloadImages(bool on) { downloadImages_ = on; }
  // Makes this engine behave as the given build; the desktop's unless an owner sets another.
  // Replaces the download limits set before.
  void SetFlavour(const EngineFlavour& flavour) {
    dialect_ = flavour.dialect;
    SetHttpLimits(flavour.http);
  }
  void SetArticlesFolder(const std::string& folder);
  // Replaces the page source (HTTP by default), for owners and tests that fetch pages themselves.
  void SetPageFetcher(PageFetcher fetcher);
  // Replaces the time limits of page and picture downloads (tests shorten the overall deadline).
  void SetHttpLimits(const HttpLimits& limits);
  // The clock that completes undated articles; the system clock unless an owner or test sets one.
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  // Told every error line the run logs (kind -20) that ErrorsLogged counts, whatever the run state
  // lets the sink see: an owner of update runs, whose sink hears no messages, learns from it why a
  // script failed. Past the bound of shown lines, it is told once at the run's end how many more
  // there were.
  void SetErrorObserver(std::function<void(const std::string& line)> observer) {
    errorObserver_ = std::move(observer);
  }

  int Run(const std::string& scriptPath, const std::string& articlesFolder);
  int RunTestScript(const std::string& scriptPath, const std::string& folder);
  int RunScript(const std::string& scriptPath);
  void Reset();
  void EndRun();
  // The closing line of a run that logged more errors and warnings than it showed.
  void ReportHiddenProblems();
  int ValidateDef();
  int LoadScript();
  // Logs text as it is: to the sink when the run state lets the audience see it, and to the run log.
  // Errors and warnings past the first kMaxShownProblems of a run are counted but not shown; the
  // run's end says how many more there were.
  int LogMessage(const std::string& text, int audience, int kind);
  // The log line of an error or warning: "ERROR: " + text, or with a line of the script
  // "ERROR: Line n - <the line as the file holds it> :: " + text; "WARNING" for kind -10. A script
  // line longer than kMaxQuotedLineBytes is quoted up to there, with the count of bytes left out.
  static std::string ErrorLogLine(const std::string& text, int line, const std::string& rawLine, int kind);
  static constexpr int kMaxShownProblems = 1000;
  static constexpr size_t kMaxQuotedLineBytes = 300;

  // Lexical rules of the script language.
  static int NextToken(std::string_view line, std::string* token, int* pos);
  static bool IsQuotedToken(std::string_view token);
  static std::string UnquoteToken(std::string_view token);
  // The tokens the loader keeps of a line: not empty and not a comment.
  static std::vector<std::string> Tokenize(std::string_view line);

  // The run's state, held in plain objects: read by the owner after a run, and set up by tests
  // that run a single command or step.
  const LoadedScript& Script() const { return script_; }
  LoadedScript& Script() { return script_; }
  const LinkLists& Links() const { return links_; }
  LinkLists& Links() { return links_; }
  const ArticleDraft& Article() const { return article_; }
  ArticleDraft& Article() { return article_; }
  const CallStack& Stack() const { return stack_; }
  CallStack& Stack() { return stack_; }

  // Read-only views of the last run.
  int RunState() const { return runState_; }
  const ScriptDefBlock& Def() const { return script_.def; }
  const std::vector<ScriptProcess>& Processes() const { return script_.processes; }
  int ErrorCode() const { return errorCode_; }
  const std::string& ErrorText() const { return errorText_; }
  int ErrorLine() const { return errorLine_; }
  const std::string& ArticlesFolder() const { return articlesFolder_; }
  const std::vector<std::string>& LinkList(int index) const { return links_.List(index); }
  const std::vector<std::string>& FollowOnQueue() const { return article_.followOnQueue; }
  const std::string& Page() const { return article_.page; }
  const std::string& Body() const { return article_.body; }
  const std::string& PageUrl() const { return article_.pageUrl; }
  int PagesDownloaded() const { return pagesDownloaded_; }
  int ArticlesWritten() const { return articlesWritten_; }
  // Articles of the last run whose file could not be written (their URLs stay unseen).
  int ArticlesNotWritten() const { return articlesNotWritten_; }
  // Error lines (kind -20) the last run logged; warnings are not counted, nor the errors of a pass
  // whose page the URL history skipped (its commands fail on the empty page as the skip intends).
  int ErrorsLogged() const { return errorsLogged_; }

 private:
  // Dispatching a line, stepping frames and the run's files: what a plain state object cannot
  // do on its own, which the unit tests reach through this one peer.
  friend struct EngineTestPeer;

  // The one way an error is raised: records its code and text (and the line being run, kept in
  // errorLine_), returns the code. The loader loop, the run entry and the step loop log it.
  int Fail(int code, std::string text);
  // Logs the recorded error with its line.
  void LogError(int kind);
  // A warning the run goes on after: recorded like an error and logged at once.
  void Warn(int code, std::string text);

  // Execution model (ExecutionModel.cpp).
  int PushFrame(int processIndex, bool repeat, int listIndex);
  int StepTopFrame();
  int RunFrameLines(bool* pushed);
  int RunLine(const ScriptLine& line, CallFrame& frame);
  int SeedStartList();
  int PreScan();
  static int ParseListName(std::string_view token, int* list);
  int RetrieveStoredVar(std::string_view token, std::string* value) const;
  CallFrame& CurrentFrame() { return stack_.At(currentFrame_); }

  // Link-list appends, with a failed bound raised as the command's error.
  int AppendToList(int list, const std::string& url);
  int AddSeen(const std::string& url);

  // Command table (CommandTable.cpp) and the command groups, one file each.
  static const std::vector<CommandEntry>& Commands();
  static void AddLinkCommands(std::vector<CommandEntry>* table);     // CmdLinks.cpp
  static void AddControlCommands(std::vector<CommandEntry>* table);  // CmdControl.cpp

  // Page and link commands (CmdLinks.cpp).
  int CmdDownloadPage(const ScriptLine& line, int processIndex, bool checkHistory);
  int CmdGetLinks(const ScriptLine& line, int processIndex);
  int CmdListAdd(const ScriptLine& line, const std::string& var);
  int CmdListClear(const ScriptLine& line);
  int CmdVarJackhammer(const ScriptLine& line, const std::string& var);
  int CmdFollowOnSeedVar(const ScriptLine& line, const std::string& var);
  int CmdTestLinkProcessing(const ScriptLine& line);
  int ParseOptionalList(const ScriptLine& line, std::string_view command, int* list);
  void ExtractFollowOnLinks(const std::string& text, std::vector<std::string>* out);

  // Control commands (CmdControl.cpp).
  int CmdCallProcess(const ScriptLine& line, bool repeat);
  int CmdIfVar(const ScriptLine& line, const std::string& var, bool isElse, bool isNot);
  int LookUpProcess(const std::string& token, int* index);

  // Text extraction, VAR and article field commands (CmdExtract.cpp, CmdVar.cpp, CmdFields.cpp).
  static void AddExtractCommands(std::vector<CommandEntry>* table);
  static void AddVarCommands(std::vector<CommandEntry>* table);
  static void AddFieldCommands(std::vector<CommandEntry>* table);
  int CmdArticleFrom(const ScriptLine& line);
  int CmdFindLine(const ScriptLine& line, const std::string& text);
  int CmdSplitBodyFrom(const ScriptLine& line);
  int CmdTestPrint(const ScriptLine& line, const std::string& var);
  int CmdVar(const ScriptLine& line, std::string& var);
  int CmdVarRemove(const ScriptLine& line, std::string& var, bool all);
  int CmdVarReplace(const ScriptLine& line, std::string& var, bool all);
  int CmdVarRemoveFrom(const ScriptLine& line, std::string& var, bool all);
  int CmdVarRemoveFromReverse(const ScriptLine& line, std::string& var);
  int CmdVarReplaceFrom(const ScriptLine& line, std::string& var, bool all);
  int CmdVarInsertAt(const ScriptLine& line, std::string& var);
  int CmdVarDeleteAt(const ScriptLine& line, std::string& var);
  int CmdVarMonthNum(const ScriptLine& line, std::string& var);
  int CmdStoreVar(const ScriptLine& line, const std::string& var, int number);
  int CmdSetField(const ScriptLine& line, const std::string& var, std::string* target, bool allowQuoted);
  int CmdSetTextField(const ScriptLine& line, const std::string& var, std::string* target);
  int CmdSetLink(const ScriptLine& line, const std::string& var);
  int CmdDateFromVar(const ScriptLine& line, const std::string& var);
  int CmdCategoryAutoMap(const ScriptLine& line, const std::string& var);

  // Article writing, pictures and the script output file (CmdWrite.cpp, OutputFile.cpp).
  static void AddWriteCommands(std::vector<CommandEntry>* table);
  int CmdWriteArticle(const ScriptLine& line, int processIndex);
  int CmdDummyWriteArticle(const ScriptLine& line, int processIndex);
  // A WRITE_ARTICLE or DUMMY_WRITE_ARTICLE outside follow-on mode begins an article: its URL is
  // the page's, and its pictures are numbered from 1.
  void BeginArticle();
  // Adds BODY to a multi-page article; true when the article is complete. An article over its
  // size bound is dropped with a warning.
  bool CollectFollowOnPage();
  // After the pass of frame was abandoned: when that pass belongs to a multi-page article's chain
  // (it seeded the article's further pages or took one of them), the article is given up, so its
  // queued pages or its follow-on mode cannot capture the next article. The failure of a frame
  // the chain merely called is that frame's own and leaves the article alone.
  void AbandonBrokenFollowOnArticle(CallFrame& frame);
  // At the end of a pass: the follow-on frames it seeded go on the stack, above it.
  int PushSeededFollowOnFrames(CallFrame& frame);
  int WriteArticleFile(const std::string& title, std::string body, const std::string& datePrefix,
                       std::time_t date, const std::string& part);
  void FetchArticleImages(std::string& articleText, int processIndex);
  std::time_t Now() const { return clock_ ? clock_() : std::time(nullptr); }
  void ResetWriteState();
  int OpenOutputFile();
  int AppendOutputBlock(const std::string& title, const std::string& body);
  int ReverseOutputFile();
  void CloseOutputFile() { outputFile_.reset(); }
  static int CopyFileRange(std::FILE* source, std::FILE* target, long long start, long long length);

  std::string HistoryPath() const;
  // The page source: the owner's fetcher, or HTTP where an answer of 400 or above is a failure
  // (-13 for a page over the size bound, as the downloader gives it).
  int FetchPage(const std::string& url, std::string* text);

  // The run's state.
  LoadedScript script_;
  LinkLists links_;
  ArticleDraft article_;
  CallStack stack_;
  int currentFrame_ = -1;    // the frame being stepped (-1 when none)
  bool* pushed_ = nullptr;   // the pushed flag of the step under way
  int runState_ = kRunStateUpdate;
  int pagesDownloaded_ = 0;
  int articlesWritten_ = 0;
  int articlesNotWritten_ = 0;
  int errorsLogged_ = 0;
  bool pageSkippedAsSeen_ = false;  // DOWNLOAD_CV_PAGE skipped the current page: the history knows it
  std::function<void(const std::string&)> errorObserver_;
  int problemsShown_ = 0;   // errors and warnings of the run shown so far
  int problemsHidden_ = 0;  // and those past the bound
  int errorsHidden_ = 0;

  // The last error.
  int errorCode_ = 0;
  std::string errorText_;
  int errorLine_ = 0;

  // The owner's settings.
  CEngineStatusSink* sink_ = nullptr;
  bool downloadImages_ = false;
  ScriptDialect dialect_;
  std::string articlesFolder_;  // ends in '/' once set
  PageFetcher fetcher_;
  HttpLimits httpLimits_;
  std::function<std::time_t()> clock_;

  // The run's files and helpers.
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, FileCloser> runLog_;
  CStringSetFile history_;  // the source's URL history, used in update runs only
  CCategoryMapping categoryMapping_;  // loaded by the first CATEGORY_AUTO_MAP_FROM_VAR of a run
  CArticleImages images_;
  std::unique_ptr<std::FILE, FileCloser> outputFile_;  // test runs: ARTICLE_TEST_OUTPUT.txt
  std::string outputPath_;
  std::vector<long long> blockEnds_;  // the position after the header, then after each article block
};

}  // namespace cv::engine
