// CScriptEngine: the Harvo Script interpreter that runs one site script on its caller's thread.
#pragma once

#include <array>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/ArticleImages.h"
#include "engine/CategoryMapping.h"
#include "engine/EngineErrors.h"
#include "engine/EngineStatusSink.h"
#include "engine/ScriptTypes.h"
#include "engine/StringSetFile.h"

namespace cv::engine {

class CScriptEngine;

// One run-time command: its word and the function that runs a line of it.
struct CommandEntry {
  std::string_view word;
  int (*run)(CScriptEngine& engine, const ScriptLine& line, std::string& var);
};

// Bounds that keep a hostile or broken script from hanging the program or exhausting memory.
inline constexpr size_t kMaxCallFrames = 1000;
inline constexpr size_t kMaxListEntries = 100000;  // per link list and for the follow-on queue
inline constexpr size_t kMaxSeenLinks = 1000000;
// VAR may hold a whole page (at most 32 MiB), but a script that keeps doubling it must end
// with an error rather than take the program down when memory runs out.
inline constexpr size_t kMaxVarBytes = size_t(64) << 20;
// All text appended to the link lists in one run: VAR_JACKHAMMER or LIST_ADD of a long VAR must
// not fill memory with copies of it.
inline constexpr size_t kMaxListBytes = size_t(256) << 20;

// The version of Harvo Script this engine understands.
inline constexpr double kEngineVersion = 1.008;

inline constexpr char kEmptyPageMarker[] = "@#$!EMPTY_string@#$!";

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
  void SetArticlesFolder(const std::string& folder);
  // Replaces the page source (HTTP by default), for owners and tests that fetch pages themselves.
  void SetPageFetcher(PageFetcher fetcher);

  int Run(const std::string& scriptPath, const std::string& articlesFolder);
  int RunTestScript(const std::string& scriptPath, const std::string& folder);
  int RunScript(const std::string& scriptPath);
  void Reset();
  void EndRun();
  int ValidateDef();
  int LoadScript();
  int LogMessage(const std::string& text, int audience, int kind);

  // Lexical rules of the script language.
  static int NextToken(std::string_view line, std::string* token, int* pos);
  static bool IsQuotedToken(std::string_view token);
  static std::string UnquoteToken(std::string_view token);
  // The tokens the loader keeps of a line: not empty and not a comment.
  static std::vector<std::string> Tokenize(std::string_view line);

  // Read-only views of the last run, for the owner and for tests.
  int RunState() const { return runState_; }
  const ScriptDefBlock& Def() const { return def_; }
  const std::vector<ScriptProcess>& Processes() const { return processes_; }
  int ErrorCode() const { return errorCode_; }
  const std::string& ErrorText() const { return errorText_; }
  int ErrorLine() const { return errorLine_; }
  const std::string& ArticlesFolder() const { return articlesFolder_; }
  const std::vector<std::string>& LinkList(int index) const { return lists_.at(static_cast<size_t>(index)); }
  const std::vector<std::string>& FollowOnQueue() const { return followOnQueue_; }
  const std::string& Page() const { return page_; }
  const std::string& Body() const { return body_; }
  const std::string& PageUrl() const { return pageUrl_; }
  int PagesDownloaded() const { return pagesDownloaded_; }

  // Article writing, pictures and the script output file (CmdWrite.cpp, OutputFile.cpp).
  // The clock that completes undated articles; the system clock unless an owner or test sets one.
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }
  int ArticlesWritten() const { return articlesWritten_; }

 private:
  friend struct EngineTestPeer;  // unit tests drive single commands
  friend struct TextCommandsTestPeer;  // unit tests of the extraction, VAR and field commands
  friend struct WriteTestPeer;   // unit tests of the article writing commands

  // Loader (ScriptLoader.cpp).
  int ParseDefLine(const ScriptLine& line, bool* consumed);
  int ParseProcessLine(const ScriptLine& line, bool* consumed, int processIndex);
  int ParseSectionFrom(int processIndex, const ScriptLine& line);
  int CheckProcessName(const std::string& name) const;
  int AddProcess(const std::string& name);
  int FindProcess(const std::string& name, int* index) const;
  int RaiseLoadError(int code, const std::string& text);

  // Execution model (ExecutionModel.cpp).
  int PushFrame(int processIndex, bool repeat, int listIndex);
  int StepTopFrame();
  int RunFrameLines(bool* pushed);
  int SeedStartList();
  int PreScan();
  static int ParseListName(std::string_view token, int* list);
  int RetrieveStoredVar(std::string_view token, std::string* value) const;
  int TopIndex() const { return static_cast<int>(frames_.size()) - 1; }
  CallFrame& CurrentFrame() { return *frames_[static_cast<size_t>(currentFrame_)]; }
  int Fail(int code, const std::string& text);  // sets the error fields, returns code
  int FailLogged(int code, const std::string& text, int kind = kKindError);

  // Link lists with their bounds; every append also enters the seen-link list.
  int AppendToList(int list, const std::string& url);
  bool IsSeen(const std::string& url) const;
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
  int LookUpProcessLogged(const std::string& token, int* index);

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
  int CmdSetLink(const ScriptLine& line, const std::string& var);
  int CmdDateFromVar(const ScriptLine& line, const std::string& var);
  int CmdCategoryAutoMap(const ScriptLine& line, const std::string& var);

  // Article writing, pictures and the script output file (CmdWrite.cpp, OutputFile.cpp).
  static void AddWriteCommands(std::vector<CommandEntry>* table);
  int CmdWriteArticle(const ScriptLine& line, int processIndex);
  int CmdDummyWriteArticle(const ScriptLine& line, int processIndex);
  // Follow-on pages: collects BODY into the article text; true when the article is complete.
  bool CollectFollowOnPage();
  // After a pass was abandoned: a multi-page article whose chain of pages broke is given up, so
  // its queued pages or its follow-on mode cannot capture the next article.
  void AbandonBrokenFollowOnArticle(bool passTookQueuedPage);
  int WriteArticleFile(const std::string& title, const std::string& body, const std::string& datePrefix,
                       std::time_t date, const std::string& part);
  void FetchArticleImages(std::string& articleText, int processIndex);
  std::time_t CompleteArticleDate();  // fills, checks and rewrites the date parts; the article time
  std::time_t Now() const { return clock_ ? clock_() : std::time(nullptr); }
  void ResetWriteState();
  int OpenOutputFile();
  int AppendOutputBlock(const std::string& title, const std::string& body);
  int ReverseOutputFile();
  void CloseOutputFile() { outputFile_.reset(); }
  static int CopyFileRange(std::FILE* source, std::FILE* target, long long start, long long length);

  std::string ScriptFolder() const;  // the running script's folder, with a trailing '/'
  std::string HistoryPath() const;
  // The page source: the owner's fetcher, or HTTP where an answer of 400 or above is a failure.
  int FetchPage(const std::string& url, std::string* text);

  // The article being built.
  std::string articleText_;
  std::string articleUrl_;
  std::string author_;
  std::string body_;
  std::string pageRemainder_;
  int articlesWritten_ = 0;

  // The call stack and the frame being stepped (-1 when none).
  std::vector<std::unique_ptr<CallFrame>> frames_;
  int currentFrame_ = -1;
  bool* pushed_ = nullptr;       // the pushed flag of the step under way
  std::string lineValue_;        // LINE: lives for one RunFrameLines call

  // The last error.
  int errorCode_ = 0;
  std::string errorText_;
  int errorLine_ = 0;

  // Date parts and categories.
  std::string day_, hour_, minute_, month_, dateText_, year_;
  std::string page_;
  int pagesDownloaded_ = 0;
  struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, FileCloser> runLog_;

  std::vector<std::string> followOnQueue_;
  bool downloadImages_ = false;
  std::string link_;
  std::array<std::vector<std::string>, 11> lists_;  // 0: the start list; 1-10: LIST_1..LIST_10
  std::unordered_set<std::string> seenLower_;  // the seen links, ASCII lower-cased
  size_t listBytes_ = 0;                       // appended to the link lists in this run

  int runState_ = kRunStateUpdate;
  CEngineStatusSink* sink_ = nullptr;
  std::string primaryCategory_;
  std::string region_;
  ScriptDefBlock def_;
  std::vector<ScriptProcess> processes_;
  bool followOnMode_ = false;
  bool splitMode_ = false;
  std::vector<std::string> rawLines_;
  std::string scriptPath_;
  std::string secondaryCategory_;
  std::vector<std::string> splitParts_;
  std::vector<std::string> splitTitles_;
  std::string title_;
  std::string articlesFolder_;  // ends in '/' once set
  CStringSetFile history_;      // the source's URL history, used in update runs only
  std::array<std::string, 10> storeVars_;

  std::string pageUrl_;
  // Counts URLs that DOWNLOAD_PAGE took from the follow-on queue, so that the step can tell
  // a follow-on pass that makes progress from one that never will.
  long followOnTaken_ = 0;
  PageFetcher fetcher_;

  // Category mapping: loaded by the first CATEGORY_AUTO_MAP_FROM_VAR of a run.
  CCategoryMapping categoryMapping_;

  // Article writing, pictures and the script output file (CmdWrite.cpp, OutputFile.cpp).
  CArticleImages images_;
  std::function<std::time_t()> clock_;
  std::unique_ptr<std::FILE, FileCloser> outputFile_;  // test runs: ARTICLE_TEST_OUTPUT.txt
  std::string outputPath_;
  std::vector<long long> blockEnds_;  // the position after the header, then after each article block
};

}  // namespace cv::engine
