// CBookFileWriter's find index ('F'): the segmentation search and the index written.
#include <algorithm>

#include "bookc/BookFileWriter.h"
#include "bookc/MessagePump.h"
#include "bookc/NgramIndex.h"
#include "bookc/SqlStatement.h"
#include "bookc/WorkPool.h"

namespace cv::bookc {

namespace {

constexpr unsigned kMsgAnalyzing = 61258;
constexpr unsigned kMsgMayTakeTime = 61259;
constexpr unsigned kMsgWritingIndex = 61260;
constexpr unsigned kMsgTrialResult = 61261;
constexpr unsigned kMsgTrial = 61262;
constexpr unsigned kMsgSelected = 61263;

// The fewest segments an index is built with: fewer would leave no room for a bit set.
constexpr uint32_t kMinSegments = 8;
constexpr uint32_t kFirstTrial = 64;
constexpr uint32_t kDoublingLimit = 4096;
constexpr uint32_t kMaxZeroPercent = 90;
// The index is one of trigrams: each packs into 24 bits.
constexpr uint32_t kFindNgram = 3;

}  // namespace

bool CBookFileWriter::LoadNgramTexts() {
  if (!ngramTexts_.empty() || paragraphs_ == 0) return true;
  CSqlStatement st(db_);
  if (!st.Query("SELECT ROWID,TextOffsetH,TextOffsetL,TextLength FROM tbl_Para ORDER BY %s", StoredOrder())) return false;
  struct Place {
    int64_t row;
    uint32_t high, low, length;
  };
  std::vector<Place> places;
  while (st.Step()) {
    int64_t row = 0, high = 0, low = 0, length = 0;
    st.GetColumnLong(0, row);
    st.GetColumnLong(1, high);
    st.GetColumnLong(2, low);
    st.GetColumnLong(3, length);
    places.push_back({row, static_cast<uint32_t>(high), static_cast<uint32_t>(low), static_cast<uint32_t>(length)});
  }
  st.Finalize();
  // Each paragraph's text is read once (in one go, in stored order); the trials of the search
  // reuse its n-grams, which are found side by side on the work pool.
  std::vector<uint64_t> at(places.size() + 1, 0);
  for (size_t i = 0; i < places.size(); ++i) at[i + 1] = at[i] + places[i].length;
  std::vector<uint8_t> texts(at.back());
  for (size_t i = 0; i < places.size(); ++i) {
    if (!PumpMessagesAndCheckRunning()) return false;
    const Place& p = places[i];
    if (p.length != 0 && !ReadText(p.high, p.low, p.length, texts.data() + at[i])) return false;
  }
  ngramTexts_.resize(places.size());
  CWorkPool& pool = CWorkPool::Shared();
  pool.ForEach(places.size(), [&](size_t i) {
    NgramText& t = ngramTexts_[i];
    t.paragraph = SortIndex(places[i].row);
    t.length = places[i].length;
    if (t.length != 0) t.ngrams = CNgramIndex::NgramsOf(texts.data() + at[i], t.length, kFindNgram);
  });
  // One sorted vocabulary of every n-gram; each text keeps the places of its own in it.
  // Trigrams are 24-bit numbers: a bit per possible trigram marks the ones that occur, and
  // a trigram's place is the count of marked bits below it.
  constexpr size_t kWords = (size_t{1} << 24) / 64;
  std::vector<uint64_t> seen(kWords, 0);
  for (const NgramText& t : ngramTexts_) {
    for (uint32_t g : t.ngrams) seen[g >> 6] |= uint64_t{1} << (g & 63);
  }
  std::vector<uint32_t> below(kWords, 0);
  uint32_t count = 0;
  for (size_t w = 0; w < kWords; ++w) {
    below[w] = count;
    count += static_cast<uint32_t>(__builtin_popcountll(seen[w]));
  }
  vocabulary_.clear();
  vocabulary_.reserve(count);
  for (size_t w = 0; w < kWords; ++w) {
    for (uint64_t bits = seen[w]; bits != 0; bits &= bits - 1) {
      vocabulary_.push_back(static_cast<uint32_t>(w * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
    }
  }
  pool.ForEach(ngramTexts_.size(), [&](size_t i) {
    for (uint32_t& g : ngramTexts_[i].ngrams) {
      const uint64_t lower = seen[g >> 6] & ((uint64_t{1} << (g & 63)) - 1);
      g = below[g >> 6] + static_cast<uint32_t>(__builtin_popcountll(lower));
    }
  });
  return true;
}

bool CBookFileWriter::FillIndex(CNgramIndex& index) {
  if (!LoadNgramTexts()) return false;
  CInt64Value size;
  uint64_t textSize = 0;
  if (textFile_ != nullptr && textFile_->GetSize(size)) textSize = size.ToU64();
  const uint32_t b = index.GetCapacity();
  if (b >= 8) index.UseVocabulary(&vocabulary_);
  const uint64_t target = b == 0 ? textSize : textSize / b;
  index.SetSegment(0, 0);
  uint32_t segment = 0;
  uint64_t running = 0;
  for (const NgramText& t : ngramTexts_) {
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

bool CBookFileWriter::ChooseSegmentation(uint64_t sectionStart, uint32_t limitPercent, uint32_t& segments) {
  uint32_t result = kFirstTrial;
  if (GetSegmentation(result)) {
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
    if (!FillIndex(index)) return false;
    CBlockStream probe(largeBlock_, false, nullptr);
    if (!index.WriteTo(probe) || !probe.Flush()) return false;
    const double c = probe.GetCompressedTotal();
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
    result = index.GetUsedBits();
    const uint32_t next = k < kDoublingLimit ? 2 * k : k + kDoublingLimit;
    if (next >= paragraphs_) {
      high = next;
      break;
    }
    k = next;
  }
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
  if (!FillIndex(index)) return false;
  if (!WriteU32(kFindNgram) || !WriteU32(index.GetCount()) || !WriteU32(index.GetUsedBits())) return false;
  stats_.usedSegmentBits = index.GetUsedBits();
  stats_.zeroBitPercent = index.GetZeroPercent();
  const CInt64Value at = Tell();
  if (!WritePosition(0)) return false;
  CBlockStream stream(largeBlock_, false, GetFile());
  CInt64Value list;
  if (!index.WriteTo(stream) || !stream.Flush() || !WriteBlockList(stream, list) || !PatchPosition(at, list.ToU64())) {
    return false;
  }
  const double c = stream.GetCompressedTotal();
  stats_.indexSizePercent = static_cast<uint32_t>(c * 100.0 / (static_cast<double>(sectionStart) + c));
  ngramTexts_.clear();
  vocabulary_.clear();
  return true;
}

}  // namespace cv::bookc
