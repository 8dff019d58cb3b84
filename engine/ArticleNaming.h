// Article file names (date, source, URL digest, part) and the range check of extracted date parts.
#pragma once

#include <string>
#include <string_view>

namespace cv::engine {

// datePrefix + "_" + source + "_" + md5hex(url) + suffix + ".aml"; the name holds no folder.
// The source is inserted as given: callers pass a source the script loader has already checked.
std::string MakeArticleFileName(std::string_view datePrefix, std::string_view source, std::string_view url,
                                std::string_view suffix);

// True when year 1971..2500, month 1..12, day 1..31, hour 0..23 and minute 0..59 (bounds included),
// each read with DateTextToInt. The day is not checked against the month's length.
bool IsValidDateParts(std::string_view year, std::string_view month, std::string_view day, std::string_view hour,
                      std::string_view minute);

// The value of the text's leading decimal digits after optional white space and one sign; 0 when
// there are none. Values beyond the int range are clamped to it.
int DateTextToInt(std::string_view text);

}  // namespace cv::engine
