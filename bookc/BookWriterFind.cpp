// CBookFileWriter's find index ('F'): the segmentation search and the index written.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>

#include "bookc/BookFileWriter.h"
#include "bookc/MessagePump.h"
#include "bookc/NgramIndex.h"
#include "bookc/SqlStatement.h"
#include "bookc/WorkPool.h"

namespace cv::bookc {

namespace {

// Builds the trigram search index of the book and picks how many segments it divides the
// paragraphs into. WriteFindIndexBody drives the work: ChooseSegmentation settles the segment
// count, usually by building and compressing trial indexes, and FillIndex then builds the final
// one for the file. LoadNgramTexts reads the paragraphs once and caches their trigrams in
// ngramTexts_ and vocabulary_, which the trials and the final build share. It must therefore
// succeed before FillIndex runs, and the cache is emptied only after the index is written.
constexpr unsigned kMsgAnalyzing = 61258;
constexpr unsigned kMsgMayTakeTime = 61259;
constexpr unsigned kMsgWritingIndex = 61260;
constexpr unsigned kMsgTrialResult = 61261;
constexpr unsigned kMsgTrial = 61262;
constexpr unsigned kMsgSelected = 61263;

// The fewest segments an index is built with: fewer would leave no room for a bit set.
constexpr uint32_t kMinSegments = 8;
constexpr uint32_t kFirstTrial = 64;
// Up to here the trial count doubles; beyond it, it grows by this same amount: 2048, 4096, 8192,
// 12288.
constexpr uint32_t kDoublingLimit = 4096;
constexpr uint32_t kMaxZeroPercent = 90;
// The index is one of trigrams: each packs into 24 bits.
constexpr uint32_t kFindNgram = 3;

}  // namespace

// Returns at once when the cache is already filled, so each trial may call it freely. Failures up
// to the allocation check leave ngramTexts_ empty, and a later call starts over.
bool CBookFileWriter::LoadNgramTexts() {
  if (!ngramTexts_.empty() || paragraphs_ == 0) return true;
  ngramTextSize_ = 0;
  CInt64Value size;
  if (textFile_ != nullptr && textFile_->GetSize(size)) ngramTextSize_ = size.ToU64();
  CSqlStatement st(db_);
  if (!st.Query("SELECT ROWID,TextOffsetH,TextOffsetL,TextLength FROM tbl_Para ORDER BY %s", StoredOrder())) return false;
  struct Place {
    int64_t row;
    uint64_t offset;
    uint32_t length;
  };
  std::vector<Place> places;
  uint64_t first = UINT64_MAX, end = 0;
  while (st.Step()) {
    if (!PumpMessagesAndCheckRunning()) return false;
    int64_t row = 0, high = 0, low = 0, length = 0;
    st.GetColumnLong(0, row);
    st.GetColumnLong(1, high);
    st.GetColumnLong(2, low);
    st.GetColumnLong(3, length);
    // The offset is stored as two 32-bit halves. Narrowing each to uint32_t first keeps a negative
    // low half from spreading its sign over the high one: high 1, low -1 gives 0x1FFFFFFFF.
    const uint64_t offset = (static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | static_cast<uint32_t>(low);
    places.push_back({row, offset, static_cast<uint32_t>(length)});
    // Empty paragraphs keep their place in the list but do not widen the range to map. If all are
    // empty, first stays above end and no view is opened.
    if (length != 0) {
      first = std::min(first, offset);
      end = std::max(end, offset + static_cast<uint32_t>(length));
    }
  }
  st.Finalize();
  // The texts are read in place: one view of the part of the text file they lie in.
  CFileView view;
  if (first < end && (textFile_ == nullptr || !view.Open(*textFile_, first, end - first))) return false;

  // The distinct n-grams of every paragraph, found side by side on the work pool. Trigrams are
  // 24-bit numbers: a bit per possible trigram marks the ones that occur. Only the parts of
  // that map that are used are ever touched (each part is one chunk of 4096 trigrams).
  constexpr size_t kWords = (size_t{1} << 24) / 64;
  constexpr size_t kChunkWords = 64;
  constexpr size_t kChunks = kWords / kChunkWords;
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<uint64_t[], Free> seen(static_cast<uint64_t*>(std::calloc(kWords, sizeof(uint64_t))));
  std::unique_ptr<uint8_t[], Free> chunkUsed(static_cast<uint8_t*>(std::calloc(kChunks, 1)));
  if (!seen || !chunkUsed) return false;
  ngramTexts_.resize(places.size());
  CWorkPool& pool = CWorkPool::Shared();
  // Each task writes only its own element, so ngramTexts_ keeps the stored order whatever order
  // the tasks run in. FillIndex relies on that order.
  pool.ForEach(places.size(), [&](size_t i) {
    NgramText& t = ngramTexts_[i];
    t.paragraph = SortIndex(places[i].row);
    t.length = places[i].length;
    if (t.length == 0) return;
    CNgramIndex::DistinctNgrams(view.Data() + (places[i].offset - first), t.length, kFindNgram, t.ngrams);
    for (uint32_t g : t.ngrams) {
      const uint64_t bit = uint64_t{1} << (g & 63);
      std::atomic_ref<uint64_t> word(seen[g >> 6]);
      // Tasks share these words, so a bit is set atomically, and only when missing, to spare
      // writes to contended memory. Trigram 4165 is bit 5 of word 65, in chunk 1.
      if ((word.load(std::memory_order_relaxed) & bit) == 0) word.fetch_or(bit, std::memory_order_relaxed);
      std::atomic_ref<uint8_t> used(chunkUsed[g >> 12]);
      if (used.load(std::memory_order_relaxed) == 0) used.store(1, std::memory_order_relaxed);
    }
  });
  // One sorted vocabulary of every n-gram; a trigram's place in it is the count of marked
  // bits below it. Each text keeps the places of its own.
  std::unique_ptr<uint32_t[]> below(new uint32_t[kWords]);
  uint32_t count = 0;
  for (size_t c = 0; c < kChunks; ++c) {
    if (chunkUsed[c] == 0) continue;
    for (size_t w = c * kChunkWords; w < (c + 1) * kChunkWords; ++w) {
      // Entries of unused chunks stay unset. The lookup below never reads them, since every
      // trigram kept in a text has marked its chunk.
      below[w] = count;
      count += static_cast<uint32_t>(__builtin_popcountll(seen[w]));
    }
  }
  vocabulary_.clear();
  vocabulary_.reserve(count);
  for (size_t c = 0; c < kChunks; ++c) {
    if (chunkUsed[c] == 0) continue;
    for (size_t w = c * kChunkWords; w < (c + 1) * kChunkWords; ++w) {
      // Takes the lowest set bit and clears it, so the vocabulary comes out ascending and matches
      // the ranks counted in below.
      for (uint64_t bits = seen[w]; bits != 0; bits &= bits - 1) {
        vocabulary_.push_back(static_cast<uint32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
      }
    }
  }
  pool.ForEach(ngramTexts_.size(), [&](size_t i) {
    for (uint32_t& g : ngramTexts_[i].ngrams) {
      // Keeps only the marked bits under this trigram's own. With bits 2, 5 and 9 set and 10
      // trigrams in earlier words, the trigram at bit 5 gets place 11.
      const uint64_t lower = seen[g >> 6] & ((uint64_t{1} << (g & 63)) - 1);
      g = below[g >> 6] + static_cast<uint32_t>(__builtin_popcountll(lower));
    }
  });
  return true;
}

// Cuts the paragraphs into segments of roughly equal text, never splitting a paragraph. The
// n-grams passed on are places in vocabulary_, not trigram values.
bool CBookFileWriter::FillIndex(CNgramIndex& index) const {
  const uint32_t b = index.GetCapacity();
  // Below 8 segments only the segment starts are recorded, with no n-grams.
  if (b >= 8) index.UseVocabulary(&vocabulary_);
  const uint64_t target = b == 0 ? ngramTextSize_ : ngramTextSize_ / b;
  index.SetSegment(0, 0);
  uint32_t segment = 0;
  uint64_t running = 0;
  for (const NgramText& t : ngramTexts_) {
    // Checked before a paragraph is added, so the one that crosses the target still belongs to the
    // old segment. With target 100 and lengths 60, 50, 30, the third paragraph opens segment 1.
    if (running > target) {
      index.SetSegment(++segment, t.paragraph);
      running = 0;
    }
    if (b >= 8) {
      for (uint32_t place : t.ngrams) index.AddNgramAt(place);
    }
    running += t.length;
  }
  if (!ngramTexts_.empty()) index.FinishSegments(paragraphs_);
  return true;
}

// limitPercent caps the compressed index as a share of everything up to its end.
bool CBookFileWriter::ChooseSegmentation(uint64_t sectionStart, uint32_t limitPercent, uint32_t& segments) {
  uint32_t result = kFirstTrial;
  if (GetSegmentation(result)) {
    // The lower bound is applied last, so a book of 3 paragraphs still gets 8.
    segments = std::max(std::min(result, paragraphs_), kMinSegments);
    return true;
  }
  Report(false, kMessageInformation, kMsgAnalyzing);
  Report(false, kMessageInformation, kMsgMayTakeTime);
  CNgramIndex index;
  double percent = 0;
  auto trial = [&](uint32_t k) -> bool {
    Report(false, kMessageInformation, kMsgTrial, "%d", static_cast<int>(k));
    index.Init(kFindNgram, k);
    if (!LoadNgramTexts() || !FillIndex(index)) return false;
    // With no file behind it, the probe serves only to measure the compressed size.
    CBlockStream probe(largeBlock_, false, nullptr);
    if (!index.WriteTo(probe) || !probe.Flush()) return false;
    const double c = probe.GetCompressedTotal();
    // An index of 1 MB after 9 MB of book counts as 10 percent, since the index itself is part of
    // the total.
    percent = c * 100.0 / (static_cast<double>(sectionStart) + c);
    Report(false, kMessageInformation, kMsgTrialResult, "%d:%2.2f%%:%d%%", static_cast<int>(index.GetUsedBits()), percent,
           static_cast<int>(index.GetZeroPercent()));
    return true;
  };
  uint32_t best = kFirstTrial;
  uint32_t k = kFirstTrial;
  uint32_t high = k;
  for (;;) {
    if (!PumpMessagesAndCheckRunning() || !trial(k)) return false;
    if (!(percent <= limitPercent && index.GetZeroPercent() <= kMaxZeroPercent)) {
      high = k;
      break;
    }
    best = k;
    // The used count can be below k, because whole paragraphs may fill fewer segments than asked
    // for.
    result = index.GetUsedBits();
    const uint32_t next = k < kDoublingLimit ? 2 * k : k + kDoublingLimit;
    if (next >= paragraphs_) {
      high = next;
      break;
    }
    k = next;
  }
  // Skipped when the very first trial fails, as there is no range to search. Otherwise the range
  // is halved until it is narrower than 64: if 1024 passes and 2048 fails, 1536 is tried next.
  if (best != kFirstTrial || high != kFirstTrial) {
    uint32_t low = std::min(best, paragraphs_);
    high = std::min(high, paragraphs_);
    while (high > low && high - low >= kFirstTrial) {
      if (!PumpMessagesAndCheckRunning()) return false;
      const uint32_t mid = (low + high) / 2;
      if (!trial(mid)) return false;
      result = index.GetUsedBits();
      if (percent > limitPercent) {
        high = mid;
      } else if (percent < limitPercent) {
        low = mid;
      } else {
        break;
      }
    }
  }
  Report(false, kMessageInformation, kMsgSelected, "%d", static_cast<int>(result));
  segments = std::max(result, kMinSegments);
  return true;
}

bool CBookFileWriter::WriteFindIndexBody() {
  const uint64_t sectionStart = findSectionStart_;
  uint32_t segments = 0;
  if (!ChooseSegmentation(sectionStart, 10, segments)) return false;
  Report(false, kMessageInformation, kMsgWritingIndex);
  CNgramIndex index;
  index.Init(kFindNgram, segments);
  // Loads the texts here if a preset segmentation made trials unnecessary.
  if (!LoadNgramTexts() || !FillIndex(index)) return false;
  if (!WriteU32(kFindNgram) || !WriteU32(index.GetCount()) || !WriteU32(index.GetUsedBits())) return false;
  stats_.usedSegmentBits = index.GetUsedBits();
  stats_.zeroBitPercent = index.GetZeroPercent();
  const CInt64Value at = Tell();
  // Reserves the place for the block list's position, known only once the blocks are written, and
  // patched in afterwards.
  if (!WritePosition(0)) return false;
  CBlockStream stream(largeBlock_, false, GetFile());
  CInt64Value list;
  if (!index.WriteTo(stream) || !stream.Flush() || !WriteBlockList(stream, list) || !PatchPosition(at, list.ToU64())) {
    return false;
  }
  const double c = stream.GetCompressedTotal();
  stats_.indexSizePercent = static_cast<uint32_t>(c * 100.0 / (static_cast<double>(sectionStart) + c));
  // Must follow WriteTo, as the index was given a pointer to vocabulary_. Emptying ngramTexts_
  // also makes the next LoadNgramTexts read afresh.
  ngramTexts_.clear();
  vocabulary_.clear();
  return true;
}

}  // namespace cv::bookc
