// CRegExp: the small backtracking regular expression that finds picture tags in articles for the handheld.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace cv::devxfer {

// Case-sensitive, 8-bit. Syntax: any character itself, ".", "[...]" / "[^...]" with ranges,
// "^", "$", "(...)" groups 1-9, "x|y", greedy "*", "+", "?", and "\c" for c itself. The
// leftmost position wins, and there the first way through alternatives and repetitions that
// succeeds (not the longest). Repetition of a single character runs in a loop, so a long line
// costs no stack; only repeated groups recurse per round. It deliberately has no classes,
// counted repetition or back-references: the picture rewrite needs none.
class CRegExp {
 public:
  CRegExp();
  ~CRegExp();
  CRegExp(const CRegExp&) = delete;
  CRegExp& operator=(const CRegExp&) = delete;

  // False (and no program kept) for: an empty pattern, more than nine groups, unbalanced
  // parentheses, "*" or "+" after something that can match nothing, a repetition right after
  // another, a pattern or alternative starting with a repetition, a "\" at the end, a range
  // whose first character is above its last, a set without "]".
  BOOL Compile(std::string_view pattern);
  // The offset of the leftmost match in text, or -1; remembers the groups for Substitute.
  int Find(std::string_view text);
  // The template with "&" and "\0" replaced by the match, "\1".."\9" by the groups ("" for a
  // group that took no part), "\\" and "\&" by "\" and "&"; any other "\x" stays as it is.
  // Empty (and ok false) when no search has succeeded.
  std::string Substitute(std::string_view templ, bool* ok = nullptr) const;

  // The last match and its groups (index 0 is the whole match), "" when absent.
  std::string Group(int index) const;
  int MatchStart() const { return matched_ ? int(start_[0]) : -1; }
  int MatchLength() const { return matched_ ? int(end_[0] - start_[0]) : 0; }

  struct Program;

 private:
  std::unique_ptr<Program> program_;
  std::string text_;
  bool matched_ = false;
  std::array<long, 10> start_{};
  std::array<long, 10> end_{};
};

}  // namespace cv::devxfer
