// BV2 books: the LZ coder's exact bytes, the writer's layout and conversion, the reader's round
// trip, the legacy variant, and damaged files at every byte position.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bookc/Bv2BookReader.h"
#include "bookc/Bv2BookSource.h"
#include "bookc/Bv2BookWriter.h"
#include "bookc/Utf8Converter.h"
#include "tests/support/TestEnv.h"

namespace cv::bookc::test {
namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// The buffer is sized to the worst case before packing and cut to the returned length afterwards.
// A return of 0 or less gives an empty result, which callers can test for as failure.
Bytes Pack(const std::string& in) {
  Bytes out(bv2::PackedCapacity(static_cast<uint32_t>(in.size())));
  const int n = CBv2BookWriter::CompressBlock(reinterpret_cast<const uint8_t*>(in.data()), out.data(),
                                              static_cast<uint32_t>(in.size()));
  out.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return out;
}

// The capacity is both the size of the output buffer and the limit handed to the expander, so a
// block that would grow past it is an error.
std::string Unpack(const Bytes& packed, uint32_t capacity) {
  std::string out(capacity, '\0');
  const int n = CBv2BookReader::ExpandBlock(packed.data(), reinterpret_cast<uint8_t*>(out.data()),
                                            static_cast<uint32_t>(packed.size()), false, capacity);
  // The negative result has to be caught before the resize below, where the cast to size_t would
  // turn it into a huge length. The marker text makes a failed expansion show up as a plain
  // mismatch in the caller's comparison.
  if (n < 0) return "<damaged>";
  out.resize(static_cast<size_t>(n));
  return out;
}

struct Entry {
  std::string heading;
  std::string text;
};

// The whole book written to a byte string.
Bytes WriteBook(const std::vector<Entry>& entries, bool* sorted = nullptr) {
  CBv2BookWriter writer;
  for (const Entry& e : entries) writer.AddEntry(e.heading, e.text);
  if (sorted != nullptr) *sorted = writer.IsSorted();
  char* data = nullptr;
  size_t size = 0;
  // The stream grows its own heap buffer. The pointer and size are only dependable after a flush
  // or close, so the copy must come after fclose, and the buffer is then the caller's to free.
  std::FILE* f = open_memstream(&data, &size);
  EXPECT_EQ(writer.Write(f), 1);
  std::fclose(f);
  Bytes out(data, data + size);
  std::free(data);
  return out;
}

// Opens a book held in memory read-only.
int OpenBytes(CBv2BookReader& reader, const Bytes& book) {
  // fmemopen reads the vector's own storage without copying it, so the book must outlive the
  // reader's use of the stream. The const_cast only satisfies the signature, as mode "rb" never
  // writes to the buffer.
  std::FILE* f = fmemopen(const_cast<uint8_t*>(book.data()), book.size(), "rb");
  return reader.OpenStream(f, true);
}

uint32_t WordAt(const Bytes& b, size_t at) { return bv2::ReadU32(b.data() + at); }

// Flag bits run from the high bit down, 0 for a literal and 1 for a two-byte match holding a 4-bit
// length minus 2 and a 12-bit distance. For the run of 20, 0x0F means four literals and three
// matches: 10 04 is length 3 at distance 4, 40 07 is length 6 at distance 7, 50 0D is length 7 at
// distance 13, and 4+3+6+7 = 20. A short last group has its low bit set, so a flag of 0 can stand
// for eight literals.
TEST(Bv2Compress, GivesTheExactBytesOfTheFormat) {
  struct Case {
    std::string in;
    Bytes packed;
  } cases[] = {
      {"abc", {0x01, 0x61, 0x62, 0x63}},
      {std::string(20, 'a'), {0x0F, 0x61, 0x61, 0x61, 0x61, 0x10, 0x04, 0x40, 0x07, 0x50, 0x0D}},
      // The oldest candidate wins over the nearer one, whose length is capped.
      {"abcabcabcabcabcabcab", {0x03, 0x61, 0x62, 0x63, 0x61, 0x62, 0x63, 0x30, 0x06, 0x60, 0x09, 0x01, 0x62}},
      // Eight literals make a full group with flag 0 and no extra flag byte.
      {"abcdefgh", {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
      {"abcdefghi", {0x00, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x01, 'i'}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Pack(c.in), c.packed) << c.in;
    // The expected bytes are expanded, not the packer's output, so the expander is checked on its
    // own even when the comparison above fails.
    EXPECT_EQ(Unpack(c.packed, 64), c.in) << c.in;
  }
}

TEST(Bv2Compress, RoundTripsRandomSkewedAndUniformBlocks) {
  // The fixed seed gives the same blocks on each run, so a failure can be repeated.
  std::mt19937 rng(7);
  std::vector<std::string> inputs;
  std::string random(bv2::kBlockSize, '\0');
  for (char& c : random) c = static_cast<char>(rng());
  inputs.push_back(random);
  std::string skewed(bv2::kBlockSize, '\0');
  // The literal has nine characters before its terminating NUL, so the index stays on real
  // characters. Repeats of a, b, space, tab and c give many short and competing matches, unlike
  // the nearly incompressible random block.
  for (char& c : skewed) c = "aab ab\tca"[rng() % 9];
  inputs.push_back(skewed);
  std::string words;
  while (words.size() < 100000) words += "the quick brown fox " + std::to_string(rng() % 50) + " ";
  inputs.push_back(words);
  inputs.push_back(std::string(bv2::kBlockSize, 'x'));
  inputs.push_back("x");
  for (const std::string& in : inputs) {
    const Bytes packed = Pack(in);
    ASSERT_FALSE(packed.empty());
    EXPECT_LE(packed.size(), bv2::PackedCapacity(static_cast<uint32_t>(in.size())));
    EXPECT_EQ(Unpack(packed, static_cast<uint32_t>(in.size())), in);
  }
}

// In a long run every position has the whole run behind it in one pair bucket: the search must
// still look at a bounded number of places per byte packed (not the run so far), and the block
// must come back whole.
TEST(Bv2Compress, LongRunsCostWorkLinearInTheirLength) {
  const struct {
    const char* what;
    std::string period;
  } cases[] = {{"one byte", "="}, {"two bytes", "ab"}, {"three bytes", "xyz"}, {"a short phrase", "the cat "}};
  for (const auto& c : cases) {
    std::string in;
    while (in.size() < bv2::kBlockSize) in += c.period;
    // A period that does not divide the block size overshoots in the loop above, and this cuts the
    // input back to exactly one full block.
    in.resize(bv2::kBlockSize);
    Bytes out(bv2::PackedCapacity(bv2::kBlockSize));
    uint64_t work = 0;
    const int n = CBv2BookWriter::CompressBlock(reinterpret_cast<const uint8_t*>(in.data()), out.data(),
                                                bv2::kBlockSize, &work);
    ASSERT_GT(n, 0) << c.what;
    out.resize(static_cast<size_t>(n));
    // A match covers at most 15+2 = 17 bytes and costs two bytes plus one flag bit, or 2.125
    // bytes, so a long run can approach an eighth of its size. One fifth leaves room for the
    // literals and short matches at the start.
    EXPECT_LT(out.size(), in.size() / 5) << c.what << ": a run packs to a fraction of itself";
    // The bound is two places looked at per input byte. A search that walked the whole run behind
    // each position would grow with the square of the length and exceed it by far.
    EXPECT_LE(work, 2ull * bv2::kBlockSize) << c.what;
    EXPECT_EQ(Unpack(out, bv2::kBlockSize), in) << c.what;
  }
}

// Each block breaks one rule of the format. In the first, flag 0x80 asks for a match while no
// output exists to copy from; in the second, 0x40 gives one literal and then a match with distance
// 0. The fourth is the valid run of 20 from the exact-bytes test, refused only because the room is
// 10. In the last, flag 0 promises eight literals but two follow.
TEST(Bv2Expand, RefusesDamagedBlocks) {
  struct Case {
    const char* what;
    Bytes packed;
    uint32_t capacity;
  } cases[] = {
      {"a match before the first byte", {0x80, 0x10, 0x01}, 64},
      {"a distance of 0", {0x40, 'a', 0x10, 0x00}, 64},
      {"a match cut after its first byte", {0x41, 'a', 0x10}, 64},
      {"more output than room", {0x0F, 'a', 'a', 'a', 'a', 0x10, 0x04, 0x40, 0x07, 0x50, 0x0D}, 10},
      {"eight literals cut short", {0x00, 'a', 'b'}, 64},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out(c.capacity);
    EXPECT_EQ(CBv2BookReader::ExpandBlock(c.packed.data(), out.data(), static_cast<uint32_t>(c.packed.size()), false,
                                          c.capacity),
              -1)
        << c.what;
  }
}

TEST(Bv2Writer, EmptyBookIsTheHeaderAndTwoEmptySections) {
  const Bytes book = WriteBook({});
  // The header part is 48 bytes of words plus a chunk body of 4743 bytes, which makes 4791. Each
  // empty section adds three words, 12 bytes, and with no entries there is no offset table between
  // them.
  ASSERT_EQ(book.size(), 4791u + 24u);
  // The word at byte 16 is the version, and the one at byte 20 the sorted flag, which is 1 for a
  // book without entries. The word 4755 is the 4743-byte chunk body plus its 12 bytes of chunk
  // header.
  const uint32_t head[] = {0x10000037, 0x1000006D, 0x100016D2, 0xFCDDF4DC, 2001, 1, 0, 1, 4755, 1, 1, 4743};
  for (size_t i = 0; i < 12; ++i) EXPECT_EQ(WordAt(book, 4 * i), head[i]) << i;
  for (size_t i = 48; i < 4791; ++i) ASSERT_EQ(book[i], 0) << i;
  for (size_t s : {4791u, 4803u}) {
    // A section's first word counts the bytes after itself: here the block count and the block
    // size word, 8 in all.
    EXPECT_EQ(WordAt(book, s), 8u);
    EXPECT_EQ(WordAt(book, s + 4), 0u);
    EXPECT_EQ(WordAt(book, s + 8), 128000u);
  }
}

// A converted tag is a tab followed by a code byte. Tag names match in any case, but a space,
// slash or unknown name leaves the text as it was. Spaces and line ends are trimmed from both
// ends, while a leading tab stays. An href link keeps its opening tag although its closing tag
// still becomes code 18, and in the colon form the ">" stays in the output to part target from
// link text.
TEST(Bv2Writer, ConvertsLineEndsAndExactTagsOnly) {
  const std::string tab = "\t";
  // The code byte is appended as a character because code 9 is itself a tab and other codes are
  // control characters, which would be hard to read as escapes next to letters.
  auto code = [](int c) { return std::string("\t") + static_cast<char>(c); };
  struct Case {
    std::string in;
    std::string out;
  } cases[] = {
      {"A\r\nB\rC\nD",
       std::string("A").append(code(8)).append("B").append(code(8)).append("C").append(code(8)).append("D")},
      {" \r\n\tx \n ", "\tx"},
      {" \r\n ", ""},
      {"<P>", code(9)},
      {"<CENTRE>x</CenTer>", code(15) + "x" + code(16)},
      {"<b >", "<b >"},
      {"<br/>", "<br/>"},
      {"<h3>t</h3>", "<h3>t</h3>"},
      {"<a href=\"x\">y</a>", "<a href=\"x\">y" + code(18)},
      {"<a:http://x>y</a>", code(17) + "http://x>y" + code(18)},
      {"<A>y</A>", code(17) + "y" + code(18)},
      {"<b></b><i></i><u></u><hr><br><li><ol></ol><ul></ul><strike></strike><sup></sup><sub></sub>",
       code(1) + code(2) + code(3) + code(4) + code(5) + code(6) + code(7) + code(8) + code(10) + code(11) +
           code(12) + code(13) + code(14) + code(19) + code(20) + code(21) + code(22) + code(23) + code(24)},
      {"<", "<"},
      {"<centex>", "<centex>"},
  };
  for (const Case& c : cases) EXPECT_EQ(CBv2BookWriter::ConvertText(c.in), c.out) << c.in;
}

// The order ignores case, as "a", "B", "c" counts as sorted. Once a heading breaks the order the
// flag stays off: in "b", "A", "z" the final "z" does not bring it back.
TEST(Bv2Writer, SortedFlagFollowsTheHeadingOrder) {
  struct Case {
    std::vector<std::string> headings;
    bool sorted;
  } cases[] = {
      {{"b", "a"}, false},
      {{"A", "b", "", "a"}, true},  // the empty heading is skipped but becomes the previous one
      {{"a", "B", "c"}, true},
      {{"b", "A", "z"}, false},
  };
  for (const Case& c : cases) {
    std::vector<Entry> entries;
    for (const std::string& h : c.headings) entries.push_back({h, "t"});
    bool sorted = false;
    const Bytes book = WriteBook(entries, &sorted);
    EXPECT_EQ(sorted, c.sorted);
    // The flag must reach the file too, so the header word at byte 20 is compared as well as the
    // writer's own answer.
    EXPECT_EQ(WordAt(book, 20), c.sorted ? 1u : 0u);
  }
}

// The layout here is the header, one 4-byte entry offset, then the main section. That section
// holds three words, a two-word table row for its only block, and the packed data, so the packed
// length is at main + 16 and the data at main + 20.
TEST(Bv2Writer, TextsUpTo150BytesHaveNoOverflowPart) {
  for (size_t n : {150u, 151u}) {
    const Bytes book = WriteBook({{"h", std::string(n, 'x')}});
    // Unpack the main stream's only block and look at the record.
    const size_t main = 4791 + 4;
    ASSERT_EQ(WordAt(book, main + 4), 1u);
    const uint32_t packedLength = WordAt(book, main + 16);
    const Bytes packed(book.begin() + main + 20, book.begin() + main + 20 + packedLength);
    const std::string stream = Unpack(packed, bv2::kBlockSize);
    // The top bit of a record's first byte tells that an overflow part exists: 0x60 with the bit
    // set is 0xE0.
    EXPECT_EQ(static_cast<uint8_t>(stream[0]), n <= 150 ? 0x60 : 0xE0);
    // The length word does not count itself, so 4 is added to step from the main section to the
    // overflow section.
    const size_t overflow = main + 4 + WordAt(book, main);
    if (n <= 150) {
      // One flag byte, "h" with its NUL, the text and its NUL.
      EXPECT_EQ(stream.size(), 1 + 2 + n + 1);
      EXPECT_EQ(WordAt(book, overflow + 4), 0u);
    } else {
      // With overflow, four more bytes follow the flag byte, and only the first 150 text bytes
      // stay in the record. For 151 bytes the overflow block holds the one left over and a NUL.
      EXPECT_EQ(stream.size(), 1 + 4 + 2 + 150 + 1);
      const Bytes rest(book.begin() + overflow + 20, book.end());
      // The NUL is added as a character because a string built from a literal would stop before
      // it.
      EXPECT_EQ(Unpack(rest, 100), std::string("x") + '\0');
    }
  }
}

TEST(Bv2Writer, ReportsOutputWriteErrors) {
  // Every flushed write to this Linux device fails with "no space left". Since stdio buffers
  // output, Write has to notice the error before it returns; the result of the later fclose is not
  // looked at.
  std::FILE* full = std::fopen("/dev/full", "wb");
  ASSERT_NE(full, nullptr);
  CBv2BookWriter writer;
  writer.AddEntry("h", "t");
  EXPECT_EQ(writer.Write(full), 0);
  std::fclose(full);
}

// A book whose entries cross block ends in every way the reader must handle.
std::vector<Entry> EdgeCaseEntries() {
  std::vector<Entry> entries;
  uint64_t offset = 0;
  // The running offset mirrors the writer's record layout: flag byte, 4 more bytes if the text
  // overflows, heading and NUL, up to 150 text bytes and NUL. The converted length counts, as tags
  // shrink before they are stored. If the record layout changes, this sum must change too, or the
  // entries below miss the block ends.
  auto add = [&](std::string heading, std::string text) {
    const size_t n = CBv2BookWriter::ConvertText(text).size();
    offset += 1 + (n > 150 ? 4 : 0) + heading.size() + 1 + std::min<size_t>(n, 150) + 1;
    entries.push_back({std::move(heading), std::move(text)});
  };
  add("caf\xE9", "<b>bold</b> and <hr> and <a:http://x.test/p>link</a> and <A>self</A>");
  add("a long one", std::string(1000, 'L') + "<p>end");
  // Entries up to one whose record ends exactly at the first block end.
  int i = 0;
  while (bv2::kBlockSize - offset - (3 + 6) > 150) add("filler" + std::to_string(i++ % 10), std::string(40, 'f'));
  // Each filler record takes 1+7+1+40+1 = 50 bytes, and the loop stops with 110 to 159 bytes left
  // in the block. The next record needs 10 bytes besides its text, so t lies between 100 and 149,
  // which fills the block exactly and stays below the 150-byte overflow limit.
  const uint64_t t = bv2::kBlockSize - offset - 3 - 7;
  add("exactly", std::string(t, 'e'));
  EXPECT_EQ(offset, bv2::kBlockSize);
  // A record that starts just before the next block end and runs past the look-ahead.
  while (2 * bv2::kBlockSize - offset > 200) add("more", std::string(100, 'm'));
  // Each "more" record takes 107 bytes, so 94 to 200 bytes remain in the second block here, and
  // the heading is bound to cross its end.
  add(std::string(9000, 'H'), "after a heading longer than the look-ahead");
  // An overflow part that spans two overflow blocks.
  add("huge", std::string(300000, 'z') + "!");
  add("", "");
  // A tab normally introduces a code byte, so a text ending in one tests the case where no code
  // follows.
  add("last", "tail\t");
  return entries;
}

// The expected text goes through the same conversion and markup routines as the book, so
// comparisons with it test storage and retrieval. The markup itself is pinned by literal strings
// elsewhere.
std::string ExpectedHtml(const std::string& text) {
  std::string html;
  CBv2BookReader::AppendMarkup(CBv2BookWriter::ConvertText(text), html);
  return html;
}

TEST(Bv2Reader, ReadsBackEveryEntryOfTheWriter) {
  const std::vector<Entry> entries = EdgeCaseEntries();
  const Bytes book = WriteBook(entries);
  CBv2BookReader reader;
  ASSERT_EQ(OpenBytes(reader, book), kBv2Opened);
  ASSERT_EQ(reader.GetEntryCount(), entries.size());
  // Backwards first, so blocks are reloaded out of order, then forwards.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < entries.size(); ++k) {
      // In the first pass k = 0 maps to the last entry and k = size - 1 to entry 0.
      const uint32_t i = static_cast<uint32_t>(pass == 0 ? entries.size() - 1 - k : k);
      std::string html;
      ASSERT_EQ(reader.GetHeading(i), entries[i].heading) << i;
      ASSERT_TRUE(reader.GetEntryHtml(i, html)) << i;
      ASSERT_EQ(html, ExpectedHtml(entries[i].text)) << i;
    }
  }
  std::string html;
  ASSERT_TRUE(reader.GetEntryHtml(0, html));
  // A link stored without a ">" uses its own text as target, which is why the bare A tag around
  // "self" comes back with an href of "self".
  EXPECT_EQ(html,
            "<b>bold</b> and <HR ALIGN=\"center\" WIDTH=\"100%\"> and <a href=\"http://x.test/p\">link</a> and "
            "<a href=\"self\">self</a>");
  // The entry count is the first index out of range.
  EXPECT_FALSE(reader.GetEntryHtml(static_cast<uint32_t>(entries.size()), html));
}

TEST(Bv2Reader, OpeningLeavesAWriterBookByteForByte) {
  cv::test::TempDir dir;
  const Bytes book = WriteBook(EdgeCaseEntries());
  const fs::path path = dir / "book.bv";
  cv::test::WriteAll(path, std::string(book.begin(), book.end()));
  // Mode 2 opens read-only and mode 0 allows writing. Neither may alter a book that is already in
  // the current format, and the comparison waits for Close so that any late write would be seen.
  for (int mode : {2, 0}) {
    CBv2BookReader reader;
    ASSERT_EQ(reader.Open(path.string(), mode), kBv2Opened);
    EXPECT_TRUE(reader.Verify());
    reader.Close();
    EXPECT_EQ(cv::test::ReadAll(path), std::string(book.begin(), book.end())) << "mode " << mode;
  }
}

// A legacy book of two entries: one raw (version 1) or packed text each.
Bytes LegacyBook(uint32_t version, const std::vector<std::pair<std::string, Bytes>>& entries) {
  // The file starts with 28 bytes of fixed header and a 4-byte record offset per entry. Records
  // follow, each a heading length, the heading and a text offset, and then the texts with their
  // own length words.
  Bytes header(28 + 4 * entries.size());
  std::vector<Bytes> records;
  for (const auto& e : entries) {
    Bytes r(4 + e.first.size() + 4);
    bv2::PutU32(r.data(), static_cast<uint32_t>(e.first.size()));
    std::memcpy(r.data() + 4, e.first.data(), e.first.size());
    records.push_back(r);
  }
  size_t at = header.size();
  for (size_t i = 0; i < records.size(); ++i) {
    bv2::PutU32(header.data() + 28 + 4 * i, static_cast<uint32_t>(at));
    at += records[i].size();
  }
  // Text offsets are known only once all records are laid out, hence the second pass. For headings
  // "first" and "second" the header is 36 bytes, the records start at 36 and 49, and the first
  // text is at 63.
  size_t text = at;
  for (size_t i = 0; i < records.size(); ++i) {
    bv2::PutU32(records[i].data() + records[i].size() - 4, static_cast<uint32_t>(text));
    text += 4 + entries[i].second.size();
  }
  for (const Bytes& r : records) header.insert(header.end(), r.begin(), r.end());
  bv2::PutU32(header.data() + 16, version);
  bv2::PutU32(header.data() + 20, static_cast<uint32_t>(entries.size()));
  // This must run after the records are appended and before the texts are, because the stored
  // value is the position where the texts begin.
  bv2::PutU32(header.data() + 24, static_cast<uint32_t>(header.size()));
  for (const auto& e : entries) {
    Bytes len(4);
    bv2::PutU32(len.data(), static_cast<uint32_t>(e.second.size()));
    header.insert(header.end(), len.begin(), len.end());
    header.insert(header.end(), e.second.begin(), e.second.end());
  }
  return header;
}

TEST(Bv2Reader, ReadsAndUpgradesTheLegacyVariantOnce) {
  // "Hi, you" packed: E7 (H) 6 (i) FA (,) 0 ( ) D E (y) 2 (o) DA (u), then C 00 ends the text.
  const Bytes packed = {0xE7, 0x6F, 0xA0, 0xDE, 0x2D, 0xAC, 0x00};
  // Only the heading of the second entry is read below, so its text need not be a valid packed
  // stream.
  const Bytes book = LegacyBook(2, {{"first", packed}, {"second", Bytes{'r', 'a', 'w'}}});
  cv::test::TempDir dir;
  const fs::path path = dir / "old.bv";
  cv::test::WriteAll(path, std::string(book.begin(), book.end()));

  CBv2BookReader reader;
  ASSERT_EQ(reader.Open(path.string(), 2), kBv2Opened);
  EXPECT_TRUE(reader.IsLegacy());
  EXPECT_EQ(reader.GetHeading(1), "second");
  std::string html;
  ASSERT_TRUE(reader.GetEntryHtml(0, html));
  EXPECT_EQ(html, "Hi, you");
  reader.Close();
  EXPECT_EQ(fs::file_size(path), book.size()) << "a read-only open never upgrades";

  for (int round = 0; round < 2; ++round) {
    ASSERT_EQ(reader.Open(path.string(), 0), kBv2Opened);
    reader.Close();
    // The first writable open adds 88 + 4743 bytes and the second must add nothing, so the
    // expected size is the same in both rounds.
    EXPECT_EQ(fs::file_size(path), book.size() + 88 + 4743) << round;
  }
  const std::string after = cv::test::ReadAll(path);
  // The upgrade is recorded by raising the version word by 1500, from 2 to 1502.
  EXPECT_EQ(bv2::ReadU32(reinterpret_cast<const uint8_t*>(after.data()) + 16), 2u + 1500u);

  const Bytes tooNew = LegacyBook(4, {{"x", packed}});
  EXPECT_EQ(OpenBytes(reader, tooNew), kBv2Unsupported);
}

TEST(Bv2Reader, DecodesEveryLegacyCharacterCode) {
  // Codes 0-11, then 13 k, 14 k, 15 k for a sample of k, and a 12 escape.
  const Bytes packed = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xD0, 0xDF, 0xE0, 0xEF, 0xF0, 0xF9,
                        0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF, 0xC4, 0x1C, 0x00};
  // The input is read in 4-bit units, high half first. The code FC gives two bytes, a tab and 8,
  // the same line-break code the writer uses. At the end C 41 escapes the byte 0x41, "A", and C 00
  // stops the text.
  EXPECT_EQ(CBv2LegacyFile::DecodePackedText(packed.data(), packed.size()),
            std::string(" eoatnirslh.bzAPQZ,;\t\x08'()A"));
}

TEST(Bv2Reader, RefusesUnsupportedVersionsAndChunks) {
  Bytes book = WriteBook({{"h", "t"}});
  CBv2BookReader reader;
  Bytes newer = book;
  // The writer's version is 2001: one above is refused, while 2000 still opens.
  bv2::PutU32(newer.data() + 16, 2002);
  EXPECT_EQ(OpenBytes(reader, newer), kBv2Unsupported);
  Bytes older = book;
  bv2::PutU32(older.data() + 16, 2000);
  EXPECT_EQ(OpenBytes(reader, older), kBv2Opened);
  Bytes unskippable = book;
  // The word at byte 36 names the chunk, and the one at byte 40 says whether a reader may skip it.
  // An unknown chunk is refused with 0 there and passed over with 1.
  bv2::PutU32(unskippable.data() + 36, 7);
  bv2::PutU32(unskippable.data() + 40, 0);
  EXPECT_EQ(OpenBytes(reader, unskippable), kBv2Unsupported);
  bv2::PutU32(unskippable.data() + 40, 1);
  EXPECT_EQ(OpenBytes(reader, unskippable), kBv2Opened);
  EXPECT_EQ(reader.Open("/nonexistent/book.bv", 2), kBv2CannotOpen);
}

// Every single-byte change and every truncation of a small book: the reader answers, in time,
// without reading outside what it holds (the sanitizer build checks the latter).
TEST(Bv2Reader, SurvivesDamageAtEveryBytePosition) {
  std::vector<Entry> entries;
  for (int i = 0; i < 12; ++i) {
    // The tag converts to 5 bytes, so entries 5 to 11 have 155 or more text bytes and use the
    // overflow section. That way the damage below also hits overflow offsets and blocks.
    entries.push_back({"entry " + std::to_string(i), std::string(i * 30, static_cast<char>('a' + i)) + "<b>x</b>"});
  }
  const Bytes book = WriteBook(entries);
  auto exercise = [](const Bytes& damaged) {
    CBv2BookReader reader;
    if (OpenBytes(reader, damaged) != kBv2Opened) return;
    std::string html;
    // A damaged header can claim a vast number of entries, so the cap of 64 keeps each trial
    // short. Results are ignored because a changed byte may yield an error or merely different
    // text.
    for (uint32_t i = 0; i < reader.GetEntryCount() && i < 64; ++i) {
      reader.GetHeading(i);
      reader.GetEntryHtml(i, html);
    }
  };
  for (size_t at = 0; at < book.size(); ++at) {
    // XOR with a nonzero value is sure to change the byte: the lowest bit, the highest bit, or all
    // eight.
    for (uint8_t delta : {0x01, 0x80, 0xFF}) {
      Bytes damaged = book;
      damaged[at] = static_cast<uint8_t>(damaged[at] ^ delta);
      exercise(damaged);
    }
    // The prefix lengths run from 0 to one byte short of the whole book.
    exercise(Bytes(book.begin(), book.begin() + static_cast<long>(at)));
  }
  // The undamaged book still reads whole.
  CBv2BookReader reader;
  ASSERT_EQ(OpenBytes(reader, book), kBv2Opened);
  EXPECT_TRUE(reader.Verify());
}

TEST(Bv2Reader, DamagedBlockOrOffsetFailsTheEntryNotTheProcess) {
  const Bytes book = WriteBook({{"one", "first text"}, {"two", "second text"}});
  Bytes badOffset = book;
  // The offset table starts at 4791, so 4 bytes further is the offset of entry 1. Opening does not
  // check it: entry 0 still reads, while the bad entry and Verify fail.
  bv2::PutU32(badOffset.data() + 4791 + 4, 0x7FFFFFF0);
  CBv2BookReader reader;
  ASSERT_EQ(OpenBytes(reader, badOffset), kBv2Opened);
  EXPECT_EQ(reader.GetHeading(0), "one");
  std::string html;
  EXPECT_FALSE(reader.GetEntryHtml(1, html));
  EXPECT_FALSE(reader.Verify());
  Bytes badTable = book;
  // Two entry offsets take 8 bytes and the section's words 12, and the packed length is the second
  // word of the block's table row. Unlike a bad entry offset, a bad block table already stops the
  // open.
  bv2::PutU32(badTable.data() + 4791 + 8 + 12 + 4, 0xFFFFFF);  // the main block's packed length
  EXPECT_EQ(OpenBytes(reader, badTable), kBv2Unsupported);
}

TEST(Bv2Source, ServesTheBookAsMarkup) {
  cv::test::TempDir dir;
  const Bytes book = WriteBook({{"caf\xE9", "one<br>two"}, {"b", "<a:x>y</a>"}});
  const fs::path path = dir / "s.bv";
  cv::test::WriteAll(path, std::string(book.begin(), book.end()));
  CBv2BookSource source;
  ASSERT_TRUE(source.Open(Utf8ToU16(path.string())));
  std::u16string all;
  char16_t c = 0;
  bool pushed = false;
  ASSERT_TRUE(source.GetChar(c, pushed));
  EXPECT_EQ(c, u'<');
  // The pushed-back character comes again with pushed set to true. Only this second read is added
  // to the collected text, so the first "<" appears there once.
  source.UngetChar();
  ASSERT_TRUE(source.GetChar(c, pushed));
  EXPECT_TRUE(pushed);
  all += c;
  while (source.GetChar(c, pushed)) all += c;
  EXPECT_EQ(all, u"<meta> skipnewlines=yes </meta>\n<new>caf\u00e9\none<br>two\n<new>b\n<a href=\"x\">y</a>\n");
  EXPECT_TRUE(source.IsEof());
  // The served text has five newlines, yet the line is 2 at the end, so output newlines are not
  // what GetLine counts.
  EXPECT_EQ(source.GetLine(), 2);
  ASSERT_TRUE(source.Seek());
  ASSERT_TRUE(source.GetChar(c, pushed));
  EXPECT_EQ(c, u'<');
  EXPECT_EQ(source.GetLine(), 1);
  EXPECT_EQ(source.GetColumn(), 1);
  source.Close();
  EXPECT_EQ(cv::test::ReadAll(path), std::string(book.begin(), book.end()));

  Bytes damaged = book;
  bv2::PutU32(damaged.data() + 4791 + 4, 0x7FFFFFF0);
  cv::test::WriteAll(path, std::string(damaged.begin(), damaged.end()));
  // The source is stricter than the reader: this same bad entry offset lets the reader open the
  // book, but the source refuses it before serving a character.
  EXPECT_FALSE(source.Open(Utf8ToU16(path.string())));
  EXPECT_EQ(source.GetOpenResult(), kBv2Unsupported);
}

TEST(Bv2Writer, HeadingsOfAnyLengthAreSafe) {
  const std::string longHeading(20000, 'q');
  bool sorted = false;
  const Bytes book = WriteBook({{longHeading, "a"}, {longHeading + "r", "b"}, {"a", "c"}}, &sorted);
  // The first two headings agree in 20000 bytes and differ only by the final "r", so nothing may
  // cut them short. The flag falls because "a" comes after headings that start with "q".
  EXPECT_FALSE(sorted);
  CBv2BookReader reader;
  ASSERT_EQ(OpenBytes(reader, book), kBv2Opened);
  EXPECT_EQ(reader.GetHeading(1), longHeading + "r");
}

}  // namespace
}  // namespace cv::bookc::test
