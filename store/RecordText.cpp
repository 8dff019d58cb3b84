// The process-wide table of category values, the load's cache in front of it, and record texts' copies.
#include "store/RecordText.h"

#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

namespace cv::store {

const std::string CategoryText::kNone;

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

// Never destroyed: records of static objects may still point into it while the program ends.
struct InternTable {
  std::mutex mutex;
  std::deque<std::string> texts;  // stable addresses as it grows
  std::unordered_map<std::string_view, const std::string*> byText;
};

InternTable& Table() {
  static InternTable* table = new InternTable;
  return *table;
}

}  // namespace

const std::string* CategoryText::Intern(std::string_view text) {
  if (text.empty()) return &kNone;
  InternTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  const auto found = table.byText.find(text);
  if (found != table.byText.end()) return found->second;
  const std::string* entry = &table.texts.emplace_back(text);
  table.byText.emplace(std::string_view(*entry), entry);
  return entry;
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
  const std::string*& slot = slots_[HashText(text) & (kSlots - 1)];
  if (slot && slot->size() == text.size() && std::memcmp(slot->data(), text.data(), text.size()) == 0) {
    out->text_ = slot;
    return false;
  }
  ++misses_;
  slot = CategoryText::Intern(text);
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
