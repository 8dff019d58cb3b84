// The independent .bv3 reader of the tests.
#include "tests/bookc/Bv3Reader.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace cv::bookc::test {

namespace {

// Signals a broken layout rule while parsing. ReadBook adds the section tag and position to it,
// and ReadWith turns it into the caller's error text. Other standard exceptions, such as
// out_of_range from substr, reach ReadWith too, but without the section prefix.
struct Fail : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Big-endian 32-bit read; bytes 00 00 01 02 give 258. The casts through uint8_t keep a signed char
// of 0x80 or more from spilling ones into the higher bytes.
uint32_t BE32(const std::string& s, uint64_t at) {
  if (at + 4 > s.size()) throw Fail("read past the end at " + std::to_string(at));
  return (static_cast<uint32_t>(static_cast<uint8_t>(s[at])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(s[at + 2])) << 8) | static_cast<uint8_t>(s[at + 3]);
}

// Sequential reader over a string it only references, so the string must outlive it. The width
// given at construction affects Pos() alone: 1 means four-byte positions, 2 means eight-byte ones.
class Cursor {
 public:
  Cursor(const std::string& s, uint64_t at, int width) : s_(s), at_(at), width_(width) {}
  uint8_t U8() {
    if (at_ >= s_.size()) throw Fail("read past the end");
    return static_cast<uint8_t>(s_[at_++]);
  }
  uint32_t U32() {
    const uint32_t v = BE32(s_, at_);
    at_ += 4;
    return v;
  }
  uint64_t Pos() {
    // The two words of a long position come low word first, although each word is big-endian
    // itself: 00 00 00 05 00 00 00 01 is 0x100000005.
    const uint64_t low = U32();
    return width_ == 2 ? (low | (static_cast<uint64_t>(U32()) << 32)) : low;
  }
  std::string Bytes(uint64_t n) {
    if (at_ + n > s_.size()) throw Fail("bytes past the end");
    std::string out = s_.substr(at_, n);
    at_ += n;
    return out;
  }
  std::string String(bool wide) {
    // The stored length counts characters, not bytes, so a length of 3 takes 6 bytes in a wide
    // book.
    const uint32_t n = U32();
    return Bytes(static_cast<uint64_t>(n) * (wide ? 2 : 1));
  }
  uint64_t At() const { return at_; }
  // Takes any position unchecked; the next read is what throws if it lies past the end.
  void Seek(uint64_t at) { at_ = at; }

 private:
  const std::string& s_;
  uint64_t at_;
  int width_;
};

// Inflates and un-filters the blocks of the list at listPos: the stream's bytes.
std::string ReadBlocks(const std::string& s, uint64_t listPos, int width, uint32_t blockSize) {
  // Blocks lie directly before their list, and the list stores only start and filter code, so a
  // block ends where the next one starts and the last ends at listPos. With the list at 500 and
  // entries 100, 300, 500, the blocks are bytes 100 to 299 and 300 to 499.
  Cursor c(s, listPos, width);
  std::vector<std::pair<uint64_t, uint8_t>> blocks;
  for (;;) {
    const uint64_t p = c.Pos();
    // An entry equal to the list's own position is the terminator and has no filter code after it.
    // A list holding only that yields an empty string.
    if (p == listPos) break;
    if (p > listPos) throw Fail("a block starts after its list");
    blocks.emplace_back(p, c.U8());
  }
  std::string out;
  for (size_t k = 0; k < blocks.size(); ++k) {
    const uint64_t start = blocks[k].first;
    const uint64_t end = k + 1 < blocks.size() ? blocks[k + 1].first : listPos;
    // Strictly rising starts keep the subtraction below from wrapping and give inflate at least
    // one byte.
    if (end <= start) throw Fail("blocks out of order");
    // In a zlib header the low nibble 8 means deflate and the high nibble 6 means a window of
    // 2^(6+8) bytes, which matches the 14 window bits passed to inflateInit2.
    if (static_cast<uint8_t>(s[start]) != 0x68) throw Fail("a block is no deflate stream with a 16 KiB window");
    std::string plain(blockSize, '\0');
    z_stream z{};
    if (inflateInit2(&z, 14) != Z_OK) throw Fail("inflateInit");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data() + start));
    z.avail_in = static_cast<uInt>(end - start);
    z.next_out = reinterpret_cast<Bytef*>(plain.data());
    z.avail_out = blockSize;
    const int r = inflate(&z, Z_FINISH);
    // Each block, the last included, must fill blockSize exactly and use up all its input. The
    // joined result is therefore a multiple of blockSize and may carry padding, so callers have to
    // cut it by counts and offsets, never by its length.
    const bool whole = r == Z_STREAM_END && z.avail_out == 0 && z.avail_in == 0;
    // Runs before the check below throws, so zlib's state is released on failure as well.
    inflateEnd(&z);
    if (!whole) throw Fail("a block does not inflate to exactly one block");
    const uint8_t code = blocks[k].second;
    if (code == 0) {
      // Two-byte planes: the bytes of the odd offsets first, then those of the even offsets.
      const size_t n = blockSize / 2;
      std::string flat(blockSize, '\0');
      // With a block size of 4, the stored bytes a b c d become c a d b.
      for (size_t i = 0; i < n; ++i) {
        flat[2 * i + 1] = plain[i];
        flat[2 * i] = plain[n + i];
      }
      plain.swap(flat);
    } else if (code <= 2) {
      // Byte planes of width 4 or 8: plane j holds byte j of every w-byte item.
      const size_t w = code == 1 ? 4 : 8;
      const size_t n = blockSize / w;
      std::string flat(blockSize, '\0');
      // With w = 4 and a block size of 8, n is 2 and the stored bytes ABCDEFGH become the items
      // ACEG and BDFH.
      for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < w; ++j) flat[i * w + j] = plain[j * n + i];
      }
      plain.swap(flat);
    } else if (code != 3) {
      throw Fail("unknown filter code " + std::to_string(code));
    }
    // Filters are undone block by block before joining, since each block has its own code; code 3
    // means the bytes are already plain.
    out += plain;
  }
  return out;
}

// The vector grows as it reads instead of reserving count up front, so a damaged, huge count ends
// in BE32's exception at the first word past the end.
std::vector<uint32_t> U32s(const std::string& s, uint64_t at, uint64_t count) {
  std::vector<uint32_t> v;
  for (uint64_t i = 0; i < count; ++i) v.push_back(BE32(s, at + 4 * i));
  return v;
}

// Fills the pdb fields and b.stream. The stream is everything from the first record up to the last
// one, which must be 64 zero bytes and is not part of it.
void ReadContainer(const std::string& file, Bv3Book& b) {
  if (file.size() < 78) throw Fail("shorter than a container header");
  // The name ends at its first NUL or after 32 bytes; find returning npos also falls into the
  // 32-byte case.
  b.pdbName = file.substr(0, file.find('\0') < 32 ? file.find('\0') : 32);
  b.pdbType = file.substr(60, 4);
  b.pdbCreator = file.substr(64, 4);
  if (b.pdbType != "BV3D" || b.pdbCreator != "BV3C") throw Fail("not a BV3 container");
  b.recordCount = (static_cast<uint8_t>(file[76]) << 8) | static_cast<uint8_t>(file[77]);
  if (b.recordCount < 1) throw Fail("no records");
  std::vector<uint32_t> offsets;
  for (uint32_t k = 0; k < b.recordCount; ++k) {
    offsets.push_back(BE32(file, 78 + 8 * k));
    if (BE32(file, 82 + 8 * k) != 0) throw Fail("record attributes not 0");
  }
  // Each list entry takes 8 bytes after the 78-byte header, so with 3 records the first one must
  // start at 102.
  if (offsets[0] != 78 + 8 * b.recordCount) throw Fail("gap after the record list");
  const uint64_t zero = offsets.back();
  if (file.size() != zero + 64 || file.substr(zero) != std::string(64, '\0')) throw Fail("no 64-byte zero record");
  b.stream = file.substr(offsets[0], zero - offsets[0]);
}

// Expects a fresh Bv3Book, because sections append to its vectors and to sectionTags. The header
// must be read first: its width, block sizes and counts decide how each section is cut up.
void ReadBook(const std::string& file, Bv3Book& b) {
  ReadContainer(file, b);
  const std::string& s = b.stream;

  // Header.
  Cursor h(s, 0, 1);
  if (h.U8() != 'H') throw Fail("no header tag");
  b.headerEnd = h.U32();
  b.width = h.U8();
  if (b.width != 1 && b.width != 2) throw Fail("bad width");
  b.wide = h.U8();
  b.sorted = h.U8();
  if (h.U8() != 1) throw Fail("header byte 8 not 1");
  b.smallBlock = h.U32();
  b.largeBlock = h.U32();
  b.paragraphs = h.U32();
  // This byte is present only in books of width 2; reading it for width 1 would shift every field
  // after it.
  if (b.width == 2 && h.U8() != 0) throw Fail("long headings set");
  b.anchors = h.U32();
  b.pictures = h.U32();
  b.categories = h.U32();
  b.selections = h.U32();
  // h was made before the width was known and reads positions as four bytes, so a second cursor
  // with the real width takes this one field and h then continues behind it.
  Cursor hp(s, h.At(), b.width);
  b.streamLength = hp.Pos();
  h.Seek(hp.At());
  b.bkcolor = h.U32();
  b.background = h.U32();
  b.text = h.U32();
  b.link = h.U32();
  b.vlink = h.U32();
  if (h.Bytes(56) != std::string(56, '\0')) throw Fail("reserved bytes not zero");
  b.charset = h.String(b.wide != 0);
  if (h.At() != b.headerEnd) throw Fail("header end does not match");
  if (b.streamLength != s.size()) throw Fail("stream length field does not match the stream");
  const bool wide = b.wide != 0;
  const int cs = wide ? 2 : 1;

  // Sections.
  uint64_t at = b.headerEnd;
  // A section starts with its tag and the absolute stream position of its end. The next section is
  // found from that end, not from how far the case below has read.
  while (at < s.size()) {
    Cursor c(s, at, b.width);
    const char tag = static_cast<char>(c.U8());
    const uint64_t end = c.Pos();
    // Requiring end to lie beyond at makes every pass move forward, so the loop terminates.
    if (end <= at || end > s.size()) throw Fail(std::string("bad end of section ") + tag);
    b.sectionTags += tag;
    try {
    switch (tag) {
      case 'C': {
        Bv3Category cat;
        cat.name = c.String(wide);
        cat.flags = c.U32();
        const uint32_t v = c.U32();
        const uint64_t values = c.Pos(), v2p = c.Pos(), p2v = c.Pos();
        const bool numeric = (cat.flags & 1) != 0;
        if (numeric) {
          cat.precision = c.U32();
          cat.premodifier = c.String(wide);
          cat.postmodifier = c.String(wide);
        }
        const std::string vs = ReadBlocks(s, values, b.width, b.smallBlock);
        if (numeric) {
          for (uint32_t i = 0; i < v; ++i) {
            // Doubles are stored high word first, unlike positions and the eight-byte offsets
            // below: 3F F0 followed by six zero bytes is 1.0.
            const uint64_t bits = (static_cast<uint64_t>(BE32(vs, 8 * i)) << 32) | BE32(vs, 8 * i + 4);
            double d = 0;
            std::memcpy(&d, &bits, 8);
            cat.numbers.push_back(d);
          }
        } else {
          const bool eight = (cat.flags & 0x1000) != 0;
          std::vector<uint64_t> offs;
          // One offset more than there are values, so that the last value has an end too. Flag
          // 0x1000 selects eight-byte offsets, low word first.
          for (uint32_t i = 0; i <= v; ++i) {
            offs.push_back(eight ? (BE32(vs, 8 * i) | (static_cast<uint64_t>(BE32(vs, 8 * i + 4)) << 32)) : BE32(vs, 4 * i));
          }
          // Offsets count from the end of the offset table. With v = 2 and four-byte offsets 0, 5,
          // 9, the area starts at 12 and the texts are bytes 12 to 16 and 17 to 20.
          const uint64_t area = static_cast<uint64_t>(v + 1) * (eight ? 8 : 4);
          for (uint32_t i = 0; i < v; ++i) {
            if (offs[i + 1] < offs[i]) throw Fail("value offsets decrease");
            cat.texts.push_back(vs.substr(area + offs[i], offs[i + 1] - offs[i]));
          }
        }
        const std::string m = ReadBlocks(s, v2p, b.width, b.smallBlock);
        cat.valueStarts = U32s(m, 0, v + 1);
        // The last start is also the total number of entries, so the length of this array comes
        // from the one before it.
        cat.valueParagraphs = U32s(m, 4ull * (v + 1), cat.valueStarts.back());
        const std::string pm = ReadBlocks(s, p2v, b.width, b.smallBlock);
        // With flag 2 the paragraph side has a starts table like the value side; without it there
        // is exactly one value index per paragraph and paragraphStarts stays empty.
        if ((cat.flags & 2) != 0) {
          cat.paragraphStarts = U32s(pm, 0, b.paragraphs + 1);
          cat.paragraphValues = U32s(pm, 4ull * (b.paragraphs + 1), cat.paragraphStarts.back());
        } else {
          cat.paragraphValues = U32s(pm, 0, b.paragraphs);
        }
        b.cats.push_back(cat);
        break;
      }
      case 'L': {
        const uint64_t list = c.Pos();
        std::vector<std::pair<std::string, uint32_t>> heads;
        for (uint32_t i = 0; i < b.selections; ++i) {
          const uint32_t n = c.U32();
          heads.emplace_back(c.String(wide), n);
        }
        const std::string m = ReadBlocks(s, list, b.width, b.smallBlock);
        uint64_t k = 0;
        // The members of all selections lie in one joined array, split only by the counts. Counts
        // 2 and 3 give words 0 to 1 and 2 to 4, so the order of heads must be kept.
        for (const auto& [name, n] : heads) {
          b.selectionList.emplace_back(name, U32s(m, 4 * k, n));
          k += n;
        }
        break;
      }
      case 'S': {
        const uint64_t hl = c.Pos(), al = c.Pos();
        const std::string hs = ReadBlocks(s, hl, b.width, b.smallBlock);
        const std::vector<uint32_t> offs = U32s(hs, 0, b.paragraphs + 1);
        const uint64_t base = 4ull * (b.paragraphs + 1);
        // Headings follow a table of paragraphs + 1 offsets, which are relative to the end of that
        // table.
        for (uint32_t i = 0; i < b.paragraphs; ++i) b.headings.push_back(hs.substr(base + offs[i], offs[i + 1] - offs[i]));
        const std::string as = ReadBlocks(s, al, b.width, b.smallBlock);
        const uint32_t n = b.anchors;
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        // The anchor stream holds n pairs of name offset and anchor offset, the size of the name
        // area, paragraphs + 1 starts, then the names. For 2 anchors and 3 paragraphs these begin
        // at 0, 16, 20 and 36.
        for (uint32_t i = 0; i < n; ++i) pairs.emplace_back(BE32(as, 8 * i), BE32(as, 8 * i + 4));
        const uint32_t nameSize = BE32(as, 8ull * n);
        b.anchorStarts = U32s(as, 8ull * n + 4, b.paragraphs + 1);
        const uint64_t names = 8ull * n + 4 + 4ull * (b.paragraphs + 1);
        for (uint32_t i = 0; i < n; ++i) {
          // Names have no terminator; each ends where the next begins, and the last ends at
          // nameSize.
          const uint32_t to = i + 1 < n ? pairs[i + 1].first : nameSize;
          b.anchorList.push_back({as.substr(names + pairs[i].first, to - pairs[i].first), pairs[i].second});
        }
        break;
      }
      case 'Q': {
        if (c.U32() != 3) throw Fail("prefix length not 3");
        const uint64_t groups = c.Pos(), list = c.Pos();
        const std::string q = ReadBlocks(s, list, b.width, b.smallBlock);
        b.prefixStarts = U32s(q, 0, groups);
        // The word after the group starts is the length of prefixOrder and so serves as the end of
        // the last group.
        const uint32_t p = BE32(q, 4 * groups);
        b.prefixOrder = U32s(q, 4 * groups + 4, p);
        const uint64_t base = 4 * groups + 4 + 4ull * p;
        // A prefix is 3 characters, thus 3 bytes in a narrow book and 6 in a wide one.
        for (uint64_t g = 0; g < groups; ++g) b.prefixes.push_back(q.substr(base + g * 3 * cs, 3 * cs));
        break;
      }
      case 'Z': {
        const uint64_t list = c.Pos();
        const uint64_t total = c.Pos();
        const std::string z = ReadBlocks(s, list, b.width, b.smallBlock);
        Cursor zc(z, 0, b.width);
        for (uint32_t i = 0; i <= b.paragraphs; ++i) {
          // Every offset is stored twice and both copies must agree. The entry after the last
          // paragraph is the total text size, checked against the section's own field.
          const uint64_t a = zc.Pos(), a2 = zc.Pos();
          if (a != a2) throw Fail("paragraph offset pair differs");
          b.textOffsets.push_back(a);
        }
        if (b.textOffsets.back() != total) throw Fail("total text size differs");
        const std::string flags = zc.Bytes(b.paragraphs);
        b.paragraphFlags.assign(flags.begin(), flags.end());
        break;
      }
      case 'U': {
        const std::string u = ReadBlocks(s, c.Pos(), b.width, b.largeBlock);
        for (uint32_t i = 0; i < b.paragraphs; ++i) {
          // Depends on the offsets of section Z, which must come earlier in the stream; otherwise
          // at() throws and the read fails. Texts may cross block borders because the blocks are
          // joined already.
          b.texts.push_back(u.substr(b.textOffsets.at(i), b.textOffsets.at(i + 1) - b.textOffsets.at(i)));
        }
        break;
      }
      case 'P': {
        const uint64_t tl = c.Pos(), dl = c.Pos();
        const std::string t = ReadBlocks(s, tl, b.width, b.smallBlock);
        const std::string d = ReadBlocks(s, dl, b.width, b.largeBlock);
        Cursor tc(t, 0, b.width);
        std::vector<Bv3Picture> pics;
        for (uint32_t i = 0; i < b.pictures; ++i) {
          Bv3Picture p;
          p.start = tc.Pos();
          p.secondSize = tc.U32();
          p.width = tc.U32();
          p.height = tc.U32();
          pics.push_back(p);
        }
        // The total follows the picture entries and closes the last picture. A book without
        // pictures may have an empty table, and then there is no total to read.
        const uint64_t total = b.pictures > 0 || !t.empty() ? tc.Pos() : 0;
        for (uint32_t i = 0; i < b.pictures; ++i) {
          const uint64_t next = i + 1 < b.pictures ? pics[i + 1].start : total;
          // Only the second part's size is stored; the main part is the rest. With start 1000,
          // next 1500 and secondSize 120, main is bytes 1000 to 1379 and second is 1380 to 1499.
          const uint64_t mainSize = next - pics[i].start - pics[i].secondSize;
          pics[i].main = d.substr(pics[i].start, mainSize);
          pics[i].second = d.substr(pics[i].start + mainSize, pics[i].secondSize);
        }
        b.pictureList = pics;
        break;
      }
      case 'F': {
        b.findN = c.U32();
        const uint32_t count = c.U32();
        b.findBits = c.U32();
        const std::string f = ReadBlocks(s, c.Pos(), b.width, b.largeBlock);
        b.segmentStarts = U32s(f, 0, b.findBits + 1);
        const uint64_t grams = 4ull * (b.findBits + 1);
        // Three arrays follow each other: findBits + 1 starts, count grams of findN bytes, then
        // count bit rows of findBits / 8 bytes. Row i belongs to gram i.
        for (uint32_t i = 0; i < count; ++i) b.ngrams.push_back(f.substr(grams + i * b.findN, b.findN));
        const uint64_t bits = grams + static_cast<uint64_t>(count) * b.findN;
        for (uint32_t i = 0; i < count; ++i) b.ngramBits.push_back(f.substr(bits + i * (b.findBits / 8), b.findBits / 8));
        break;
      }
      case 'I': {
        b.infoType = c.U8();
        // Taken straight from the section, not through a block list, and kept as stored.
        b.info = c.Bytes(1024);
        break;
      }
      default:
        throw Fail(std::string("unknown section ") + tag);
    }
    } catch (const Fail& f) {
      throw Fail(std::string("section ") + tag + " at " + std::to_string(at) + ": " + f.what());
    }
    at = end;
  }
  if (at != s.size()) throw Fail("sections do not end at the stream's end");
  if (b.cats.size() != b.categories) throw Fail("category count differs");
}

}  // namespace

namespace {

// Loads the file into memory, runs the given reader and maps its exceptions to false plus a
// message. On failure the book may be partly filled; on success error is left untouched.
template <typename F>
bool ReadWith(const std::string& path, Bv3Book& book, std::string& error, F&& read) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  try {
    read(ss.str(), book);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

}  // namespace

bool ReadBv3Container(const std::string& path, Bv3Book& book, std::string& error) {
  return ReadWith(path, book, error, ReadContainer);
}

bool ReadBv3(const std::string& path, Bv3Book& book, std::string& error) {
  return ReadWith(path, book, error, ReadBook);
}

// A record inside the text is a unit 0xFF, a four-byte payload length, a code unit and the
// payload. The narrow bytes 41 FF 00 00 00 02 05 0A 0B 42 are shown as A[5 0a0b]B. Wide characters
// appear by their low byte only.
std::string ShowBookText(const std::string& t, bool wide) {
  const size_t cs = wide ? 2 : 1;
  std::string out;
  size_t i = 0;
  auto unit = [&](size_t at) -> unsigned {
    return wide ? (static_cast<uint8_t>(t[at]) << 8) | static_cast<uint8_t>(t[at + 1]) : static_cast<uint8_t>(t[at]);
  };
  while (i + cs <= t.size()) {
    if (unit(i) != 0xFF) {
      out += static_cast<char>(unit(i) & 0xFF);
      i += cs;
      continue;
    }
    // The record head must fit before its length can be read; a head or payload that runs over the
    // end stops the output with a visible mark.
    if (i + cs + 4 + cs > t.size()) return out + "<damaged>";
    const uint32_t l = BE32(t, i + cs);
    const unsigned code = unit(i + cs + 4);
    const size_t p = i + cs + 4 + cs;
    if (p + l > t.size()) return out + "<damaged>";
    out += '[';
    out += std::to_string(code);
    if (l != 0) out += " ";
    for (size_t k = 0; k < l; ++k) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<uint8_t>(t[p + k]));
      out += hex;
    }
    out += "]";
    i = p + l;
  }
  return out;
}


namespace {

// Appends one code point in one to four bytes; 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Splits the text into 8-bit or big-endian 16-bit units; an odd last byte of a wide text is
// dropped.
std::vector<uint32_t> Units(const std::string& t, bool wide) {
  std::vector<uint32_t> units;
  for (size_t i = 0; i + (wide ? 2 : 1) <= t.size(); i += wide ? 2 : 1)
    units.push_back(wide ? (static_cast<uint8_t>(t[i]) << 8) | static_cast<uint8_t>(t[i + 1]) : static_cast<uint8_t>(t[i]));
  return units;
}

std::string UnitsAsUtf8(const std::vector<uint32_t>& units, bool wide) {
  // Windows-1252 where it differs from Latin-1 (0x80 to 0x9F); 0 keeps the byte's own code.
  static const uint32_t kHigh[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                     0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                     0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (!wide && c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] != 0) c = kHigh[c - 0x80];
    // A high surrogate is joined only with a low one right after it, and the ++i below consumes
    // that second unit: D83D DE00 becomes 0x1F600.
    if (wide && c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    }
    AppendUtf8(out, c);
  }
  return out;
}

}  // namespace

// Strips the records first and converts afterwards, so that payload bytes are never taken for
// characters. Unlike ShowBookText it leaves no mark at a damaged record; it ends with the
// characters collected so far.
std::string BookTextAsUtf8(const std::string& t, bool wide) {
  const size_t cs = wide ? 2 : 1;
  std::string chars;  // the text's units without its records, in the book's own width
  size_t i = 0;
  while (i + cs <= t.size()) {
    // In a wide text the whole unit must be 0x00FF, so a character such as 0x12FF is not taken for
    // a record.
    const bool marker = static_cast<uint8_t>(t[i + cs - 1]) == 0xFF && (!wide || t[i] == 0);
    if (!marker) {
      chars.append(t, i, cs);
      i += cs;
      continue;
    }
    if (i + cs + 4 + cs > t.size()) break;
    i += cs + 4 + cs + BE32(t, i + cs);
  }
  return UnitsAsUtf8(Units(chars, wide), wide);
}

std::string BookHeadingAsUtf8(const std::string& heading, bool wide) {
  std::vector<uint32_t> units = Units(heading, wide);
  // The mark is the top bit of the last unit. A narrow heading ending in E5 really ends in 65, the
  // letter e. A last unit of 0 or of the bare mark stands for no character and is removed whole,
  // so E9 00 keeps its E9.
  const uint32_t mark = wide ? 0x8000 : 0x80;
  if (!units.empty()) {
    if (units.back() == 0 || units.back() == mark) {
      units.pop_back();
    } else if (units.back() > mark) {
      units.back() -= mark;
    }
  }
  return UnitsAsUtf8(units, wide);
}

}  // namespace cv::bookc::test
