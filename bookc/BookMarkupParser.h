// CBookMarkupParser, lexical level: tokens of book mark-up, read in the mode of the grammar state.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>

#include "bookc/BookCompiler.h"
#include "bookc/BookSource.h"
#include "bookc/MessageSink.h"
#include "bookc/ParagraphTextTarget.h"
#include "bookc/ProgressSink.h"

namespace cv::bookc {

// Token values besides single punctuation characters (their own codes) and keywords.
enum BookToken : int {
  kTokenAny = 1000,
  kTokenInvalid = 1001,
  kTokenEnd = 1002,
  kTokenNumber = 1003,
  kTokenTextStop = 1004,
  kTokenHeading = 1005,
  kTokenWord = 1013,
  kTokenLinkText = 1028,
  kTokenLinkBreak = 1029,
  kTokenTextEnd = 1030,
};

// How a token is read; chosen by the grammar state.
enum class ReadingMode : int {
  Word = 0,              // "-" inside words
  ParagraphText = 1,
  LinkText = 2,
  Heading = 3,
  DoubleQuoted = 4,
  SingleQuoted = 5,
  NumberDashInWord = 6,
  NumberDashPunct = 7,
  CommentBody = 8,
  SkipToTag = 9,
  EntityName = 10,
  WordDashPunct = 12,
  AttributeValue = 13,
};

ReadingMode ReadingModeForState(int state);

// Case-insensitive over the whole word; 1001 for a word that is no keyword.
int LookupBookKeyword(std::u16string_view word);

class CBookMarkupParser : public CMessageSink, public CProgressSink, public CCompileOptionsLink {
 public:
  static constexpr size_t kMaxWord = 1023;
  static constexpr size_t kMaxHeading = 256;
  static constexpr int kPumpInterval = 5000;

  CBookMarkupParser() = default;
  ~CBookMarkupParser() override;

  // One whole compile: the source into a BV3 book at outPath (written under a temporary name
  // beside it and renamed when complete). True only when the book was written.
  bool Compile(CBookSource* source, const std::u16string& srcPath, const std::u16string& outPath, bool sixteenBit);
  // Debug aid: after the finish, the working database is also saved to this file.
  void SetKeepDatabase(const std::string& path) { keepDatabase_ = path; }
  void SetArticlesFolder(const std::string& folder) { articlesFolder_ = folder; }
  void SetInfoKey(const uint8_t key[16]);
  void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

  // Parses the source at path into the compiler (whose database is open): true when the whole
  // source was read without a fatal error and ended where the grammar allows.
  bool Run(const std::u16string& path);
  void Dispatch(int action);
  void ReportParseError(bool isFatal, unsigned id, const char* format = nullptr, ...)
      __attribute__((format(printf, 4, 5)));
  // No source, state 0, compiler memory and message counters cleared.
  void Reset();
  CBookCompiler& GetCompiler() { return compiler_; }

  void SetSource(CBookSource* source) { source_ = source; }
  CBookSource* GetSource() const { return source_; }
  void SetParagraphText(CParagraphTextTarget* text) { text_ = text; }
  void SetState(int state) { state_ = state; }
  int GetState() const { return state_; }

  int NextToken();
  static int LookupKeyword(std::u16string_view word) { return LookupBookKeyword(word); }
  bool AppendWordChar(char16_t c);

  const std::u16string& GetTokenText() const { return tokenText_; }
  double GetTokenNumber() const { return tokenNumber_; }
  bool GetErrorFlag() const { return errorFlag_; }
  // The grammar transition for (state, token), or false when there is none.
  static bool FindTransition(int state, int token, int& next, int& action);
  void SetErrorFlag(bool on) { errorFlag_ = on; }
  // Back to the state of a new parser: no stop pending, state 0, no error.
  void ResetLexer();

 protected:
  int OnListenerAttached(CMessageListener* listener) override;
  int OnProgressListenerAttached(CProgressListener* listener) override;

 private:
  bool ReadChar(char16_t& c, bool& pushedBack, bool mirror = true);
  bool ReadChar(char16_t& c) {
    bool pushed = false;
    return ReadChar(c, pushed);
  }
  void Unget();
  void ReportAtSource(int kind, unsigned id, const char* format = nullptr, ...)
      __attribute__((format(printf, 4, 5)));

  int ReadWord(bool dashInWord);
  int ReadNumber(bool dashInWord);
  int ReadQuoted(char16_t quote);
  int ReadAttributeValue();
  int ReadHeading();
  int ReadParagraphText(bool link);
  int ReadUntil(char16_t a, char16_t b);
  int ReadEntityName();

  CBookSource* source_ = nullptr;
  CParagraphTextTarget* text_ = nullptr;
  CBookCompiler compiler_;
  std::string keepDatabase_;
  std::string articlesFolder_;
  uint8_t infoKey_[16] = {};
  bool ownInfoKey_ = false;
  bool compiling_ = false;
  std::function<std::time_t()> clock_;
  std::u16string word_;
  std::u16string tokenText_;
  double tokenNumber_ = 0;
  int charCounter_ = 0;
  int state_ = 0;
  bool errorFlag_ = false;
  bool stopped_ = false;
  // Whether the last character taken fresh from the source was mirrored, and the text's mark then.
  bool mirrored_ = false;
  uint64_t mirrorMark_ = 0;
};

}  // namespace cv::bookc
