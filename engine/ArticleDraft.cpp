// The article being built: follow-on collection, clearing after a write, and date completion.
#include "engine/ArticleDraft.h"

#include <cstdio>

#include "engine/ArticleNaming.h"

namespace cv::engine {

namespace {

// The precision pads with zeros and never cuts: 7 with width 2 gives "07", 2024 with width 2 stays
// "2024".
std::string Digits(int value, int width) {
  char text[16];
  std::snprintf(text, sizeof text, "%.*d", width, value);
  return text;
}

}  // namespace

// The first page replaces the article text and turns the mode on if more pages are queued; later
// pages are appended, and the one that finds the queue empty turns it off.
bool ArticleDraft::CollectFollowOnPage(bool* tooLong) {
  const bool queued = !followOnQueue.empty();
  if (followOnMode) {
    // Compares with the room left: after 30 MiB of text, a page over 2 MiB drops the article.
    if (body.size() > kMaxArticleBytes - articleText.size()) {
      if (tooLong) *tooLong = true;
      articleText.clear();
      articleText.shrink_to_fit();
      followOnQueue.clear();
      followOnMode = false;
      return false;
    }
    articleText += body;
    if (queued) return false;
    followOnMode = false;
    return true;
  }
  articleText = body;
  if (!queued) return true;
  followOnMode = true;
  return false;
}

// The page, its URL and the follow-on queue and mode are left alone.
void ArticleDraft::ClearWritten() {
  body.clear();
  articleText.clear();
  author.clear();
  title.clear();
  dateText.clear();
  date.Clear();
  primaryCategory = secondaryCategory = region = "Unspecified";
  splitParts.clear();
  splitTitles.clear();
  splitMode = false;
}

std::time_t CompleteDateParts(DateParts& d, std::time_t now, bool* invalid) {
  std::tm local{};
  localtime_r(&now, &local);
  auto setFromNow = [&] {
    d.year = std::to_string(local.tm_year + 1900);
    d.month = std::to_string(local.tm_mon + 1);
    d.day = std::to_string(local.tm_mday);
    d.hour = std::to_string(local.tm_hour);
    d.minute = std::to_string(local.tm_min);
  };

  if (d.AllEmpty()) {
    setFromNow();
  } else if (!d.year.empty() && !d.month.empty() && !d.day.empty() && d.hour.empty() && d.minute.empty()) {
    d.hour = std::to_string(local.tm_hour);
    d.minute = std::to_string(local.tm_min);
  }
  if (invalid) *invalid = false;
  if (!IsValidDateParts(d.year, d.month, d.day, d.hour, d.minute)) {
    if (invalid) *invalid = true;
    setFromNow();
  }

  // mktime rolls a day past the month's end into the next month, as the parts were checked
  // only against 1..31; a 64-bit time_t holds every year up to 2500.
  std::tm parts{};
  parts.tm_year = DateTextToInt(d.year) - 1900;
  parts.tm_mon = DateTextToInt(d.month) - 1;
  parts.tm_mday = DateTextToInt(d.day);
  parts.tm_hour = DateTextToInt(d.hour);
  parts.tm_min = DateTextToInt(d.minute);
  // Lets mktime work out whether daylight saving applies on that date.
  parts.tm_isdst = -1;
  std::time_t when = std::mktime(&parts);
  if (when == static_cast<std::time_t>(-1)) when = now;
  // The parts are read back from the final time so that both agree: 2023, 2, 30 becomes "2023",
  // "03", "02".
  std::tm written{};
  localtime_r(&when, &written);
  d.year = Digits(written.tm_year + 1900, 4);
  d.month = Digits(written.tm_mon + 1, 2);
  d.day = Digits(written.tm_mday, 2);
  d.hour = Digits(written.tm_hour, 2);
  d.minute = Digits(written.tm_min, 2);
  return when;
}

}  // namespace cv::engine
