// CNgramIndex: the find index of a book: for every lower-case n-gram of the book's words, the
// set of text segments in which it occurs.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "bookc/BlockStream.h"

namespace cv::bookc {

class CNgramIndex {
 public:
  static constexpr uint32_t kMaxN = 4;  // n-grams are kept packed in 32 bits

  CNgramIndex() = default;
  virtual ~CNgramIndex() = default;

  // n from 1 to 4; the capacity B is segmentCount rounded up to a multiple of 8.
  void Init(uint32_t n, uint32_t segmentCount);
  void SetSegment(uint32_t k, uint32_t firstParagraph);
  void FinishSegments(uint32_t paragraphCount);
  // Words of an 8-bit paragraph text (records skipped; a record claiming more than is left ends
  // the text) give their n-grams to the current segment.
  void AddText(const uint8_t* text, size_t length);
  void AddWord(const uint8_t* start, const uint8_t* end);
  // A packed n-gram (first byte highest); 0 is no n-gram.
  void AddNgram(uint32_t packed);
  // For filling the same texts many times: a fixed sorted set of n-grams (every one of which
  // will be added), after Init; AddNgramAt then takes an n-gram by its place in it.
  void UseVocabulary(const std::vector<uint32_t>* sorted);
  void AddNgramAt(uint32_t place) {
    flat_[static_cast<size_t>(place) * (capacity_ / 8) + static_cast<size_t>(current_) / 8] |=
        static_cast<uint8_t>(1u << (current_ % 8));
  }

  uint32_t GetCapacity() const { return capacity_; }
  uint32_t GetUsedBits() const;
  uint32_t GetCount() const { return static_cast<uint32_t>(vocabulary_ != nullptr ? vocabulary_->size() : set_.size()); }
  uint32_t GetZeroPercent() const;
  const std::vector<uint32_t>& SegmentStarts() const { return starts_; }
  bool WriteTo(CBlockStream& stream) const;

  // The distinct packed n-grams of a text, sorted: for adding a text many times over.
  static std::vector<uint32_t> NgramsOf(const uint8_t* text, size_t length, uint32_t n);
  // The same n-grams in no particular order, found with a set the calling thread keeps between
  // calls: for many texts on many threads.
  static void DistinctNgrams(const uint8_t* text, size_t length, uint32_t n, std::vector<uint32_t>& out);

 private:
  uint32_t n_ = 3;
  uint32_t capacity_ = 8;
  int64_t current_ = 0;
  std::vector<uint32_t> starts_;
  std::map<uint32_t, std::vector<uint8_t>> set_;  // packed order is unsigned byte order
  const std::vector<uint32_t>* vocabulary_ = nullptr;
  std::vector<uint8_t> flat_;  // with a vocabulary: B / 8 bytes per n-gram, in vocabulary order
};

}  // namespace cv::bookc
