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

// Constant-initialised: a value read during another file's static initialisation is already empty.
constinit const std::string CategoryText::kNone;

namespace {

// A cheap hash for the short texts of a category; the load computes one per value.
uint64_t HashText(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  uint64_t h = 0x9e3779b97f4a7c15ULL ^ (n * 0xff51afd7ed558ccdULL);
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
    h ^= h >> 29;
    p += 8;
    n -= 8;
  }
  uint64_t w = 0;
  for (size_t i = 0; i < n; ++i) w |= uint64_t(p[i]) << (8 * i);
  h = (h ^ w) * 0xc4ceb9fe1a85ec53ULL;
  return h ^ (h >> 32);
}

// Open addressing over the entries' hashes: a store whose every record has values of its own
// sends each of them here once per load, so an insert must not cost an allocation and a walk
// of scattered nodes. Never destroyed: records of static objects may still point into it while
// the program ends.
class InternTable {
 public:
  const std::string* Find(std::string_view text, uint64_t hash) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (slots_.empty()) slots_.resize(kFirstSlots);
    size_t i = hash & (slots_.size() - 1);
    for (; slots_[i].text; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i].hash == hash && *slots_[i].text == text) return slots_[i].text;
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
  static constexpr size_t kFirstSlots = 4096;

  void Grow() {
    std::vector<Slot> larger(slots_.size() * 2);
    for (const Slot& s : slots_) {
      if (!s.text) continue;
      size_t i = s.hash & (larger.size() - 1);
      while (larger[i].text) i = (i + 1) & (larger.size() - 1);
      larger[i] = s;
    }
    slots_.swap(larger);
  }

  std::mutex mutex_;
  std::deque<std::string> texts_;  // stable addresses as it grows
  std::vector<Slot> slots_;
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
  const std::string*& slot = slots_[hash & (kSlots - 1)];
  if (slot && slot->size() == text.size() && std::memcmp(slot->data(), text.data(), text.size()) == 0) {
    out->text_ = slot;
    return false;
  }
  ++misses_;
  slot = Table().Find(text, hash);
  out->text_ = slot;
  return true;
}

RecordText::RecordText(RecordText&& other) noexcept(false) {
  if (other.owned_) {
    text_ = other.text_;
    size_ = other.size_;
    owned_ = 1;
    other.owned_ = 0;
    other.text_ = kEmpty;
    other.size_ = 0;
  } else {
    Assign(other.view());
  }
}

RecordText& RecordText::operator=(RecordText&& other) noexcept(false) {
  if (this == &other) return *this;
  if (!other.owned_) return *this = other.view();
  Free();
  text_ = other.text_;
  size_ = other.size_;
  owned_ = 1;
  other.owned_ = 0;
  other.text_ = kEmpty;
  other.size_ = 0;
  return *this;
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
