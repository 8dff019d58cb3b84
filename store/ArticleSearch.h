// The article search: the plain-text search corpus findData.txt and the hits of one search.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/wintypes.h"

namespace cv::store {

class CArticleStore;

inline constexpr std::string_view kSearchCorpusFileName = "findData.txt";
inline constexpr std::string_view kCorpusMark = "<CVFILE>";

// What one search asks for.
struct SearchQuery {
  std::string strings[3];
  bool and12 = true;  // operator between strings 1 and 2: true And, false Or
  bool and23 = true;
  bool wholeWord = false;
  bool caseSensitive = false;
  bool titlesOnly = false;
  bool filter = false;  // the hits become the view
};

// What a search of the store gave.
struct SearchResult {
  enum Outcome {
    kNoHit,     // nothing matched (without the filter flag)
    kFirstHit,  // firstHit names the first hit's article
    kFiltered,  // the filter flag: the view holds the hits, in the view's order (perhaps none)
  };
  Outcome outcome = kNoHit;
  std::string firstHit;
};

// The corpus text of one article file: without its second line (the category line) and without
// tags ("<" to the next ">"); a "<" with no ">" after it keeps the rest as it is.
std::string CorpusTextOf(std::string_view articleFile);

// True when text holds the query's strings as its operators join them. A whole-word string
// counts at any occurrence bounded by non-alphanumeric characters (or the text's ends).
// Case-insensitive queries pass their strings and the text lower-cased.
bool SearchMatches(std::string_view text, const SearchQuery& query);

// The corpus lies in the articles folder: one entry per article, a line "<CVFILE>name", then the
// article's corpus text. The corpus only grows; an article is added once (flag bit 30 of its
// record, set by the store only after the entry was written). The flag reaches the index file
// only when the index is saved, later: entries written after the last save are the corpus's
// last ones, and the next run that adds articles cuts them off and writes them again, so a run
// killed in between never leaves an article twice. A search reads the corpus from its start;
// hits after the first are found one at a time as the user steps to them. The lines of an entry
// are joined with a blank, so words on two lines never fuse. Not thread-safe: the main thread
// feeds and searches.
// A deleted article's entry stays in the corpus until the next feeding with dropGone set: the
// held test (the store's) makes every search pass over it meanwhile, so no search ever returns
// an article the store no longer holds.
class CArticleSearch {
 public:
  CArticleSearch();
  ~CArticleSearch();
  CArticleSearch(const CArticleSearch&) = delete;
  CArticleSearch& operator=(const CArticleSearch&) = delete;

  void SetArticlesFolder(const std::filesystem::path& folder);
  // Says whether the store holds the article of a file name; without one every entry counts.
  void SetHeldTest(std::function<bool(std::string_view)> held) { held_ = std::move(held); }
  // Appends the article's entry; false (nothing marked) when the article file cannot be read or
  // the entry cannot be written whole.
  bool AddArticle(std::string_view fileName);
  // Appends the entries of the named articles (those not yet marked in the index), in this
  // order. Entries of these names at the end of the corpus, and an entry there that was cut
  // short, were left by a run that ended before its marks were saved: they are cut off first and
  // written again. added[i] says whether names[i]'s entry is in the corpus now (unset for an
  // article file that cannot be read, or when writing failed); returns how many are.
  // With dropGone, the corpus is first written anew without the entries the held test refuses
  // and without earlier entries of the names offered (a temporary file renamed over it); a
  // corpus that holds no such entry is left as it is. dropped (when given) says how many went,
  // -1 when the corpus could not be read or written anew (it then stays as it was).
  size_t AddArticles(const std::vector<std::string_view>& names, std::vector<char>* added, bool dropGone = false,
                     long* dropped = nullptr);
  // How many entries the last feeding with dropGone kept of articles the held test knows and that
  // were not offered (the articles marked as in the corpus); -1 when it could not read the corpus.
  long KeptEntries() const { return keptEntries_; }
  // Starts a search; the first hit's file name, or false when there is none.
  BOOL Search(const SearchQuery& query, std::string* firstHit);
  // The next entry that matches, from the read position; false at the end of the corpus.
  BOOL FindNext();
  // entryText and titleLine as the corpus holds them; the query's case rule applies here.
  BOOL Matches(std::string_view entryText, std::string_view titleLine) const;
  BOOL NextHit(std::string* fileName, BOOL advance);
  BOOL PreviousHit(std::string* fileName, BOOL advance);
  bool HasMoreHits() const { return !atEnd_; }
  const std::vector<std::string>& Hits() const { return hits_; }

 private:
  // The corpus as a search reads it: in pieces from the front, up to its size when the search
  // began (a corpus that is cut meanwhile just ends early).
  class Reader {
   public:
    ~Reader() { Reset(); }
    bool Open(const std::filesystem::path& path);
    void Reset();
    // The buffered bytes and the corpus offset of the first of them.
    std::string_view View() const { return {storage_.get(), have_}; }
    size_t Start() const { return start_; }
    size_t Size() const { return size_; }
    // True when the buffer reaches the end of what the search reads.
    bool AtEnd() const { return start_ + have_ >= size_; }
    // Keeps the bytes from corpus offset from on and reads more behind them; false when nothing
    // more could be read.
    bool Refill(size_t from);

   private:
    int fd_ = -1;
    size_t size_ = 0;
    size_t start_ = 0;
    size_t have_ = 0;
    std::unique_ptr<char[]> storage_;
    size_t capacity_ = 0;
  };
  std::filesystem::path CorpusPath() const { return folder_ / kSearchCorpusFileName; }
  bool Held(std::string_view name) const { return !held_ || held_(name); }
  // Writes the corpus anew without the entries of names the held test refuses or that are in
  // offered; corpus then names the new file, still locked. Returns how many entries went (0:
  // the file was left as it is), or -1 when it could not be written (the old file stays).
  long DropEntries(int* corpus, const std::unordered_set<std::string_view>& offered);

  std::filesystem::path folder_;
  SearchQuery query_;
  Reader corpus_;
  size_t readPos_ = 0;  // where the next FindNext starts
  std::string entryText_;  // one entry's lines joined with blanks (lower-cased unless case-sensitive)
  std::vector<std::string> hits_;
  int current_ = -1;
  bool atEnd_ = true;
  std::function<bool(std::string_view)> held_;
  long keptEntries_ = -1;
};

}  // namespace cv::store
