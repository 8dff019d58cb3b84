// Every text the engine reports: its errors, warnings and progress lines, in one place.
//
// The spellings below ("paramater", "Frist", "Unknwon", "need 1 paramater", "has to a number")
// are the texts script authors already see in their test logs and search for: they must not be
// corrected, and a new text must not copy them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cv::engine::msg {

// Parameter counts.
inline constexpr char kNoParameters[] = "Syntax Error: This command does not have any parameters.";
// Defined as inline constexpr, so each source file that includes this header shares one array and
// needs no .cpp for it. The no-parameter texts differ in wording on purpose: folding them into one
// constant would change what some commands print.
inline constexpr char kNoParametersAllowed[] = "Syntax Error: No parameters allowed for this command.";
inline constexpr char kNoParametersNeeded[] = "Syntax Error: This command does not need any paramaters.";
// This and the next constant state the same rule in different words, "1 paramater" and "one
// parameter". Pick by the exact text a command has to print, not by the meaning of the name.
inline constexpr char kNeedOneParameter[] = "Syntax Error: This command need 1 paramater.";
inline constexpr char kNeedOneParameterWord[] = "Syntax Error: This command need one parameter.";
inline constexpr char kOnlyOneParameter[] = "Syntax Error: Only one parameter required for this command.";
inline constexpr char kNeedTwoParameter[] = "Syntax Error: This command need 2 paramater.";
// Differs from kNeedTwoParameter by one letter in the text, the final "s"; the same holds for the
// pair with 3. Swapping one for the other compiles and changes the output.
inline constexpr char kNeedTwoParameters[] = "Syntax Error: This command need 2 paramaters.";
inline constexpr char kNeedTwoParametersWord[] = "Syntax Error: This command need two parameters.";
inline constexpr char kNeedThreeParameter[] = "Syntax Error: This command need 3 paramater.";
inline constexpr char kNeedThreeParameters[] = "Syntax Error: This command need 3 paramaters.";
inline constexpr char kNeedFiveParameters[] = "Syntax Error: This command need 5 paramaters.";
inline constexpr char kNeedSevenParameters[] = "Syntax Error: This command need 7 paramaters.";
inline constexpr char kIncorrectParameterCount[] = "Syntax Error: Incorrect number of parameters.";

// Parameter kinds, by position.
inline constexpr char kFirstQuoted[] = "Syntax Error: First parameter has to be quoted string.";
// The "A" in names like this one marks the wording "a quoted string"; the constants without it
// print "quoted string".
inline constexpr char kFirstAQuoted[] = "Syntax Error: First parameter has to be a quoted string.";
inline constexpr char kFirstNotQuoted[] = "Syntax Error: First parameter has to be non-quoted string.";
inline constexpr char kFirstVersion[] = "Syntax Error: First parameter has to a number. Eg. 1.042";
inline constexpr char kFirstPositiveInteger[] = "Syntax Error: First parameter has to a positive integer.";
// The range 1 to 10 is plain text here and again in DefaultListWarning and is not derived from a
// constant, so a change in the number of lists has to be made in both places by hand.
inline constexpr char kFirstListName[] =
    "Syntax Error: Frist parameter need to be LIST_X where X is any number from 1 to 10.";
inline constexpr char kFirstVarOrQuoted[] = "Syntax Error: First parameter need to be \"VAR\" or quoted string.";
inline constexpr char kFirstOnlyVar[] = "Syntax Error: First parameter can only be \"VAR\".";
inline constexpr char kFirstQuotedOrStored[] =
    "Syntax Error: First parameter has to be a quoted string or a retrieved value from a var store.";
inline constexpr char kFirstNonZeroInteger[] = "Syntax Error: First parameter has to be an integer (excluding 0).";
inline constexpr char kFirstPosition[] =
    "Syntax Error: First parameter has to be VAR_START, VAR_END or an integer (excluding 0).";
// A final Q in a name means the keyword is printed inside quotation marks: "VAR_START" here, bare
// VAR_START in the next constant. Not every text with marks has the suffix, kSecondWith for one.
inline constexpr char kFirstVarStartQuotedQ[] = "Syntax Error: First parameter has to be \"VAR_START\" or a quoted string.";
inline constexpr char kFirstVarStartQuoted[] = "Syntax Error: First parameter has to be VAR_START or a quoted string.";
inline constexpr char kFirstVarEndQuotedQ[] = "Syntax Error: First parameter has to be \"VAR_END\" or a quoted string.";
inline constexpr char kUnknownFirst[] = "Syntax Error: Unknown first parameter";
// The four TO texts are the combinations of two details: Q adds quotation marks around TO, Dot
// adds the closing full stop. Each is a distinct string to anyone searching a log.
inline constexpr char kSecondTo[] = "Syntax Error: Second parameter has to be TO";
inline constexpr char kSecondToDot[] = "Syntax Error: Second parameter has to be TO.";
inline constexpr char kSecondToQ[] = "Syntax Error: Second parameter has to be \"TO\"";
inline constexpr char kSecondToQDot[] = "Syntax Error: Second parameter has to be \"TO\".";
inline constexpr char kSecondFrom[] = "Syntax Error: Second parameter has to be FROM";
inline constexpr char kSecondWith[] = "Syntax Error: Second parameter has to be \"WITH\".";
inline constexpr char kSecondVarOrQuoted[] = "Syntax Error: Second parameter has to be \"VAR\" or quoted string.";
inline constexpr char kSecondListValue[] =
    "Syntax Error: Second parameter has to be VAR, a retrieved var store or quoted string.";
inline constexpr char kSecondQuotedOrStored[] =
    "Syntax Error: Second parameter has to be a quoted string or a retrieved value from a var store.";
inline constexpr char kThirdQuoted[] = "Syntax Error: Third parameter has to be quoted string.";
inline constexpr char kThirdAQuoted[] = "Syntax Error: Third parameter has to be a quoted string.";
inline constexpr char kThirdInteger[] = "Syntax Error: Third parameter has to be an integer.";
inline constexpr char kThirdVarEndQuotedQ[] = "Syntax Error: Third parameter has to be \"VAR_END\" or a quoted string.";
inline constexpr char kThirdVarEndQuoted[] = "Syntax Error: Third parameter has to be VAR_END or a quoted string.";
inline constexpr char kThirdAVarEndQuoted[] = "Syntax Error: Third parameter has to be a VAR_END or quoted string.";
inline constexpr char kThirdVarStartQuotedQ[] = "Syntax Error: Third parameter has to be \"VAR_START\" or a quoted string.";
inline constexpr char kFourthTo[] = "Syntax Error: Fourth parameter has to be TO";
inline constexpr char kFourthWith[] = "Syntax Error: Fourth parameter has to be WITH.";
inline constexpr char kFourthTitleFrom[] = "Syntax Error: Fourth parameter has to be TITLE_FROM";
inline constexpr char kFifthInteger[] = "Syntax Error: Fifth parameter has to be an integer.";
inline constexpr char kFifthAQuoted[] = "Syntax Error: Fifth parameter has to be a quoted string.";
inline constexpr char kSixthTo[] = "Syntax Error: Sixth parameter has to be TO";
inline constexpr char kSeventhAQuoted[] = "Syntax Error: Seventh parameter has to be a quoted string.";
inline constexpr char kMissingAnd[] = "Syntax Error: Missing \"AND\" parameter.";
inline constexpr char kIncorrectParameter[] = "Syntax Error: Incorrect parameter definition.";

// The loader.
inline constexpr char kScriptFileError[] = "File Error: Cannot open the script file.";
inline constexpr char kUnknownCommand[] = "Syntax Error: Unknown command.";
inline constexpr char kNoCommandsHere[] = "Syntax Error: No commands allowed here.";
inline constexpr char kIllegalCommand[] = "Syntax Error: Illegal use of command or unknown command.";
inline constexpr char kProcessExists[] = "Syntax Error: A process already exist by this name.";
inline constexpr char kOneCallFromDef[] = "Syntax Error: Only one process can be called from DEF.";
// The two literals are joined by the compiler with nothing between them, so the space before the
// closing quote of the first is what separates the sentences.
inline constexpr char kVersionTooNew[] =
    "Engine Error: The version of the engine you are using is not compatible with this script. "
    "Please use the latest version of your application.";

// The DEF check.
inline constexpr char kNoCallInDef[] = "Syntax Error: No process is called from DEF.";
// Has no "Syntax Error: " in front, unlike the texts around it. ErrorLogLine adds only "ERROR: "
// or "WARNING: " and the line, so the category has to be part of the text itself.
inline constexpr char kNoStartUrl[] = "Start URL is not defined.";
inline constexpr char kNoSource[] = "Syntax Error: .def.source not defined.";
// Like the other builders here, it returns its own string, so the view passed in has to stay valid
// only during the call. The rules listed in the text are prose, not a check: if the test for a
// valid source changes, this sentence has to change with it.
inline std::string BadSource(std::string_view source) {
  return "Syntax Error: .def.source \"" + std::string(source) +
         "\" is not a valid file name (no path separator, underscore, control character or leading dot).";
}
inline std::string CantFindProcess(std::string_view name) {
  return "Syntax Error: Can't find process \"" + std::string(name) + "\".";
}

// Run-time failures.
inline std::string DownloadFailed(std::string_view url) {
  return "Download Error: Page download failed. - " + std::string(url);
}
inline std::string PageTooLarge(std::string_view url, size_t limit) {
  // Begins with the same "Download Error: Page download failed" as DownloadFailed, so one search
  // finds both kinds of failure; the words after it tell them apart.
  return "Download Error: Page download failed because the page is larger than the limit of " +
         std::to_string(limit) + " bytes. - " + std::string(url);
}
inline std::string SectionFailed(std::string_view url) {
  return "Processing Error: Extract section failed (Possible change in page format). " + std::string(url);
}
inline constexpr char kArticleFailed[] =
    "Processing Error: Extract article failed (Possible change in page format).";
inline std::string UnknownDateToken(std::string_view token) {
  return "Syntax Error: Unknwon token \"" + std::string(token) + "\" in first parameter.";
}
inline std::string DefaultListWarning(std::string_view command) {
  // The command word is put into the sample syntax: for a command FOO the text ends with "FOO
  // LIST_X" where X is any number from 1 to 10.
  return "List number not mentioned. The default list (LIST_1) is used. Correct syntax \"" + std::string(command) +
         " LIST_X\" where X is any number from 1 to 10.";
}
inline constexpr char kOutputFileError[] = "File Error: Cannot open output file.";
inline std::string OutputWriteFailed(std::string_view path) {
  return "File Error: Cannot write output file " + std::string(path) + ".";
}
inline std::string OutputNotReversed(std::string_view why) {
  // Built on kOutputFileError, so editing that constant changes this text too. The explicit
  // std::string is needed because two character arrays cannot be added. With the reason "disk
  // full" the result ends in "original order (disk full)."
  return std::string(kOutputFileError) + " The articles stay in their original order (" + std::string(why) + ").";
}
// Only a warning: CmdWriteArticle reports it when CompleteDateParts flags the date, then goes on
// and writes the article.
inline constexpr char kDateWarning[] =
    "Processing Warning: Date/Time Format Error. Current date/time set for article.";
// Gets the page URL, not the article URL: at this point WRITE_ARTICLE has not begun the article,
// so article_.articleUrl does not belong to it yet.
inline std::string FurtherPagesDropped(std::string_view url) {
  return "Processing Warning: Further pages dropped because the article's first page failed. - " + std::string(url);
}
// Both arguments are string views, so swapping them compiles. The article comes first in the call
// but last in the text: ("A", "P") gives "dropped because its page P failed. - A".
inline std::string ArticlePageFailed(std::string_view articleUrl, std::string_view pageUrl) {
  return "Processing Warning: Multi-page article dropped because its page " + std::string(pageUrl) + " failed. - " +
         std::string(articleUrl);
}
inline std::string ArticleTooLong(std::string_view url, size_t limit) {
  return "Processing Warning: Multi-page article dropped because its text is longer than " + std::to_string(limit) +
         " bytes. - " + std::string(url);
}
// The text names both limits and not which one was reached. Count comes before bytes, and as both
// are size_t the compiler does not notice a swap. The article itself is still written, with the
// pictures fetched so far.
inline std::string PicturesCut(std::string_view url, size_t count, size_t bytes) {
  return "Processing Warning: Further pictures of the article skipped (limit " + std::to_string(count) +
         " pictures or " + std::to_string(bytes) + " bytes). - " + std::string(url);
}
inline std::string UnsafeFileName(std::string_view name) {
  return "File Error: Refused the unsafe file name \"" + std::string(name) + "\".";
}
inline std::string ArticleFileFailed(std::string_view name, std::string_view why) {
  return "File Error: Cannot write the article file " + std::string(name) + ": " + std::string(why);
}

// The category mapping file: each error is "Line n - <the line> :: Syntax Error: " + one of these.
inline std::string MappingLinePrefix(int lineNo, std::string_view line) {
  return "Line " + std::to_string(lineNo) + " - " + std::string(line) + " :: Syntax Error: ";
}
inline std::string MappingErrorBefore(std::string_view keyword) { return "Error before " + std::string(keyword) + "."; }
inline constexpr char kMappingBadSyntax[] = "Bad syntax.";
inline constexpr char kMappingNoVar[] = "Var not defined.";
inline constexpr char kMappingNoValues[] = "No category values defined.";
// Carries its own "File Error: " category, so unlike its neighbours it stands alone and does not
// go behind MappingLinePrefix.
inline constexpr char kMappingOpenFailed[] = "File Error: Cannot open the category master mapping file.";
// The result text of the command that needed the mapping and could not load it.
inline constexpr char kMappingLoadFailed[] = "File Error: Category Master Mapping file load failed.";
inline std::string MappingVarTwice(std::string_view name) {
  return "Variable \"" + std::string(name) + "\" already defined.";
}

// The bounds that stop a script that never ends or fills memory.
inline std::string TooManyFrames(size_t limit) {
  return "Script Error: Too many nested process calls (limit " + std::to_string(limit) +
         "); the script calls itself without end.";
}
inline std::string VarTooLong(size_t limit) {
  return "Script Error: VAR is longer than the limit of " + std::to_string(limit) + " bytes.";
}
inline std::string HeldTextTooLong(size_t limit) {
  return "Script Error: The VARs and stored values of the run hold more than " + std::to_string(limit) +
         " bytes; the script keeps copying long texts.";
}
inline std::string FollowOnNotTaken(std::string_view process) {
  return "Script Error: Follow-on pages are queued but process \"" + std::string(process) + "\" takes none of them.";
}
inline std::string TooManyFollowOn(size_t limit) {
  return "Script Error: Too many follow-on pages queued (limit " + std::to_string(limit) + ").";
}
inline std::string ListFull(int list, size_t limit) {
  // The number is printed as given, so pass the list number the script author uses, counted from
  // 1: 3 gives "LIST_3", while an index counted from 0 would name the wrong list.
  return "Script Error: LIST_" + std::to_string(list) + " is full (limit " + std::to_string(limit) +
         " entries); the script keeps adding links.";
}
inline std::string ListsTooLong(size_t limit) {
  // Bounds the bytes of all the lists together, where ListFull bounds the entries of a single one.
  return "Script Error: The link lists hold more than " + std::to_string(limit) +
         " bytes; the script keeps adding long entries.";
}
inline std::string TooManySeenLinks(size_t limit) {
  return "Script Error: Too many links collected in one run (limit " + std::to_string(limit) + ").";
}
inline std::string JackhammerRange(long long range, size_t limit) {
  // The range is a long long, so a script value beyond 32 bits, such as 5000000000, is shown as it
  // is and not wrapped.
  return "Script Error: VAR_JACKHAMMER range of " + std::to_string(range) + " entries is over the limit of " +
         std::to_string(limit) + ".";
}

inline std::string ProblemsNotShown(int problems, int errors, int shown) {
  // The first number already includes the second: LogMessage counts each hidden error in both
  // totals. With 12, 5 and 100 the text reads "12 more errors and warnings (5 errors)" and "only
  // the first 100 are". ReportHiddenProblems puts "WARNING: " in front, so no category is given
  // here.
  return std::to_string(problems) + " more errors and warnings (" + std::to_string(errors) +
         " errors) of this run are not shown; only the first " + std::to_string(shown) + " are.";
}

inline std::string HistoryTooLargeMoved(std::string_view path, size_t limit, std::string_view aside) {
  // The history texts differ in what they promise the reader. Here a new history is begun, so the
  // run still remembers its articles; HistoryTooLargeKept reports that the history is off instead.
  return "File Error: The URL history " + std::string(path) + " is larger than " + std::to_string(limit) +
         " bytes; it was moved to " + std::string(aside) + " and a new history is begun.";
}
inline std::string HistoryTooLargeKept(std::string_view path, size_t limit, std::string_view why) {
  return "File Error: The URL history " + std::string(path) + " is larger than " + std::to_string(limit) +
         " bytes and cannot be moved aside (" + std::string(why) + "); the history is off for this run.";
}
inline std::string HistoryReadOnly(std::string_view path, std::string_view why) {
  // Known pages are still skipped in this case, while with HistoryOff every page counts as new.
  // Keep the two apart, as they lead the user to expect different downloads.
  return "File Error: The URL history " + std::string(path) + " cannot be written (" + std::string(why) +
         "); the pages it holds are skipped, but this run's articles are not added to it and the next update "
         "fetches them again.";
}
inline std::string HistoryOff(std::string_view path, std::string_view why) {
  return "File Error: The URL history " + std::string(path) + " cannot be read (" + std::string(why) +
         "); the history is off for this run: every page counts as new and none is remembered.";
}
inline std::string HistoryNotSaved(std::string_view path, std::string_view why) {
  return "File Error: The URL history " + std::string(path) + " cannot be saved (" + std::string(why) +
         "); this run's articles are not added to it and the next update fetches them again.";
}

// Progress.
inline std::string ProcessingScript(std::string_view path) {
  return "Processing script - " + std::string(path) + " ...";
}
inline std::string ProcessingPage(std::string_view url) { return "Processing page - " + std::string(url) + "..."; }
inline constexpr char kCreatingCover[] = "Creating cover page...";
// Sent for the test audience only, after the article's block has been appended to the output file;
// an update run does not log it.
inline std::string EndArticle(std::string_view title) { return "End Article - " + std::string(title); }
inline std::string PagesDownloaded(int count) { return "--- Pages Downloaded : " + std::to_string(count); }
inline std::string ArticlesWritten(int count) { return "--- Articles Written : " + std::to_string(count); }

}  // namespace cv::engine::msg
