// The 100 command words of Harvo Script, identified by their position.
#pragma once

#include <string_view>

namespace cv::engine {

inline constexpr int kKeywordCount = 100;

class ScriptKeywordTable {
 public:
  // The word with this id (0-99), or an empty view outside the table.
  static std::string_view Word(int id);
  // The id of word, compared without regard to case, or -1 when it is not a keyword.
  static int Find(std::string_view word);
};

}  // namespace cv::engine
