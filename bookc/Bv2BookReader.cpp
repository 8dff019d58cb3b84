// CBv2BookReader and CBv2LegacyFile: opening, block unpacking, entry records and their mark-up.
#include "bookc/Bv2BookReader.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace cv::bookc {

namespace {

using bv2::ReadU32;

// Opens a BV2 book and returns its entries by index, as headings and as text with mark-up.
// OpenStream picks the variant by version word: old books go to CBv2LegacyFile, which holds the
// whole header in memory, newer ones to OpenCurrent, which checks the chunks and both block
// tables. A newer entry's path runs from the offset table to its record in the main stream, then
// to the overflow stream if the text is long. The reading calls share one file position, one
// scratch buffer and one buffer per stream, so two of them must not run at once on one reader.
bool SeekTo(std::FILE* f, uint64_t position) {
  return position <= static_cast<uint64_t>(INT64_MAX) && fseeko(f, static_cast<off_t>(position), SEEK_SET) == 0;
}

bool ReadFrom(std::FILE* f, uint64_t position, void* out, size_t size) {
  return SeekTo(f, position) && (size == 0 || std::fread(out, 1, size, f) == size);
}

bool FileSize(std::FILE* f, uint64_t& size) {
  if (fseeko(f, 0, SEEK_END) != 0) return false;
  const off_t end = ftello(f);
  if (end < 0) return false;
  size = static_cast<uint64_t>(end);
  return true;
}

// Works in pieces of at most 1024 bytes, so 4743 zeros go out as four full pieces and one of 647.
// The flush makes a full disk show up here as a failure.
bool AppendZeros(std::FILE* f, size_t n) {
  if (fseeko(f, 0, SEEK_END) != 0) return false;
  static const uint8_t zeros[1024] = {};
  while (n > 0) {
    const size_t k = std::min(n, sizeof zeros);
    if (std::fwrite(zeros, 1, k, f) != k) return false;
    n -= k;
  }
  return std::fflush(f) == 0;
}

// The write is flushed at once and later accesses seek first, as C requires between writing and
// reading on one stream.
bool WriteWordAt(std::FILE* f, uint64_t position, uint32_t v) {
  uint8_t b[4];
  bv2::PutU32(b, v);
  return SeekTo(f, position) && std::fwrite(b, 1, 4, f) == 4 && std::fflush(f) == 0;
}

// The index is the code byte that follows a TAB in a text: 1 opens bold, 2 closes it. The order is
// therefore part of the file format. Slots holding nullptr, such as 0 and 17, add nothing in
// AppendMarkup.
const char* const kMarkup[bv2::kCodeLast + 1] = {
    nullptr, "<b>",     "</b>",  "<i>",  "</i>",  "<u>",      "</u>",  "<HR ALIGN=\"center\" WIDTH=\"100%\">",
    "<br>",  "<p>",     "<li>",  "<ol>", "</ol>", "<ul>",     "</ul>", "<center>",
    "</center>", nullptr, "</a>", "<strike>", "</strike>", "<sup>", "</sup>", "<sub>",
    "</sub>",
};

}  // namespace

// ---- legacy variant ----

std::string CBv2LegacyFile::DecodePackedText(const uint8_t* data, size_t size) {
  // Codes 0 to 11 stand for these twelve characters in one nibble; 12 to 15 are prefixes that take
  // one or two more nibbles. The bytes 1D 30 hold the nibbles 1, 13, 3, 0: 'e', then kLower[3]
  // which is 'f', then a space.
  static const char kCommon[] = " eoatnirslh.";
  static const char kLower[] = "bcdfgjkmpquvwxyz";
  std::string out;
  size_t nibble = 0;
  const size_t nibbles = size * 2;
  auto next = [&](int& code) {
    if (nibble >= nibbles) return false;
    const uint8_t b = data[nibble / 2];
    // The high nibble of a byte comes first.
    code = (nibble % 2 == 0) ? b >> 4 : b & 0x0F;
    ++nibble;
    return true;
  };
  int code = 0;
  int k = 0;
  while (next(code)) {
    if (code <= 11) {
      out += kCommon[code];
    } else if (code == 12) {
      int lo = 0;
      // A code cut off by the end of the data is dropped, and what was decoded before it is kept.
      if (!next(k) || !next(lo)) break;
      // The nibbles 12, 4, 1 give the byte 0x41, 'A'. A zero byte ends the text, whatever nibbles
      // follow.
      const int byte = k << 4 | lo;
      if (byte == 0) break;
      out += static_cast<char>(byte);
    } else if (!next(k)) {
      break;
    } else if (code == 13) {
      out += kLower[k];
    } else if (code == 14) {
      out += static_cast<char>('A' + k);
    } else if (k <= 9) {
      // Prefix 14 covers 'A' to 'P' with its sixteen values, so prefix 15 goes on at 'Q' and
      // reaches 'Z' at 9. Its values 10 to 15 are left for punctuation and the line break.
      out += static_cast<char>('Q' + k);
    } else {
      switch (k) {
        case 10: out += ','; break;
        case 11: out += ';'; break;
        // One code yields two bytes here, a TAB and a control code, which AppendMarkup later reads
        // as a pair.
        case 12: out += '\t'; out += static_cast<char>(bv2::kCodeLineBreak); break;
        case 13: out += '\''; break;
        case 14: out += '('; break;
        default: out += ')'; break;
      }
    }
  }
  return out;
}

int CBv2LegacyFile::Open(std::FILE* f, bool readOnly) {
  file_ = f;
  header_.clear();
  uint8_t head[28];
  if (f == nullptr || !FileSize(f, fileSize_)) return kBv2CannotOpen;
  if (fileSize_ < sizeof head || !ReadFrom(f, 0, head, sizeof head)) return kBv2Unsupported;
  const uint32_t size = ReadU32(head + 24);
  // The stated header size must cover the 28 fixed bytes and lie within the file, which also
  // limits the allocation below.
  if (size < sizeof head || size > fileSize_) return kBv2Unsupported;
  try {
    header_.resize(size);
  } catch (const std::bad_alloc&) {
    return kBv2CannotOpen;
  }
  // The header is copied before any upgrade. That holds because the upgrade changes just the
  // version word and the end of the file, so the offsets in the copy stay right.
  if (!ReadFrom(f, 0, header_.data(), size)) return kBv2Unsupported;
  count_ = ReadU32(head + 20);
  uint32_t v = ReadU32(head + 16);
  // The version word doubles as a record of the upgrade steps. A fresh version 2 book is rewritten
  // as 1002 and then 1502; on the next opening 1502 loses 1000 and 500 and is 2 again. A book left
  // at 1002 gets just the second step.
  if (v > 1000) {
    v -= 1000;
  } else if (!readOnly) {
    if (!WriteWordAt(f, 16, v + 1000) || !AppendZeros(f, 88)) return kBv2CannotOpen;
  }
  if (v > 500) {
    v -= 500;
  } else if (!readOnly) {
    if (!WriteWordAt(f, 16, v + 1500) || !AppendZeros(f, bv2::kRecordsSize)) return kBv2CannotOpen;
  }
  // The appended bytes made the file longer, and GetRecordsPosition counts back from its end.
  if (!readOnly && !FileSize(f, fileSize_)) return kBv2CannotOpen;
  version_ = v;
  if (v > 3) return kBv2Unsupported;
  // The offset table must fit in the header: 10 entries need 68 bytes. The second limit keeps the
  // count positive as an int, since negative results mean errors.
  if (28 + 4ull * count_ > size || count_ > static_cast<uint32_t>(INT32_MAX)) return kBv2Unsupported;
  return static_cast<int>(count_);
}

// Finds an entry's record in the header copy. With a record at 100 and a heading of 5 bytes, the
// heading starts at 104 and the word with the text position at 109, so the header must reach 113.
// Sums are made in 64 bits, so a huge stored length cannot wrap past the checks.
bool CBv2LegacyFile::Record(uint32_t index, uint32_t& headingAt, uint32_t& headingLength,
                            uint32_t& textPosition) const {
  if (index >= count_) return false;
  const uint64_t size = header_.size();
  const uint64_t at = ReadU32(header_.data() + 28 + 4ull * index);
  if (at + 4 > size) return false;
  headingLength = ReadU32(header_.data() + at);
  if (at + 4 + headingLength + 4 > size) return false;
  headingAt = static_cast<uint32_t>(at + 4);
  textPosition = ReadU32(header_.data() + at + 4 + headingLength);
  return true;
}

bool CBv2LegacyFile::GetHeading(uint32_t index, std::string& out) {
  uint32_t at = 0, length = 0, text = 0;
  if (!Record(index, at, length, text)) return false;
  out.assign(reinterpret_cast<const char*>(header_.data() + at), length);
  // The stored length may count a NUL and bytes after it; the heading ends before the first one.
  const size_t nul = out.find('\0');
  if (nul != std::string::npos) out.resize(nul);
  return true;
}

bool CBv2LegacyFile::ReadText(uint32_t index, std::string& out) {
  uint32_t at = 0, length = 0, position = 0;
  if (!Record(index, at, length, position)) return false;
  uint8_t word[4];
  if (static_cast<uint64_t>(position) + 4 > fileSize_ || !ReadFrom(file_, position, word, 4)) return false;
  const uint32_t stored = ReadU32(word);
  // Checked before the vector is made, so a damaged length cannot ask for more memory than the
  // file has bytes.
  if (static_cast<uint64_t>(position) + 4 + stored > fileSize_) return false;
  std::vector<uint8_t> bytes(stored);
  if (!ReadFrom(file_, static_cast<uint64_t>(position) + 4, bytes.data(), stored)) return false;
  // Version 1 stores plain bytes; versions 0, 2 and 3 store nibble codes.
  if (version_ == 1) {
    out.assign(reinterpret_cast<const char*>(bytes.data()), stored);
    const size_t nul = out.find('\0');
    if (nul != std::string::npos) out.resize(nul);
  } else {
    out = DecodePackedText(bytes.data(), bytes.size());
  }
  return true;
}

// ---- current format ----

CBv2BookReader::~CBv2BookReader() { Close(); }

// Compares the first four words and does not look at the version, so Open may still refuse a file
// that passes here.
bool CBv2BookReader::HasBv2Signature(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t head[16];
  const bool whole = std::fread(head, 1, sizeof head, f) == sizeof head;
  std::fclose(f);
  if (!whole) return false;
  for (int i = 0; i < 4; ++i) {
    if (ReadU32(head + 4 * i) != bv2::kMagic[i]) return false;
  }
  return true;
}

int CBv2BookReader::Open(const std::string& path, int mode) {
  Close();
  const bool readOnly = mode == kModeReadOnly;
  // "r+b" needs an existing file and does not create one, so a wrong path fails in both modes.
  std::FILE* f = std::fopen(path.c_str(), readOnly ? "rb" : "r+b");
  if (f == nullptr) return kBv2CannotOpen;
  return OpenStream(f, readOnly);
}

int CBv2BookReader::OpenStream(std::FILE* f, bool readOnly) {
  Close();
  if (f == nullptr) return kBv2CannotOpen;
  // The reader owns f from here on, so each failure below lets it go through Close.
  file_.reset(f);
  readOnly_ = readOnly;
  uint8_t word[4];
  if (!FileSize(f, fileSize_)) {
    Close();
    return kBv2CannotOpen;
  }
  if (fileSize_ < 20 || !ReadFrom(f, 16, word, 4)) {
    Close();
    return kBv2Unsupported;
  }
  const uint32_t version = ReadU32(word);
  if (version > bv2::kVersion) {
    Close();
    return kBv2Unsupported;
  }
  int result = 0;
  if (version < bv2::kOldestCurrentVersion) {
    result = legacy_.Open(f, readOnly);
    if (result < 0) {
      Close();
      return result;
    }
    count_ = static_cast<uint32_t>(result);
    current_ = false;
    recordsPosition_ = legacy_.GetRecordsPosition();
    // A legacy book is sure to have its records area just after a read-write opening, which
    // appends it when absent. The size is taken again because ReadAt checks against fileSize_ and
    // the upgrade may have lengthened the file.
    if (!readOnly) {
      if (!FileSize(f, fileSize_) || fileSize_ < bv2::kRecordsSize || !ReadRecords(recordsPosition_)) {
        Close();
        return kBv2Unsupported;
      }
    }
    // Set last: Close writes records back just for an open book, so a failed opening leaves them
    // alone.
    open_ = true;
    return kBv2Opened;
  }
  result = OpenCurrent();
  if (result != kBv2Opened) {
    Close();
    return result;
  }
  current_ = true;
  open_ = true;
  return kBv2Opened;
}

bool CBv2BookReader::ReadAt(uint64_t position, void* out, size_t size) {
  return position + size <= fileSize_ && ReadFrom(file_.get(), position, out, size);
}

// haveRecords_ is set once the whole area is in memory, so WriteRecords cannot put back a partial
// read. It writes to the position remembered here.
bool CBv2BookReader::ReadRecords(uint64_t position) {
  records_.resize(bv2::kRecordsSize);
  if (!ReadAt(position, records_.data(), records_.size())) return false;
  recordsPosition_ = position;
  haveRecords_ = true;
  return true;
}

void CBv2BookReader::WriteRecords() {
  if (!haveRecords_ || readOnly_ || !file_) return;
  // Each record goes back as its three words and its text (at most 81 bytes of its stated
  // length), padded with zero bytes.
  std::vector<uint8_t> out(bv2::kRecordsSize, 0);
  for (uint32_t r = 0; r < bv2::kRecordCount; ++r) {
    const uint8_t* in = records_.data() + r * bv2::kRecordSize;
    uint8_t* to = out.data() + r * bv2::kRecordSize;
    std::memcpy(to, in, 12);
    // The limit applies to the copied bytes, while the length word itself goes back as it was. A
    // length of 10 keeps 10 bytes of text and leaves 71 zeros after them.
    const uint32_t length = std::min(ReadU32(in), bv2::kRecordTextSize);
    std::memcpy(to + 12, in + 12, length);
  }
  if (SeekTo(file_.get(), recordsPosition_)) std::fwrite(out.data(), 1, out.size(), file_.get());
  std::fflush(file_.get());
}

// A section is a length word, block count, block size, a table of 8 bytes per block, then the
// packed data. The length does not count its own word. At position 1000 with length 108 and 2
// blocks, the table starts at 1012, the data at 1028 with 84 bytes, and the section ends at 1112.
int CBv2BookReader::ReadSection(uint64_t position, Section& section, uint64_t& end) {
  uint8_t head[12];
  if (!ReadAt(position, head, sizeof head)) return kBv2Unsupported;
  const uint64_t length = ReadU32(head);
  const uint64_t blocks = ReadU32(head + 4);
  section.blockSize = ReadU32(head + 8);
  end = position + 4 + length;
  // Must come before the subtraction below, which would wrap for a length too small for its table.
  // It also ties the table's size to the file before memory is asked for.
  if (length < 8 || end > fileSize_ || 8 + 8 * blocks > length) return kBv2Unsupported;
  // Offsets are divided by the block size later, so zero has to be refused.
  if (section.blockSize == 0 || section.blockSize > kMaxBlockSize) return kBv2Unsupported;
  section.dataLength = length - 8 - 8 * blocks;
  section.dataPosition = position + 12 + 8 * blocks;
  std::vector<uint8_t> table;
  try {
    table.resize(8 * blocks);
    section.blocks.resize(blocks);
  } catch (const std::bad_alloc&) {
    return kBv2CannotOpen;
  }
  if (!ReadAt(position + 12, table.data(), table.size())) return kBv2Unsupported;
  for (uint64_t b = 0; b < blocks; ++b) {
    const uint64_t offset = ReadU32(table.data() + 8 * b);
    const uint64_t packed = ReadU32(table.data() + 8 * b + 4);
    // LoadBlock reads the packed bytes straight into packed_, which OpenCurrent sizes by
    // PackedCapacity, so a larger block would overrun it.
    if (packed == 0 || offset + packed > section.dataLength || packed > bv2::PackedCapacity(section.blockSize)) {
      return kBv2Unsupported;
    }
    section.blocks[b] = {static_cast<uint32_t>(offset), static_cast<uint32_t>(packed)};
  }
  return kBv2Opened;
}

// Walks the file in its stored order: 36 header bytes, the chunk area, the offset table, the main
// section, the overflow section. Each part's position follows from the end of the one before, so a
// damaged length stops the opening at the next check.
int CBv2BookReader::OpenCurrent() {
  uint8_t head[36];
  if (!ReadAt(0, head, sizeof head)) return kBv2Unsupported;
  sorted_ = ReadU32(head + 20);
  count_ = ReadU32(head + 24);
  const uint32_t chunks = ReadU32(head + 28);
  const uint64_t areaEnd = 36ull + ReadU32(head + 32);
  if (areaEnd > fileSize_) return kBv2Unsupported;
  uint64_t at = 36;
  // Each chunk uses up at least 12 bytes of the area, so an absurd chunk count ends at areaEnd.
  for (uint32_t c = 0; c < chunks; ++c) {
    uint8_t chunk[12];
    if (at + 12 > areaEnd || !ReadAt(at, chunk, sizeof chunk)) return kBv2Unsupported;
    const uint32_t type = ReadU32(chunk);
    const uint64_t length = ReadU32(chunk + 8);
    if (at + 12 + length > areaEnd) return kBv2Unsupported;
    if (type == bv2::kRecordsChunkType) {
      if (length < bv2::kRecordsSize || !ReadRecords(at + 12)) return kBv2Unsupported;
    } else if (ReadU32(chunk + 4) != 1) {
      // Other chunk types are stepped over if their second word is 1; with another value the book
      // is refused.
      return kBv2Unsupported;
    }
    at += 12 + length;
  }
  offsetTablePosition_ = areaEnd;
  // With the chunk area ending at 136 and 10 entries, the main section starts at 176.
  const uint64_t mainPosition = offsetTablePosition_ + 4ull * count_;
  uint64_t mainEnd = 0, overflowEnd = 0;
  int r = ReadSection(mainPosition, main_, mainEnd);
  if (r != kBv2Opened) return r;
  r = ReadSection(mainEnd, overflow_, overflowEnd);
  if (r != kBv2Opened) return r;
  // Every entry record takes at least three bytes of the main stream.
  if (count_ > 0 && 3ull * count_ > static_cast<uint64_t>(main_.blocks.size()) * main_.blockSize) {
    return kBv2Unsupported;
  }
  try {
    // The main buffer has room for the look-ahead behind a full block. The overflow buffer has
    // none, so its blocks must be loaded without look-ahead.
    mainBuffer_.bytes.resize(static_cast<size_t>(main_.blockSize) + kLookAhead);
    overflowBuffer_.bytes.resize(overflow_.blockSize);
    packed_.resize(bv2::PackedCapacity(std::max(main_.blockSize, overflow_.blockSize)));
  } catch (const std::bad_alloc&) {
    return kBv2CannotOpen;
  }
  return kBv2Opened;
}

void CBv2BookReader::Close() {
  // Has to come first, while the file, its mode and the records' position are still set.
  if (open_) WriteRecords();
  file_.reset();
  legacy_ = CBv2LegacyFile();
  open_ = false;
  current_ = false;
  readOnly_ = true;
  fileSize_ = 0;
  sorted_ = 0;
  count_ = 0;
  haveRecords_ = false;
  records_.clear();
  offsetCache_.clear();
  offsetCacheFirst_ = -1;
  main_ = Section();
  overflow_ = Section();
  mainBuffer_ = Buffer();
  overflowBuffer_ = Buffer();
  packed_.clear();
  loadedIndex_ = -1;
  loadedText_.clear();
}

// A flag byte announces eight items, highest bit first: 0 is a literal byte, 1 a two-byte match
// that copies earlier output.
int CBv2BookReader::ExpandBlock(const uint8_t* packed, uint8_t* out, uint32_t packedLength, bool preview,
                                uint32_t capacity) {
  uint32_t in = 0;
  uint32_t produced = 0;
  while (in < packedLength) {
    // Tested between groups, so the output can pass the limit by one group: from 2000 bytes, eight
    // matches of 17 bytes lead to 2136, still within kLookAhead.
    if (preview && produced > kPreviewOutput) break;
    const uint8_t flag = packed[in++];
    if (flag == 0) {
      // Eight literals in one piece.
      uint32_t n = std::min<uint32_t>(8, packedLength - in);
      if (n < 8 && !preview) return -1;
      if (produced + n > capacity) {
        if (!preview) return -1;
        n = capacity - produced;
      }
      std::memcpy(out + produced, packed + in, n);
      produced += n;
      in += n;
      continue;
    }
    for (int bit = 7; bit >= 0; --bit) {
      // A block may end partway through a group; the flag bits left over mean nothing.
      if (in >= packedLength) return static_cast<int>(produced);
      if ((flag >> bit & 1) == 0) {
        if (produced >= capacity) return preview ? static_cast<int>(produced) : -1;
        out[produced++] = packed[in++];
        continue;
      }
      if (in + 2 > packedLength) return preview ? static_cast<int>(produced) : -1;
      const uint32_t b0 = packed[in];
      const uint32_t b1 = packed[in + 1];
      in += 2;
      // The bytes 31 05 give length 3 + 2 = 5 and distance 0x105 = 261. Lengths run from 2 to 17,
      // distances up to 4095.
      const uint32_t length = (b0 >> 4) + 2;
      const uint32_t distance = (b0 & 0x0F) << 8 | b1;
      if (distance == 0 || distance > produced) return -1;
      if (produced + length > capacity) {
        if (!preview) return -1;
        return static_cast<int>(produced);
      }
      // Copies byte by byte because source and target may overlap: distance 1 with length 5
      // repeats the last byte five times, which memcpy would not ensure.
      for (uint32_t k = 0; k < length; ++k, ++produced) out[produced] = out[produced - distance];
    }
  }
  return static_cast<int>(produced);
}

bool CBv2BookReader::LoadBlock(const Section& section, Buffer& buffer, uint64_t block, bool withLookAhead) {
  if (buffer.block == static_cast<int64_t>(block)) return true;
  // The buffer is marked empty before its bytes are overwritten, so a failure cannot leave mixed
  // contents under the old block number.
  buffer.block = -1;
  if (block >= section.blocks.size()) return false;
  const auto& entry = section.blocks[block];
  if (!ReadAt(section.dataPosition + entry[0], packed_.data(), entry[1])) return false;
  const int n = ExpandBlock(packed_.data(), buffer.bytes.data(), entry[1], false, section.blockSize);
  // Only the last block of a stream may be short.
  const bool last = block + 1 == section.blocks.size();
  // Blocks are found by dividing an offset by the block size, so a short block in the middle would
  // shift all that follow.
  if (n <= 0 || (!last && static_cast<uint32_t>(n) != section.blockSize)) return false;
  buffer.length = static_cast<uint32_t>(n);
  buffer.lookAhead = 0;
  // The look-ahead is a convenience: if it fails, lookAhead stays 0 and ReadString loads the next
  // block in full when it gets there. packed_ can be reused because this block is already
  // unpacked.
  if (withLookAhead && !last) {
    const auto& next = section.blocks[block + 1];
    const uint32_t take = std::min(next[1], kPreviewInput);
    if (ReadAt(section.dataPosition + next[0], packed_.data(), take)) {
      const int m = ExpandBlock(packed_.data(), buffer.bytes.data() + n, take, true, kLookAhead);
      if (m > 0) buffer.lookAhead = static_cast<uint32_t>(m);
    }
  }
  buffer.block = static_cast<int64_t>(block);
  return true;
}

// Collects the string piece by piece across blocks. With blocks of 4096 bytes and a look-ahead of
// 2004, block 0 serves offsets up to 6099; a longer string goes on at 6100, which loads block 1
// and continues 2004 bytes into it.
bool CBv2BookReader::ReadString(const Section& section, Buffer& buffer, bool withLookAhead, uint64_t offset,
                                std::string& out, uint64_t* next) {
  out.clear();
  for (;;) {
    const uint64_t base = buffer.block >= 0 ? static_cast<uint64_t>(buffer.block) * section.blockSize : 0;
    if (buffer.block < 0 || offset < base || offset >= base + buffer.length + buffer.lookAhead) {
      const uint64_t block = offset / section.blockSize;
      // The block that should hold offset is loaded already and ends before it: past the stream.
      if (buffer.block == static_cast<int64_t>(block)) return false;
      if (!LoadBlock(section, buffer, block, withLookAhead)) return false;
      continue;
    }
    const uint8_t* from = buffer.bytes.data() + (offset - base);
    const size_t available = static_cast<size_t>(base + buffer.length + buffer.lookAhead - offset);
    const void* nul = std::memchr(from, 0, available);
    if (nul != nullptr) {
      const size_t n = static_cast<const uint8_t*>(nul) - from;
      out.append(reinterpret_cast<const char*>(from), n);
      if (next != nullptr) *next = offset + n + 1;
      return true;
    }
    out.append(reinterpret_cast<const char*>(from), available);
    offset += available;
    // Past the end of the last block: the stream ends without the NUL.
    if (offset / section.blockSize >= section.blocks.size()) return false;
  }
}

// Keeps a window of up to 50 offsets starting at the index asked for, which suits reading
// forwards; a step back before the window reloads it. In a book of 120 entries, index 100 loads
// the last 20.
bool CBv2BookReader::GetOffset(uint32_t index, uint32_t& offset) {
  if (index >= count_) return false;
  if (offsetCacheFirst_ < 0 || index < offsetCacheFirst_ ||
      index >= offsetCacheFirst_ + static_cast<int64_t>(offsetCache_.size())) {
    const uint32_t n = std::min(kOffsetCacheSize, count_ - index);
    std::vector<uint8_t> bytes(4ull * n);
    offsetCacheFirst_ = -1;
    if (!ReadAt(offsetTablePosition_ + 4ull * index, bytes.data(), bytes.size())) return false;
    offsetCache_.resize(n);
    for (uint32_t i = 0; i < n; ++i) offsetCache_[i] = ReadU32(bytes.data() + 4 * i);
    offsetCacheFirst_ = index;
  }
  offset = offsetCache_[index - offsetCacheFirst_];
  return true;
}

// A record is a kind byte, four bytes of overflow offset if bit 0x80 is set, the heading and the
// text. For a long record at 500 the offset word is at 501 and the heading at 505.
bool CBv2BookReader::ReadRecord(uint32_t index, std::string* heading, std::string* text) {
  uint32_t offset = 0;
  if (!GetOffset(index, offset)) return false;
  // The type byte and a long text's overflow offset may hold NULs: taken byte by byte.
  auto byteAt = [this](uint64_t at, uint8_t& b) {
    auto inBuffer = [&] {
      if (mainBuffer_.block < 0) return false;
      const uint64_t base = static_cast<uint64_t>(mainBuffer_.block) * main_.blockSize;
      return at >= base && at < base + mainBuffer_.length + mainBuffer_.lookAhead;
    };
    // The second test catches an offset beyond the end of a short last block, which loads without
    // error but does not hold the byte.
    if (!inBuffer() && (!LoadBlock(main_, mainBuffer_, at / main_.blockSize, true) || !inBuffer())) return false;
    b = mainBuffer_.bytes[at - static_cast<uint64_t>(mainBuffer_.block) * main_.blockSize];
    return true;
  };
  uint8_t kind = 0;
  if (!byteAt(offset, kind)) return false;
  uint64_t at = offset + 1ull;
  uint32_t overflowOffset = 0;
  const bool isLong = (kind & 0x80) != 0;
  if (isLong) {
    uint8_t w[4];
    for (int i = 0; i < 4; ++i) {
      if (!byteAt(at + i, w[i])) return false;
    }
    overflowOffset = ReadU32(w);
    at += 4;
  }
  std::string name;
  // The heading is read even when the caller does not want it, since its NUL marks where the text
  // starts.
  if (!ReadString(main_, mainBuffer_, true, at, name, &at)) return false;
  if (heading != nullptr) *heading = std::move(name);
  if (text == nullptr) return true;
  if (!ReadString(main_, mainBuffer_, true, at, *text)) return false;
  if (isLong) {
    std::string rest;
    // The main stream holds the beginning of a long text and the overflow stream the rest. Using
    // the second buffer leaves the main block loaded for the next entry.
    if (!ReadString(overflow_, overflowBuffer_, false, overflowOffset, rest)) return false;
    *text += rest;
  }
  return true;
}

bool CBv2BookReader::GetHeading(uint32_t index, std::string& out) {
  if (!open_ || index >= count_) return false;
  if (!current_) return legacy_.GetHeading(index, out);
  return ReadRecord(index, &out, nullptr);
}

std::string CBv2BookReader::GetHeading(uint32_t index) {
  std::string out;
  if (!GetHeading(index, out)) out.clear();
  return out;
}

// Remembers the last text read, so asking for the same entry again does not touch the file. The
// index is set after success, so a failed entry is tried anew.
bool CBv2BookReader::LoadEntry(uint32_t index) {
  if (!open_ || index >= count_) return false;
  if (loadedIndex_ == static_cast<int64_t>(index)) return true;
  loadedIndex_ = -1;
  loadedText_.clear();
  const bool ok = current_ ? ReadRecord(index, nullptr, &loadedText_) : legacy_.ReadText(index, loadedText_);
  if (!ok) {
    loadedText_.clear();
    return false;
  }
  loadedIndex_ = index;
  return true;
}

void CBv2BookReader::AppendMarkup(const std::string& text, std::string& out) {
  const size_t n = text.size();
  size_t i = 0;
  while (i < n) {
    if (text[i] != '\t') {
      const size_t tab = text.find('\t', i);
      const size_t end = tab == std::string::npos ? n : tab;
      out.append(text, i, end - i);
      i = end;
      continue;
    }
    if (i + 1 >= n) break;  // a TAB as the last byte is dropped
    // Unsigned, so that bytes from 0x80 up compare as large codes and fail the range test instead
    // of becoming negative indexes.
    const uint8_t code = static_cast<uint8_t>(text[i + 1]);
    i += 2;
    if (code == bv2::kCodeLinkStart) {
      // The link target runs to '>', a TAB or the end of the text. A '>' is consumed below, while
      // a TAB stays to start the next control code.
      size_t end = i;
      while (end < n && text[end] != '>' && text[end] != '\t') ++end;
      out += "<a href=\"";
      out.append(text, i, end - i);
      out += "\">";
      if (end < n && text[end] == '>') i = end + 1;
      continue;
    }
    // An unknown code vanishes together with its TAB.
    if (code >= 1 && code <= bv2::kCodeLast && kMarkup[code] != nullptr) out += kMarkup[code];
  }
}

bool CBv2BookReader::GetEntryHtml(uint32_t index, std::string& out) {
  if (!LoadEntry(index)) return false;
  AppendMarkup(loadedText_, out);
  return true;
}

bool CBv2BookReader::Verify() {
  std::string heading;
  for (uint32_t i = 0; i < count_; ++i) {
    if (!GetHeading(i, heading) || !LoadEntry(i)) return false;
  }
  // A closed reader has no entries and skips the loop, so the result must come from open_; an open
  // book without entries passes.
  return open_;
}

}  // namespace cv::bookc
