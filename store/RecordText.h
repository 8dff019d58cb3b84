// The two kinds of text an article record keeps: shared category values and its own file name and title.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace cv::store {

class ArticleRecordPool;

// A category value (author, source, date, ...): a handful of distinct values repeated over
// every record, so each distinct text is kept once for the whole process and a record holds a
// pointer to it. Equal texts always share one pointer, which makes equality a pointer test.
// The table only grows and is never freed, so a value stays valid for the life of the process.
class CategoryText {
 public:
  CategoryText() noexcept : text_(&kNone) {}
  explicit CategoryText(std::string_view text) : text_(Intern(text)) {}

  CategoryText& operator=(std::string_view text) {
    text_ = Intern(text);
    return *this;
  }
  CategoryText& operator=(const std::string& text) { return *this = std::string_view(text); }
  CategoryText& operator=(const char* text) { return *this = std::string_view(text); }

  const std::string& str() const noexcept { return *text_; }
  operator const std::string&() const noexcept { return *text_; }
  operator std::string_view() const noexcept { return *text_; }

  bool empty() const noexcept { return text_->empty(); }
  size_t size() const noexcept { return text_->size(); }
  const char* data() const noexcept { return text_->data(); }
  const char* c_str() const noexcept { return text_->c_str(); }
  void clear() noexcept { text_ = &kNone; }
  int compare(std::string_view other) const noexcept { return std::string_view(*text_).compare(other); }

  // The table entry itself: the same pointer for equal texts.
  const std::string* Interned() const noexcept { return text_; }
  // The entry of text, taking the table's lock.
  static const std::string* Intern(std::string_view text);

  friend bool operator==(const CategoryText& a, const CategoryText& b) noexcept { return a.text_ == b.text_; }
  friend bool operator==(const CategoryText& a, std::string_view b) noexcept { return std::string_view(*a.text_) == b; }
  friend std::strong_ordering operator<=>(const CategoryText& a, const CategoryText& b) noexcept {
    return std::string_view(*a.text_) <=> std::string_view(*b.text_);
  }
  friend std::strong_ordering operator<=>(const CategoryText& a, std::string_view b) noexcept {
    return std::string_view(*a.text_) <=> b;
  }
  friend std::string operator+(const CategoryText& a, std::string_view b) { return *a.text_ + std::string(b); }
  friend std::string operator+(std::string_view a, const CategoryText& b) { return std::string(a) + *b.text_; }
  friend std::string operator+(const CategoryText& a, const CategoryText& b) { return *a.text_ + *b.text_; }
  friend std::ostream& operator<<(std::ostream& out, const CategoryText& text);

 private:
  friend class CategoryTextCache;
  explicit CategoryText(const std::string* interned) noexcept : text_(interned) {}
  static const std::string kNone;
  const std::string* text_;
};

// The interning of one kind of value during one index load, without the table's lock: most
// values repeat from record to record, so a small direct-mapped table of the entries met lately
// answers almost every look-up with one hash and one compare. Not thread-safe; one per load.
class CategoryTextCache {
 public:
  CategoryTextCache();
  ~CategoryTextCache();
  CategoryTextCache(const CategoryTextCache&) = delete;
  CategoryTextCache& operator=(const CategoryTextCache&) = delete;

  // Sets *out to the entry of text. True when the cache did not hold it: always the first time
  // this cache meets a non-empty text, so a caller can collect each distinct value on a miss.
  bool Intern(std::string_view text, CategoryText* out);
  // Look-ups that had to go to the shared table.
  size_t Misses() const { return misses_; }

 private:
  static constexpr int kSlotBits = 11;
  static constexpr size_t kSlots = size_t(1) << kSlotBits;
  std::unique_ptr<const std::string*[]> slots_;
  size_t misses_ = 0;
};

// A record's own text (file name, title): either a view into its pool's text block, where an
// index load puts the texts of every record at once, or a heap copy of its own. Always followed
// by a NUL, so c_str() works on both. Only ArticleRecordPool makes views, and only for records
// it holds; a copy or a move of a view is a heap copy, so a record copied out of the store stays
// valid after the store reloads or goes away.
class RecordText {
 public:
  RecordText() noexcept = default;
  explicit RecordText(std::string_view text) { Assign(text); }
  RecordText(const RecordText& other) { Assign(other.view()); }
  // Not noexcept: moving a view makes a copy.
  RecordText(RecordText&& other) noexcept(false);
  ~RecordText() { Free(); }

  RecordText& operator=(const RecordText& other) {
    if (this != &other) Assign(other.view());
    return *this;
  }
  RecordText& operator=(RecordText&& other) noexcept(false);
  RecordText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  RecordText& operator=(const std::string& text) { return *this = std::string_view(text); }
  RecordText& operator=(const char* text) { return *this = std::string_view(text); }

  std::string_view view() const noexcept { return {text_, size_}; }
  operator std::string_view() const noexcept { return {text_, size_}; }
  std::string str() const { return std::string(text_, size_); }

  bool empty() const noexcept { return size_ == 0; }
  size_t size() const noexcept { return size_; }
  const char* data() const noexcept { return text_; }
  const char* c_str() const noexcept { return text_; }
  void clear() noexcept {
    Free();
    text_ = kEmpty;
    size_ = 0;
  }
  // True for a view into a pool's text block.
  bool IsView() const noexcept { return !owned_ && size_ != 0; }

  size_t find(std::string_view what, size_t from = 0) const noexcept { return view().find(what, from); }
  size_t find(char c, size_t from = 0) const noexcept { return view().find(c, from); }
  std::string_view substr(size_t pos, size_t n = std::string_view::npos) const { return view().substr(pos, n); }

  friend bool operator==(const RecordText& a, const RecordText& b) noexcept { return a.view() == b.view(); }
  friend bool operator==(const RecordText& a, std::string_view b) noexcept { return a.view() == b; }
  friend std::strong_ordering operator<=>(const RecordText& a, const RecordText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const RecordText& a, std::string_view b) noexcept { return a.view() <=> b; }
  friend std::string operator+(const RecordText& a, std::string_view b) { return a.str().append(b); }
  friend std::string operator+(std::string_view a, const RecordText& b) { return std::string(a).append(b.view()); }
  friend std::string operator+(const RecordText& a, const RecordText& b) { return a.str().append(b.view()); }
  friend std::ostream& operator<<(std::ostream& out, const RecordText& text);

 private:
  friend class ArticleRecordPool;
  // A view of size bytes at text, with a NUL after them, that outlives the record.
  void SetView(const char* text, uint32_t size) noexcept {
    Free();
    text_ = text;
    size_ = size;
    owned_ = 0;
  }
  void Assign(std::string_view text);
  // Takes other's heap copy (other must own one) and leaves other empty; this holds nothing of its own.
  void TakeOwned(RecordText& other) noexcept;
  void Free() noexcept {
    if (owned_) delete[] text_;
    owned_ = 0;
  }

  static constexpr const char* kEmpty = "";
  const char* text_ = kEmpty;
  uint32_t size_ = 0;
  uint32_t owned_ = 0;
};

}  // namespace cv::store
