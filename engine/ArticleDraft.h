// The article a run is building: the page it is cut from, its fields and date, its split parts and follow-on pages.
#pragma once

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace cv::engine {

// PAGE before anything was downloaded: a text no real page holds.
inline constexpr char kEmptyPageMarker[] = "@#$!EMPTY_string@#$!";

// A multi-page article may grow to this many bytes, the size bound of one page: a site that keeps
// adding follow-on pages must not end the run in an allocation failure with its history lost.
inline constexpr size_t kMaxArticleBytes = size_t(32) << 20;

// The date parts DATE_FROM_VAR fills, as text.
struct DateParts {
  std::string year, month, day, hour, minute;

  bool AllEmpty() const { return year.empty() && month.empty() && day.empty() && hour.empty() && minute.empty(); }
  void Clear() { *this = DateParts(); }
};

// Completes the parts an article is written with: no parts at all, or a date without a time, take
// the missing ones from now; parts that are no valid date are all replaced by now (*invalid is
// then set, for the caller's warning). Afterwards the parts are zero-padded (4-2-2-2-2 digits) and
// name the returned time; a day past the month's end rolls into the next month.
std::time_t CompleteDateParts(DateParts& date, std::time_t now, bool* invalid);

// Plain state, no behaviour beyond its own bookkeeping; the commands fill it and WRITE_ARTICLE
// empties it. Tests build it directly.
struct ArticleDraft {
  // The page the commands read: PAGE, its URL, BODY (the article part of it), the rest of the
  // page ARTICLE_FROM left (where page pictures are looked for) and LINE (FIND_LINE's result).
  std::string page = kEmptyPageMarker;
  std::string pageUrl;
  std::string body;
  std::string pageRemainder;
  std::string line;

  // The fields of the next article.
  std::string title;
  std::string author;
  std::string primaryCategory = "Unspecified";
  std::string secondaryCategory = "Unspecified";
  std::string region = "Unspecified";
  std::string dateText;
  DateParts date;

  // A multi-page article: its first page's URL and its text so far. followOnTaken counts the
  // queued pages DOWNLOAD_PAGE has taken, so the step can tell a pass that makes progress.
  std::string articleUrl;
  std::string articleText;
  bool followOnMode = false;
  std::vector<std::string> followOnQueue;
  long followOnTaken = 0;

  // SPLIT_BODY_FROM: one article per part.
  bool splitMode = false;
  std::vector<std::string> splitParts;
  std::vector<std::string> splitTitles;

  // Adds BODY to the article text. True when the article is complete (no further page queued);
  // false when it goes on on the next queued page (follow-on mode is then on). An article that
  // would pass kMaxArticleBytes gives *tooLong and is dropped: text, mode and queue are emptied.
  bool CollectFollowOnPage(bool* tooLong = nullptr);
  // After WRITE_ARTICLE: the fields, date and split parts start afresh for the next article.
  void ClearWritten();
};

}  // namespace cv::engine
