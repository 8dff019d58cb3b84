// CBv2BookWriter: text conversion, the two streams, the LZ coder and the file layout.
#include "bookc/Bv2BookWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <unistd.h>

#include "platform/ascii.h"

namespace cv::bookc {

namespace bv2 {

// Turns (heading, text) entries into a BV2 book. Each entry's text gets its line ends and known
// tags replaced by TAB-led control codes and is split at 150 bytes between a main and an overflow
// stream, while the entry's main offset goes to a third; these are unnamed temporary files.
// Writing then packs both text streams block by block with an LZ coder into two more temporary
// files and copies header, offsets and packed sections to the output in that order. Offsets,
// counters and a lasting failure flag carry over from entry to entry, so a failed store shows only
// when the book is written.
StreamPtr OpenTemporaryStream() {
  const char* dir = std::getenv("TMPDIR");
  std::string pattern = std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/cvbv2-XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) return nullptr;
  unlink(pattern.c_str());
  std::FILE* f = fdopen(fd, "w+b");
  if (f == nullptr) close(fd);
  return StreamPtr(f);
}

}  // namespace bv2

namespace {

using bv2::PutU32;

struct TagCode {
  const char* tag;  // without "<" and ">"
  uint8_t code;
};

// MatchTag wants ">" right after the name, so "b" cannot claim "<br>" and the rows may stand in
// any order.
constexpr TagCode kTags[] = {
    {"b", 1},       {"/b", 2},      {"i", 3},          {"/i", 4},          {"u", 5},     {"/u", 6},
    {"hr", 7},      {"br", 8},      {"p", 9},          {"li", 10},         {"ol", 11},   {"/ol", 12},
    {"ul", 13},     {"/ul", 14},    {"center", 15},    {"/center", 16},    {"/a", 18},   {"strike", 19},
    {"/strike", 20}, {"sup", 21},   {"/sup", 22},      {"sub", 23},        {"/sub", 24},
};

char Lower(char c) { return cv::AsciiLower(c); }

// Whether text at i (just after "<") spells tag and ">" exactly, letters in either case; in
// "center" the fifth and sixth letters may each be e or r.
bool MatchTag(std::string_view text, size_t i, std::string_view tag) {
  // The closing ">" must lie inside the text as well, which keeps the last read below in range: a
  // text ending in "<b" does not match.
  if (i + tag.size() >= text.size()) return false;
  const bool centre = tag == "center" || tag == "/center";
  const size_t nameStart = tag[0] == '/' ? 1 : 0;
  for (size_t k = 0; k < tag.size(); ++k) {
    const char c = Lower(text[i + k]);
    if (centre && (k == nameStart + 4 || k == nameStart + 5)) {
      if (c != 'e' && c != 'r') return false;
    } else if (c != tag[k]) {
      return false;
    }
  }
  return text[i + tag.size()] == '>';
}

bool IsTrimmed(char c) { return c == ' ' || c == '\n' || c == '\r'; }

// Case-insensitive comparison of 8-bit strings, ASCII letters folded.
int CompareNoCase(std::string_view a, std::string_view b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Going through unsigned char makes bytes from 0x80 up sort after ASCII, whether or not the
    // platform's char is signed.
    const int x = static_cast<unsigned char>(Lower(a[i]));
    const int y = static_cast<unsigned char>(Lower(b[i]));
    if (x != y) return x - y;
  }
  // When the common part is equal the shorter string comes first: "cat" before "Category".
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::string_view UpToNul(std::string_view s) {
  const size_t nul = s.find('\0');
  return nul == std::string_view::npos ? s : s.substr(0, nul);
}

bool Put(std::FILE* f, const void* data, size_t n) { return n == 0 || std::fwrite(data, 1, n, f) == n; }

bool PutWord(std::FILE* f, uint32_t v) {
  uint8_t b[4];
  PutU32(b, v);
  return Put(f, b, 4);
}

// Copies all of in (from its start) to out.
bool CopyStream(std::FILE* in, std::FILE* out) {
  // The seek is also what lets a stream that was just written be read: C wants a flush or a
  // reposition between the two.
  if (std::fseek(in, 0, SEEK_SET) != 0) return false;
  std::vector<uint8_t> buffer(65536);
  size_t n = 0;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0) {
    if (!Put(out, buffer.data(), n)) return false;
  }
  // fread returns 0 at the end and on an error alike; only ferror tells them apart.
  return std::ferror(in) == 0;
}

}  // namespace

CBv2BookWriter::CBv2BookWriter()
    : offsets_(bv2::OpenTemporaryStream()),
      main_(bv2::OpenTemporaryStream()),
      mainPacked_(bv2::OpenTemporaryStream()),
      overflow_(bv2::OpenTemporaryStream()),
      overflowPacked_(bv2::OpenTemporaryStream()) {}

CBv2BookWriter::~CBv2BookWriter() { Close(); }

// Closing deletes the temporary files, as they have no name left. Afterwards AddEntry marks the
// writer failed and Write returns 0, because both check the streams first.
void CBv2BookWriter::Close() {
  offsets_.reset();
  main_.reset();
  mainPacked_.reset();
  overflow_.reset();
  overflowPacked_.reset();
}

std::string CBv2BookWriter::ConvertText(std::string_view text) {
  // The cut at the NUL comes before the trimming, so blanks just before the NUL are trimmed too.
  text = UpToNul(text);
  size_t first = 0;
  size_t last = text.size();
  while (first < last && IsTrimmed(text[first])) ++first;
  while (last > first && IsTrimmed(text[last - 1])) --last;
  text = text.substr(first, last - first);

  std::string out;
  // Only a starting size: a lone line end grows from one byte to two, so the result can be longer
  // than the input.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      out += '\t';
      out += static_cast<char>(bv2::kCodeLineBreak);
      // "\r\n" is one line break, not two; a lone "\r" or "\n" is one as well.
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c == '<') {
      bool done = false;
      for (const TagCode& t : kTags) {
        const std::string_view tag = t.tag;
        if (MatchTag(text, i + 1, tag)) {
          out += '\t';
          out += static_cast<char>(t.code);
          // Steps over "<", the name and ">": 2 + 2 = 4 characters for "<br>".
          i += tag.size() + 2;
          done = true;
          break;
        }
      }
      if (done) continue;
      // Only the three characters "<a>" or "<a:" are replaced. What follows is converted as
      // ordinary text, so "<a:x>" becomes TAB, code 17 and "x>".
      if (i + 2 < text.size() && Lower(text[i + 1]) == 'a' && (text[i + 2] == '>' || text[i + 2] == ':')) {
        out += '\t';
        out += static_cast<char>(bv2::kCodeLinkStart);
        i += 3;
        continue;
      }
    }
    out += c;
    ++i;
  }
  return out;
}

int CBv2BookWriter::AddEntry(std::string_view heading, std::string_view text) {
  heading = UpToNul(heading);
  // The flag can only fall from 1 to 0, so after the first descending pair no heading is compared
  // or kept any more. Equal headings count as ascending, and a pair with an empty heading is not
  // compared.
  if (sorted_ == 1) {
    if (!previousHeading_.empty() && !heading.empty() && CompareNoCase(previousHeading_, heading) > 0) sorted_ = 0;
    previousHeading_.assign(heading);
  }
  const std::string converted = ConvertText(text);
  const size_t n = converted.size();
  const size_t head = std::min<size_t>(n, bv2::kTextHeadSize);
  const bool isLong = n > bv2::kTextHeadSize;
  // Type byte, overflow offset for a long text, heading and NUL, head and NUL. Heading "cat" with
  // 200 converted bytes gives 1 + 4 + 3 + 1 + 150 + 1 = 160 here and 200 - 150 + 1 = 51 in the
  // overflow stream.
  const uint64_t recordSize = 1 + (isLong ? 4 : 0) + heading.size() + 1 + head + 1;
  const uint64_t overflowSize = isLong ? n - bv2::kTextHeadSize + 1 : 0;
  // Offsets are 32-bit in the file; a book that outgrows them cannot be written.
  if (failed_ || !offsets_ || !main_ || !overflow_ || mainOffset_ + recordSize > UINT32_MAX ||
      overflowOffset_ + overflowSize > UINT32_MAX) {
    failed_ = true;
    return 0;
  }
  std::string record;
  record.reserve(recordSize);
  record += static_cast<char>(isLong ? bv2::kTypeLong : bv2::kTypeShort);
  if (isLong) {
    uint8_t w[4];
    // The offset as it stands before this entry is added, which is where the rest of this text
    // will begin.
    PutU32(w, overflowOffset_);
    record.append(reinterpret_cast<const char*>(w), 4);
  }
  record.append(heading);
  record += '\0';
  // The cut counts bytes only, so it can fall between a TAB and its control code; head and rest
  // have to be joined before they are decoded.
  record.append(converted, 0, head);
  record += '\0';
  bool ok = PutWord(offsets_.get(), mainOffset_) && Put(main_.get(), record.data(), record.size());
  if (isLong) {
    ok = ok && Put(overflow_.get(), converted.data() + bv2::kTextHeadSize, n - bv2::kTextHeadSize) &&
         Put(overflow_.get(), "", 1);
  }
  // The counters still advance after a failed store, but failed_ stays set and Write then refuses
  // the book.
  if (!ok) failed_ = true;
  mainOffset_ += static_cast<uint32_t>(recordSize);
  overflowOffset_ += static_cast<uint32_t>(overflowSize);
  ++entryCount_;
  return 0;
}

// Greedy LZ coding: at each position the longest earlier match within 4095 bytes is taken if it
// has at least 3 bytes, else one literal. Candidates come from an index of positions by their
// first two bytes. "abcdabcd" becomes 09 61 62 63 64 10 04 64: four literals, a match of length 3
// at distance 4, and a last literal.
int CBv2BookWriter::CompressBlock(const uint8_t* in, uint8_t* out, uint32_t n, uint64_t* work) {
  if (n == 0) return 0;
  struct Bucket {
    uint32_t count;
    uint32_t start;
  };
  std::unique_ptr<Bucket[]> buckets(new (std::nothrow) Bucket[65536]());
  std::unique_ptr<uint32_t[]> positions(new (std::nothrow) uint32_t[n]);
  if (!buckets || !positions) return 0;
  auto pair = [in](uint32_t i) { return static_cast<uint32_t>(in[i]) << 8 | in[i + 1]; };
  // A counting sort layout: the first pass counts each byte pair, then the running sum gives each
  // pair its own range in positions. The count is set back to 0 and from there on tells how many
  // positions the range holds so far.
  for (uint32_t i = 0; i + 1 < n; ++i) ++buckets[pair(i)].count;
  uint32_t sum = 0;
  for (uint32_t b = 0; b < 65536; ++b) {
    buckets[b].start = sum;
    sum += buckets[b].count;
    buckets[b].count = 0;
  }

  uint32_t written = 0;
  uint32_t flagAt = 0;
  uint8_t flag = 0;
  int items = 0;
  uint32_t added = 0;  // positions 0 .. added-1 are in their buckets
  uint64_t searched = 0;
  uint32_t p = 0;
  while (p < n) {
    if (items == 0) {
      // The flag byte goes before its items but is known only after them, so its place is kept and
      // filled in later.
      flagAt = written++;
      flag = 0;
    }
    uint32_t bestLength = 0;
    uint32_t bestDistance = 0;
    // The last byte has no pair to look up, so it always goes out as a literal.
    if (p + 1 < n) {
      const Bucket& b = buckets[pair(p)];
      const uint32_t* list = positions.get() + b.start;
      const uint32_t w = p > bv2::kMaxDistance ? p - bv2::kMaxDistance : 0;
      // Positions are added in increasing order, so the window's oldest candidate is found by
      // bisection instead of stepping over every older one: the same candidates in the same order.
      const uint32_t* q = std::lower_bound(list, list + b.count, w);
      const uint32_t maxLength = std::min(bv2::kMaxMatch, n - p);
      for (; q != list + b.count && bestLength < maxLength; ++q) {
        // A match may not reach the byte just before p, so its length stays below its distance: a
        // repeat at distance 4 gives at most 3 bytes. No copy therefore overlaps its own output.
        const uint32_t cap = std::min(maxLength, p - *q - 1);
        if (cap <= bestLength) continue;
        uint32_t k = 0;
        while (k < cap && in[*q + k] == in[p + k]) ++k;
        searched += k + 1;
        // Strictly longer only, so among equal matches the earliest, farthest one is kept.
        if (k > bestLength) {
          bestLength = k;
          bestDistance = p - *q;
        }
      }
    }
    // A match costs two bytes, so a length of 2 would gain nothing. Length 3 is stored as 1 and 17
    // as 15, which just fits the upper four bits.
    if (bestLength >= 3) {
      flag |= static_cast<uint8_t>(0x80 >> items);
      out[written++] = static_cast<uint8_t>((bestLength - 2) << 4 | bestDistance >> 8);
      out[written++] = static_cast<uint8_t>(bestDistance & 0xFF);
      p += bestLength;
    } else {
      out[written++] = in[p];
      ++p;
    }
    // A position is indexed once both bytes of its pair lie before p. Positions inside a match are
    // added too, so later matches can start there.
    while (added + 2 <= p) {
      Bucket& b = buckets[pair(added)];
      positions[b.start + b.count++] = added;
      ++added;
    }
    if (++items == 8) {
      out[flagAt] = flag;
      items = 0;
    }
  }
  // A short group has no eighth item, so bit 0 is still 0 and adding 1 just sets it. A block that
  // ends on a full group gets no such mark.
  if (items > 0) out[flagAt] = static_cast<uint8_t>(flag + 1);
  if (work != nullptr) *work += searched;
  return static_cast<int>(written);
}

int CBv2BookWriter::PackStream(std::FILE* in, std::FILE* out) {
  bv2::StreamPtr table = bv2::OpenTemporaryStream();
  bv2::StreamPtr data = bv2::OpenTemporaryStream();
  if (!table || !data || std::fflush(in) != 0 || std::fseek(in, 0, SEEK_SET) != 0) return 0;
  std::vector<uint8_t> block(bv2::kBlockSize);
  std::vector<uint8_t> packed(bv2::PackedCapacity(bv2::kBlockSize));
  uint64_t packedTotal = 0;
  uint32_t blocks = 0;
  size_t k = 0;
  // fread fills the whole buffer except at the end of the stream, so only the last block can be
  // short. An empty stream gives no blocks and a section length of 8.
  while ((k = std::fread(block.data(), 1, block.size(), in)) > 0) {
    const int length = CompressBlock(block.data(), packed.data(), static_cast<uint32_t>(k));
    // Since k is at least 1 here, 0 can only mean that working memory was missing.
    if (length < 1) return 0;
    if (packedTotal + static_cast<uint32_t>(length) > UINT32_MAX - 8) return 0;
    if (!PutWord(table.get(), static_cast<uint32_t>(packedTotal)) || !PutWord(table.get(), length) ||
        !Put(data.get(), packed.data(), static_cast<size_t>(length))) {
      return 0;
    }
    packedTotal += static_cast<uint32_t>(length);
    ++blocks;
  }
  if (std::ferror(in) != 0) return 0;
  // The length leaves out its own four bytes: 8 for block count and block size, 8 per table row,
  // then the packed data.
  const uint64_t sectionLength = packedTotal + 8ull * blocks + 8;
  if (sectionLength > UINT32_MAX) return 0;
  if (!PutWord(out, static_cast<uint32_t>(sectionLength)) || !PutWord(out, blocks) || !PutWord(out, bv2::kBlockSize) ||
      std::fflush(table.get()) != 0 || std::fflush(data.get()) != 0 || !CopyStream(table.get(), out) ||
      !CopyStream(data.get(), out)) {
    return 0;
  }
  return 1;
}

int CBv2BookWriter::Write(std::FILE* out) {
  if (out == nullptr || failed_ || !offsets_ || !main_ || !mainPacked_ || !overflow_ || !overflowPacked_) return 0;
  // Packing adds to the packed streams and nothing empties them, so a second Write would find two
  // sections in each.
  if (!PackStream(main_.get(), mainPacked_.get()) || !PackStream(overflow_.get(), overflowPacked_.get())) return 0;
  if (std::fflush(offsets_.get()) != 0 || std::fflush(mainPacked_.get()) != 0 ||
      std::fflush(overflowPacked_.get()) != 0) {
    return 0;
  }
  // The 12 words fill the first 48 bytes; the remaining 4743, the header records, stay zero.
  uint8_t header[bv2::kOffsetTablePosition] = {};
  const uint32_t words[12] = {bv2::kMagic[0], bv2::kMagic[1], bv2::kMagic[2], bv2::kMagic[3],
                              bv2::kVersion,  sorted_,        entryCount_,    1,
                              bv2::kChunkAreaSize, bv2::kRecordsChunkType, 1, bv2::kRecordsSize};
  for (int i = 0; i < 12; ++i) PutU32(header + 4 * i, words[i]);
  if (!Put(out, header, sizeof header) || !CopyStream(offsets_.get(), out) || !CopyStream(mainPacked_.get(), out) ||
      !CopyStream(overflowPacked_.get(), out)) {
    return 0;
  }
  return std::fflush(out) == 0 && std::ferror(out) == 0 ? 1 : 0;
}

}  // namespace cv::bookc
