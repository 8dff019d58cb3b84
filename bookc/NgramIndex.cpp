// CNgramIndex: words, n-grams, segment bit sets and the index stream.
#include "bookc/NgramIndex.h"

#include <algorithm>
#include <cstring>

namespace cv::bookc {

namespace {

// The C library's default classes, fixed here: white space and punctuation end words; bytes
// of 0x80 and above, digits, letters and control characters belong to them.
bool EndsWord(uint8_t b) {
  // 0xFF opens an embedded record, so it ends a word, although the other bytes from 0x80 up belong
  // to words.
  if (b == 0xFF) return true;
  if (b >= 0x80) return false;
  const bool space = b == ' ' || (b >= 0x09 && b <= 0x0D);
  const bool punct = (b >= 0x21 && b <= 0x2F) || (b >= 0x3A && b <= 0x40) || (b >= 0x5B && b <= 0x60) ||
                     (b >= 0x7B && b <= 0x7E);
  return space || punct;
}

uint8_t Lower(uint8_t b) { return b >= 'A' && b <= 'Z' ? static_cast<uint8_t>(b + 32) : b; }

// Calls word with half-open ranges that point into text itself, so they live no longer than the
// caller's buffer.
template <typename F>
void ForEachWord(const uint8_t* text, size_t length, F&& word) {
  size_t i = 0;
  while (i < length) {
    if (text[i] == 0xFF) {
      if (length - i < 6) return;
      // A record is 0xFF, a four-byte length with its lowest byte first, one more byte and then
      // the payload. A length of 3 moves i on by 9.
      const uint32_t l = text[i + 1] | (text[i + 2] << 8) | (text[i + 3] << 16) | (static_cast<uint32_t>(text[i + 4]) << 24);
      // Compared by subtraction: at least 6 bytes are known to be left here, so the right side
      // can't wrap, while 6 + l could in 32 bits.
      if (l > length - i - 6) return;
      i += 6 + l;
      continue;
    }
    if (EndsWord(text[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    while (i < length && !EndsWord(text[i])) ++i;
    word(text + start, text + i);
  }
}

// Slides a window of n bytes over the word, one byte at a time. With n = 3, "Cab" gives 0x636162.
template <typename F>
void ForEachNgram(const uint8_t* start, const uint8_t* end, uint32_t n, F&& add) {
  const size_t len = static_cast<size_t>(end - start);
  auto pack = [&](const uint8_t* p, size_t count) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i) v = (v << 8) | (i < count ? Lower(p[i]) : 0);
    return v;
  };
  // A word shorter than n still gives one n-gram, filled up with zero bytes: "Hi" with n = 3 packs
  // to 0x686900. An empty range packs to 0, which the callers drop.
  if (len < n) {
    add(pack(start, len));
    return;
  }
  for (size_t i = 0; i + n <= len; ++i) add(pack(start + i, n));
}

}  // namespace

void CNgramIndex::Init(uint32_t n, uint32_t segmentCount) {
  set_.clear();
  vocabulary_ = nullptr;
  flat_.clear();
  n_ = std::clamp<uint32_t>(n, 1, kMaxN);
  // Whole bytes per bit set: 13 segments give a capacity of 16. With no segments the capacity is 0
  // and starts_ stays empty, which turns SetSegment and AddNgram into no-ops.
  capacity_ = (segmentCount + 7) / 8 * 8;
  current_ = 0;
  // The entry beyond the capacity closes the last segment.
  starts_.assign(capacity_ >= 8 ? capacity_ + 1 : 0, 0);
}

void CNgramIndex::SetSegment(uint32_t k, uint32_t firstParagraph) {
  if (k >= capacity_ || starts_.empty()) return;
  current_ = k;
  starts_[k] = firstParagraph;
}

void CNgramIndex::FinishSegments(uint32_t paragraphCount) {
  // Walks back from the end, giving the unset entries the paragraph count. With starts 1, 5 and
  // then zeros, and 9 paragraphs, entries from 2 on become 9 and current_ stays 1.
  for (int64_t k = static_cast<int64_t>(starts_.size()) - 1; k >= 0; --k) {
    // Zero means unset, so a segment meant to start at paragraph 0 is kept only if a later entry
    // is non-zero.
    if (starts_[static_cast<size_t>(k)] != 0) break;
    starts_[static_cast<size_t>(k)] = paragraphCount;
    // Ends at -1 when no entry was set; AddNgram then ignores its input and GetUsedBits gives 0.
    if (k <= current_) current_ = k - 1;
  }
}

// Only the pointer is kept: the vector must outlive its use here and keep its size and order,
// since a row of flat_ is found by place.
void CNgramIndex::UseVocabulary(const std::vector<uint32_t>* sorted) {
  vocabulary_ = sorted;
  flat_.assign(sorted != nullptr ? sorted->size() * (capacity_ / 8) : 0, 0);
}

// Fills set_ only. While a vocabulary is in use, the counts and WriteTo read flat_ instead, which
// AddNgramAt fills.
void CNgramIndex::AddNgram(uint32_t packed) {
  if (packed == 0 || starts_.empty() || current_ < 0) return;
  auto it = set_.find(packed);
  if (it == set_.end()) it = set_.emplace(packed, std::vector<uint8_t>(capacity_ / 8, 0)).first;
  // Lowest bit first: segment 10 is bit 2 of byte 1.
  it->second[static_cast<size_t>(current_) / 8] |= static_cast<uint8_t>(1u << (current_ % 8));
}

void CNgramIndex::AddWord(const uint8_t* start, const uint8_t* end) {
  ForEachNgram(start, end, n_, [this](uint32_t g) { AddNgram(g); });
}

void CNgramIndex::AddText(const uint8_t* text, size_t length) {
  ForEachWord(text, length, [this](const uint8_t* s, const uint8_t* e) { AddWord(s, e); });
}

std::vector<uint32_t> CNgramIndex::NgramsOf(const uint8_t* text, size_t length, uint32_t n) {
  std::vector<uint32_t> out;
  n = std::clamp<uint32_t>(n, 1, kMaxN);
  ForEachWord(text, length, [&](const uint8_t* s, const uint8_t* e) {
    ForEachNgram(s, e, n, [&](uint32_t g) {
      if (g != 0) out.push_back(g);
    });
  });
  // unique drops only equal neighbours, so the sort has to come first.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void CNgramIndex::DistinctNgrams(const uint8_t* text, size_t length, uint32_t n, std::vector<uint32_t>& out) {
  // A text has at most one n-gram per byte, so a table of twice as many slots never fills past
  // half; beyond this many bytes sorting costs less than keeping such a table per thread.
  constexpr size_t kLargestHashed = size_t{1} << 18;
  if (length > kLargestHashed) {
    out = NgramsOf(text, length, n);
    return;
  }
  n = std::clamp<uint32_t>(n, 1, kMaxN);
  struct Set {
    std::vector<uint32_t> slots;  // 0 is an empty slot: no n-gram packs to 0
    std::vector<uint32_t> found;
  };
  thread_local Set set;
  // Smallest power of two holding twice the length, at least 64: 100 bytes give 8 bits, 256 slots.
  int bits = 6;
  while ((size_t{1} << bits) < 2 * length) ++bits;
  const size_t size = size_t{1} << bits;
  if (set.slots.size() < size) set.slots.resize(size);
  // The thread's table never shrinks, so only the part this call uses is cleared; a short text
  // doesn't pay for an earlier long one.
  std::fill_n(set.slots.begin(), size, 0u);
  set.found.clear();
  const size_t mask = size - 1;
  ForEachWord(text, length, [&](const uint8_t* s, const uint8_t* e) {
    ForEachNgram(s, e, n, [&](uint32_t g) {
      if (g == 0) return;
      // The product's top bits choose the first slot, and a collision moves on to the next,
      // wrapping by the mask. The search ends because at least half the slots are empty.
      for (size_t i = (g * 0x9E3779B1u) >> (32 - bits);; i = (i + 1) & mask) {
        if (set.slots[i] == g) return;
        if (set.slots[i] == 0) {
          set.slots[i] = g;
          set.found.push_back(g);
          return;
        }
      }
    });
  });
  out.assign(set.found.begin(), set.found.end());
}

// Rounds the segments up to current_ to whole bytes: current_ = 9 gives 16. Segments must be set
// in rising order, or bits of higher ones may be left out.
uint32_t CNgramIndex::GetUsedBits() const {
  const uint64_t received = current_ < 0 ? 0 : static_cast<uint64_t>(current_) + 1;
  return static_cast<uint32_t>(std::min<uint64_t>(capacity_, (received + 7) / 8 * 8));
}

uint32_t CNgramIndex::GetZeroPercent() const {
  const uint32_t used = GetUsedBits();
  // Keeps the division at the end from having a zero divisor.
  if (GetCount() == 0 || used == 0) return 0;
  uint64_t set = 0, all = 0;
  // Set bits counted eight bytes at a time.
  auto count = [&](const uint8_t* bits, size_t n) {
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t word = 0;
      std::memcpy(&word, bits + i, 8);
      set += static_cast<uint64_t>(__builtin_popcountll(word));
    }
    for (; i < n; ++i) set += static_cast<uint64_t>(__builtin_popcount(bits[i]));
  };
  const size_t rowBytes = used / 8;
  if (vocabulary_ != nullptr) {
    const size_t stride = capacity_ / 8;
    // When all bytes of a row are used, the rows lie back to back and count as one run; otherwise
    // each row's unused tail is skipped.
    if (rowBytes == stride) {
      count(flat_.data(), flat_.size());
    } else {
      for (size_t g = 0; g < vocabulary_->size(); ++g) count(flat_.data() + g * stride, rowBytes);
    }
    all = static_cast<uint64_t>(vocabulary_->size()) * used;
  } else {
    for (const auto& [gram, bits] : set_) count(bits.data(), rowBytes);
    all = static_cast<uint64_t>(set_.size()) * used;
  }
  // Rounded down: 3 set bits out of 16 give 1300 / 16 = 81.
  return static_cast<uint32_t>((all - set) * 100 / all);
}

// Writes the segment starts, then all n-grams, then all bit sets in the same order as the n-grams.
// Any failed stream write gives false, with earlier output already in the stream.
bool CNgramIndex::WriteTo(CBlockStream& stream) const {
  const uint32_t used = GetUsedBits();
  const size_t rowBytes = used / 8;
  // The small fields go through a piece of memory of their own; the rows of the vocabulary's
  // bit sets go to the stream straight from where they are.
  uint8_t piece[16384];
  size_t fill = 0;
  auto flush = [&]() {
    const bool ok = fill == 0 || stream.Write(piece, fill);
    fill = 0;
    return ok;
  };
  auto put = [&](const uint8_t* bytes, size_t count) {
    if (fill + count > sizeof piece && !flush()) return false;
    // Such a block has made the line above flush, so writing it directly keeps the order.
    if (count > sizeof piece) return stream.Write(bytes, count);
    std::memcpy(piece + fill, bytes, count);
    fill += count;
    return true;
  };
  auto u32 = [&](uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v)};
    return put(b, 4);
  };
  auto gram = [&](uint32_t g) {
    uint8_t b[kMaxN];
    // The low n_ bytes go out highest first, restoring the order of the letters.
    for (uint32_t i = 0; i < n_; ++i) b[i] = static_cast<uint8_t>(g >> (8 * (n_ - 1 - i)));
    return put(b, n_);
  };
  // One entry more than the used bits, so the last written segment has its end too.
  for (uint32_t k = 0; k <= used && k < starts_.size(); ++k) {
    if (!u32(starts_[k])) return false;
  }
  if (vocabulary_ != nullptr) {
    for (uint32_t g : *vocabulary_) {
      if (!gram(g)) return false;
    }
    const size_t stride = capacity_ / 8;
    if (rowBytes == stride) {
      // The n-grams still waiting in piece must reach the stream before the rows do.
      if (!flush()) return false;
      return flat_.empty() || rowBytes == 0 || stream.Write(flat_.data(), flat_.size());
    }
    for (size_t g = 0; g < vocabulary_->size(); ++g) {
      if (rowBytes != 0 && !put(flat_.data() + g * stride, rowBytes)) return false;
    }
  } else {
    for (const auto& [g, bits] : set_) {
      if (!gram(g)) return false;
    }
    for (const auto& [g, bits] : set_) {
      if (rowBytes != 0 && !put(bits.data(), rowBytes)) return false;
    }
  }
  return flush();
}

}  // namespace cv::bookc
