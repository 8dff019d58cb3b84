// The texts of a news update: message shortening, title entities and the age of an article name.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace cv::update {

// What the update does with one worker or engine message.
struct ShortenedMessage {
  std::string text;  // the shortened text, for the big log (and the panel when postRow)
  bool postRow;      // false for "Processing :" lines, which go to the big log only
};

// A text naming a path keeps only its last part, as "<BR><B>Processing : ...</B>"; a script
// file name is cut before "harvo.txt" (any case) and then before its "_[" or "[".
ShortenedMessage ShortenUpdateMessage(std::string_view text);

// Deletes every occurrence of find, one at a time from the start, putting replacement (may be
// empty) in its place; the search starts again from the beginning after each replacement.
void ReplaceAllText(std::string* text, std::string_view find, std::string_view replacement);

// Removes the emphasis tags and turns the entities of titles into their characters, written
// in UTF-8 like the rest of the text; an entity encoded twice ("&amp;amp;") decodes fully. After
// the table, every other character reference (named, decimal, hexadecimal) is decoded as well.
void DecodeTitleEntities(std::string* title);

// The local time of the first twelve characters "yyyymmddhhmm" of an article file name; none
// when they are not such a date and time.
std::optional<std::time_t> ArticleTimeFromFileName(std::string_view fileName);

// The age limit in whole days of a purgeVal setting: 3, 7, 14 or 30; 0 for "no limit" (0).
int PurgeAgeLimitDays(unsigned purgeAge);

// True when the article is older than the automatic purge keeps (whole days since its time
// above the limit); a name without a valid time counts as too old whenever a limit is set.
bool IsArticleTooOld(std::string_view fileName, unsigned purgeAge, std::time_t now);

}  // namespace cv::update
