// The article search: the plain-text search corpus findData.txt and the hits of one search.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wintypes.h"

class CArticleStore;

inline constexpr std::string_view kSearchCorpusFileName = "findData.txt";
inline constexpr std::string_view kCorpusMark = "<CVFILE>";

// What one search asks for.
struct SearchQuery {
  std::string strings[3];
  BOOL and12 = TRUE;  // operator between strings 1 and 2: TRUE And, FALSE Or
  BOOL and23 = TRUE;
  BOOL wholeWord = FALSE;
  BOOL caseSensitive = FALSE;
  BOOL titlesOnly = FALSE;
  BOOL filter = FALSE;  // the hits become the view
};

// The corpus text of one article file: without its second line (the category line) and without
// tags ("<" to the next ">"); a "<" with no ">" after it keeps the rest as it is.
std::string CorpusTextOf(std::string_view articleFile);

// True when text holds the query's strings as its operators join them. A whole-word string
// counts at any occurrence bounded by non-alphanumeric characters (or the text's ends).
// Case-insensitive queries pass their strings and the text lower-cased.
BOOL SearchMatches(std::string_view text, const SearchQuery& query);

// The corpus lies in the articles folder: one entry per article, a line "<CVFILE>name", then the
// article's corpus text. The corpus only grows; an article is added once (flag bit 30 of its
// record, set by the store only after the entry was written). A search reads the corpus from its
// start; hits after the first are found one at a time as the user steps to them. The lines of an
// entry are joined with a blank, so words on two lines never fuse. Not thread-safe: the main
// thread feeds and searches.
class CArticleSearch {
 public:
  CArticleSearch() = default;
  ~CArticleSearch();
  CArticleSearch(const CArticleSearch&) = delete;
  CArticleSearch& operator=(const CArticleSearch&) = delete;

  void SetArticlesFolder(const std::filesystem::path& folder);
  // Appends the article's entry; false (nothing marked) when the article file cannot be read or
  // the entry cannot be written whole.
  BOOL AddArticle(std::string_view fileName);
  // Starts a search; the first hit's file name, or false when there is none.
  BOOL Search(const SearchQuery& query, std::string* firstHit);
  // The next entry that matches, from the read position; false at the end of the corpus.
  BOOL FindNext();
  // entryText and titleLine as the corpus holds them; the query's case rule applies here.
  BOOL Matches(std::string_view entryText, std::string_view titleLine) const;
  BOOL NextHit(std::string* fileName, BOOL advance);
  BOOL PreviousHit(std::string* fileName, BOOL advance);
  BOOL HasMoreHits() const { return atEnd_ ? FALSE : TRUE; }
  const std::vector<std::string>& Hits() const { return hits_; }

 private:
  // The corpus as the search reads it: mapped read-only from the start of a search.
  class Mapping {
   public:
    ~Mapping() { Reset(); }
    BOOL Open(const std::filesystem::path& path);
    void Reset();
    std::string_view Text() const { return {data_, size_}; }
    // The search never reads back: pages before pos leave the process's memory.
    void Release(size_t pos);

   private:
    const char* data_ = nullptr;
    size_t size_ = 0;
    size_t released_ = 0;
  };
  std::filesystem::path CorpusPath() const { return folder_ / kSearchCorpusFileName; }

  std::filesystem::path folder_;
  SearchQuery query_;
  Mapping corpus_;
  size_t readPos_ = 0;  // where the next FindNext starts
  std::string entryText_;  // one entry's lines joined with blanks (lower-cased unless case-sensitive)
  std::vector<std::string> hits_;
  int current_ = -1;
  BOOL atEnd_ = TRUE;
};
