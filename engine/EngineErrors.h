// Result codes, message kinds, audiences and run states of the script engine.
#pragma once

namespace cv::engine {

// Result codes every command and entry point returns.
inline constexpr int kOk = 0;
inline constexpr int kErrExtract = -101;       // abandons the current pass only
inline constexpr int kErrArticleFile = -103;   // the article is skipped, the run goes on
inline constexpr int kErrScriptFile = -300;
inline constexpr int kErrSyntax = -301;
inline constexpr int kErrDownload = -320;      // abandons the current pass only
inline constexpr int kErrMappingFile = -350;
inline constexpr int kErrMappingSyntax = -351;
inline constexpr int kErrOutputFile = -400;
inline constexpr int kErrVersion = -401;

// Message kinds, passed on to the sink unchanged.
inline constexpr int kKindWarning = -10;
inline constexpr int kKindError = -20;
inline constexpr int kKindInfo = -30;

// Audiences: who a message is meant for; the run state decides who sees it.
inline constexpr int kAudienceTestOnly = 1;
inline constexpr int kAudienceRunLogOnly = 2;
inline constexpr int kAudienceErrors = 4;
inline constexpr int kAudienceProgress = 5;

inline constexpr int kRunStateTest = 1;
inline constexpr int kRunStateUpdate = 2;

}  // namespace cv::engine
