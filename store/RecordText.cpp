// The process-wide table of category values, the load's cache in front of it, and record texts' copies.
#include "store/RecordText.h"

#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace cv::store {

// Values made at namespace scope only take its address, so nothing reads it before it is
// constructed. (Not constinit: clang 14 with libstdc++ 12 cannot make a constant std::string.)
const std::string CategoryText::kNone;

namespace {

uint64_t Load64(const char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

uint64_t Load32(const char* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// The bytes of a short text as one or two words, read without a loop and never outside the
// text: a tail shorter than a word is read as a word that overlaps the one before it.
void Words(std::string_view text, uint64_t* first, uint64_t* last) {
  const char* p = text.data();
  const size_t n = text.size();
  if (n >= 8) {
    *first = Load64(p);
    *last = Load64(p + n - 8);
  } else if (n >= 4) {
    *first = Load32(p) | Load32(p + n - 4) << 32;
    *last = 0;
  } else {
    *first = n == 0 ? 0
                    : uint64_t(static_cast<unsigned char>(p[0])) |
                          uint64_t(static_cast<unsigned char>(p[n / 2])) << 8 |
                          uint64_t(static_cast<unsigned char>(p[n - 1])) << 16;
    *last = 0;
  }
}

// A cheap hash for the short texts of a category; the load computes one per value. Its top bits
// are the ones to use (multiplicative hashing): they depend on every bit of the text, where the
// low bits of a product do not, and values such as "Author 12" and "Author 13" differ only in a
// high byte of a word.
[[gnu::always_inline]] inline uint64_t HashText(std::string_view text) {
  const size_t n = text.size();
  uint64_t h = (n + 1) * 0x9e3779b97f4a7c15ULL;
  size_t done = 0;
  // Whole words before the last sixteen bytes.
  for (; n - done > 16; done += 8) h = (h ^ Load64(text.data() + done)) * 0xc4ceb9fe1a85ec53ULL;
  uint64_t first = 0;
  uint64_t last = 0;
  Words(text.substr(done), &first, &last);
  h = (h ^ first) * 0xff51afd7ed558ccdULL;
  return (h ^ last) * 0xc4ceb9fe1a85ec53ULL;
}

// The index of hash in a table of 2^bits slots.
inline size_t SlotOf(uint64_t hash, int bits) { return static_cast<size_t>(hash >> (64 - bits)); }

// Equality of a cached entry and a text, inline for the usual short value.
bool SameText(const std::string& entry, std::string_view text) {
  if (entry.size() != text.size()) return false;
  if (text.size() > 16) return std::memcmp(entry.data(), text.data(), text.size()) == 0;
  uint64_t a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  Words(entry, &a1, &a2);
  Words(text, &b1, &b2);
  return a1 == b1 && a2 == b2;
}

// Open addressing over the entries' hashes: a store whose every record has values of its own
// sends each of them here once per load, so an insert must not cost an allocation and a walk
// of scattered nodes. Never destroyed: records of static objects may still point into it while
// the program ends.
class InternTable {
 public:
  const std::string* Find(std::string_view text, uint64_t hash) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slots_.empty()) slots_.resize(size_t(1) << bits_);
    size_t i = SlotOf(hash, bits_);
    for (; slots_[i].text; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].hash == hash && SameText(*slots_[i].text, text)) return slots_[i].text;
    }
    const std::string* entry = &texts_.emplace_back(text);
    slots_[i] = {hash, entry};
    if (++count_ * 2 > slots_.size()) Grow();
    return entry;
  }

 private:
  struct Slot {
    uint64_t hash = 0;
    const std::string* text = nullptr;
  };
  void Grow() {
    ++bits_;
    std::vector<Slot> larger(size_t(1) << bits_);
    for (const Slot& s : slots_) {
      if (!s.text) continue;
      size_t i = SlotOf(s.hash, bits_);
      while (larger[i].text) i = (i + 1) & (larger.size() - 1);
      larger[i] = s;
    }
    slots_.swap(larger);
  }

  std::mutex mutex_;
  std::deque<std::string> texts_;  // stable addresses as it grows
  std::vector<Slot> slots_;
  int bits_ = 12;
  size_t count_ = 0;
};

InternTable& Table() {
  static InternTable* table = new InternTable;
  return *table;
}

}  // namespace

const std::string* CategoryText::Intern(std::string_view text) {
  if (text.empty()) return &kNone;
  return Table().Find(text, HashText(text));
}

std::ostream& operator<<(std::ostream& out, const CategoryText& text) { return out << text.str(); }

std::ostream& operator<<(std::ostream& out, const RecordText& text) { return out << text.view(); }

CategoryTextCache::CategoryTextCache() : slots_(new const std::string*[kSlots]()) {}

CategoryTextCache::~CategoryTextCache() = default;

bool CategoryTextCache::Intern(std::string_view text, CategoryText* out) {
  if (text.empty()) {
    out->clear();
    return false;
  }
  const uint64_t hash = HashText(text);
  const std::string*& slot = slots_[SlotOf(hash, kSlotBits)];
  if (slot && SameText(*slot, text)) {
    out->text_ = slot;
    return false;
  }
  ++misses_;
  slot = Table().Find(text, hash);
  out->text_ = slot;
  return true;
}

RecordText::RecordText(RecordText&& other) noexcept(false) {
  if (other.owned_)
    TakeOwned(other);
  else
    Assign(other.view());
}

RecordText& RecordText::operator=(RecordText&& other) noexcept(false) {
  if (this == &other) return *this;
  if (!other.owned_) return *this = other.view();
  Free();
  TakeOwned(other);
  return *this;
}

void RecordText::TakeOwned(RecordText& other) noexcept {
  text_ = other.text_;
  size_ = other.size_;
  owned_ = 1;
  other.owned_ = 0;
  other.text_ = kEmpty;
  other.size_ = 0;
}

void RecordText::Assign(std::string_view text) {
  if (text.size() > std::numeric_limits<uint32_t>::max()) throw std::length_error("record text too long");
  // The copy is made before the old text goes: text may be part of it.
  char* copy = nullptr;
  if (!text.empty()) {
    copy = new char[text.size() + 1];
    std::memcpy(copy, text.data(), text.size());
    copy[text.size()] = '\0';
  }
  Free();
  text_ = copy ? copy : kEmpty;
  size_ = static_cast<uint32_t>(text.size());
  owned_ = copy ? 1 : 0;
}

}  // namespace cv::store
