// The 100 command words of Harvo Script, identified by their position.
#include "engine/ScriptKeywordTable.h"

#include <array>

#include "engine/TextPrimitives.h"

namespace cv::engine {

namespace {

// Read-only and built at compile time, so engines on several threads share it safely.
constexpr std::array<std::string_view, kKeywordCount> kWords = {
    "BEGIN_DEF", "BEGIN_PROCESS", "END", "CALL", "DOWNLOAD_PAGE",                          // 0-4
    "DOWNLOAD_CV_PAGE", "GET_LINKS", "WRITE_ARTICLE", "Start_URL", "Base_URL",             // 5-9
    "source", "INCLUDE_ALL_LINKS", "INCLUDE_LINKS", "EXCLUDE_LINKS", "INCLUDE_ALL_IMAGES",  // 10-14
    "INCLUDE_IMAGES", "EXCLUDE_IMAGES", "SECTION_FROM", "ARTICLE_FROM",                    // 15-18
    "TEST_LINK_PROCESSING", "TEST_IMAGE_PROCESSING", "FIND_LINE", "VAR", "VAR_REMOVE",     // 19-23
    "VAR_REMOVE_ALL", "VAR_REMOVE_FROM", "VAR_REMOVE_ALL_FROM", "VAR_REMOVE_FROM_REVERSE",  // 24-27
    "VAR_REPLACE", "VAR_REPLACE_ALL", "VAR_REPLACE_FROM", "VAR_REPLACE_ALL_FROM",          // 28-31
    "VAR_INSERT_AT", "VAR_MONTH_NUM", "VAR_FIND_LINE", "DATE_FROM_VAR", "DATE",            // 32-36
    "PRIMARY_CATEGORY", "SECONDARY_CATEGORY", "REGION", "AUTHOR", "TITLE", "LINE", "URL",  // 37-43
    "LINK", "IMAGE_LOGO", "IMAGE_FAVICON", "IMAGE_DEFAULT_FAVICON", "BODY", "PAGE",        // 44-49
    "CATEGORY_AUTO_MAP_FROM_VAR", "VAR_DELETE_AT", "FOLLOW_ON_SEED_VAR",                   // 50-52
    "INCLUDE_FORWARD_SLASH_LINK_ENDINGS", "OUTPUT_TO_FILE_NAME",                           // 53-54
    "STORE_VAR_1", "STORE_VAR_2", "STORE_VAR_3", "STORE_VAR_4", "STORE_VAR_5",             // 55-59
    "STORE_VAR_6", "STORE_VAR_7", "STORE_VAR_8", "STORE_VAR_9", "STORE_VAR_10",            // 60-64
    "RETRIEVE_VAR_1", "RETRIEVE_VAR_2", "RETRIEVE_VAR_3", "RETRIEVE_VAR_4",                // 65-68
    "RETRIEVE_VAR_5", "RETRIEVE_VAR_6", "RETRIEVE_VAR_7", "RETRIEVE_VAR_8",                // 69-72
    "RETRIEVE_VAR_9", "RETRIEVE_VAR_10", "REPEAT_FOR_ALL_LINKS", "IF_VAR_CONTAINS",        // 73-76
    "ELSE_IF_VAR_CONTAINS", "IF_VAR_NOT_CONTAINS", "ELSE_IF_VAR_NOT_CONTAINS",             // 77-79
    "LIST_1", "LIST_2", "LIST_3", "LIST_4", "LIST_5", "LIST_6", "LIST_7", "LIST_8",        // 80-87
    "LIST_9", "LIST_10", "TEST_PRINT", "COVER_IMAGE", "COVER_TEXT", "HS_VERSION",          // 88-93
    "VAR_JACKHAMMER", "LIST_ADD", "LIST_CLEAR", "SCRIPT_FREQUENCY", "SPLIT_BODY_FROM",     // 94-98
    "SORT",                                                                                // 99
};

}  // namespace

// A word's id is its position in kWords, so putting a new word in the middle would shift the id of
// each word after it. The view returned points at a string literal and stays valid for the whole
// run.
std::string_view ScriptKeywordTable::Word(int id) {
  // Both ends are checked before the cast, since a negative id would turn into a huge index. The
  // -1 that Find gives for an unknown word therefore comes back as an empty view.
  if (id < 0 || id >= kKeywordCount) return {};
  return kWords[static_cast<size_t>(id)];
}

// Scans from the front and returns the first match: "begin_def" gives 0 and "Sort" gives 99. Id 0
// is a real keyword, so callers must test for >= 0, not for nonzero.
int ScriptKeywordTable::Find(std::string_view word) {
  // Raising kKeywordCount without adding a word would still compile: the spare slots would hold
  // empty views, and an empty word could then match one of them instead of giving -1.
  for (size_t i = 0; i < kWords.size(); ++i) {
    if (EqualsNoCase(kWords[i], word)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace cv::engine
