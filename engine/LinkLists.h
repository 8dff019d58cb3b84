// The link lists of one run (the start list and LIST_1..LIST_10) and its seen links, with their bounds.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <unordered_set>
#include <vector>

namespace cv::engine {

// Bounds that keep a script that keeps adding links from filling memory.
inline constexpr size_t kMaxListEntries = 100000;  // per link list and for the follow-on queue
inline constexpr size_t kMaxSeenLinks = 1000000;
// All text appended to the link lists in one run: VAR_JACKHAMMER or LIST_ADD of a long VAR must
// not fill memory with copies of it.
inline constexpr size_t kMaxListBytes = size_t(256) << 20;

// Every URL that enters a list also enters the seen links (ASCII case ignored), which GET_LINKS
// and FOLLOW_ON_SEED_VAR consult so that a page is queued once per run. Holds no engine state
// beyond that; a failed bound leaves the lists as they were and says why in *error.
class LinkLists {
 public:
  static constexpr int kCount = 11;  // 0: the start list; 1-10: LIST_1..LIST_10

  int Append(int list, const std::string& url, std::string* error);
  // The DEF Start_URL into the start list: the script did not add it, so no bound counts it.
  void AddStart(const std::string& url);
  // LINK: the entry at position becomes value; counted against the text bound like an append.
  // Nothing happens past the list's end.
  int Replace(int list, size_t position, std::string value, std::string* error);
  void Clear(int list) { lists_.at(static_cast<size_t>(list)).clear(); }
  const std::vector<std::string>& List(int list) const { return lists_.at(static_cast<size_t>(list)); }

  bool IsSeen(const std::string& url) const;
  int AddSeen(const std::string& url, std::string* error);

  void Reset();

  // LINK: the entry of the list the running repeat frame stands at.
  std::string current;

 private:
  int OverTextBound(size_t more, std::string* error) const;

  std::array<std::vector<std::string>, kCount> lists_;
  std::unordered_set<std::string> seenLower_;
  size_t bytes_ = 0;  // appended to the lists in this run
};

}  // namespace cv::engine
