// CBookFileWriter's sections: categories ('C'), selections ('L'), headings and anchors ('S'),
// the heading-prefix index ('Q'), paragraph table ('Z'), text ('U') and information ('I').
#include <cmath>
#include <cstring>
#include <map>

#include "bookc/BookCategory.h"
#include "bookc/BookChars.h"
#include "bookc/BookFileWriter.h"
#include "bookc/MessagePump.h"
#include "bookc/SqlStatement.h"
#include "bookc/TextBuffer.h"
#include "platform/ascii.h"

namespace cv::bookc {

namespace {

// The progress ids go out as information and the link and duplicate ids as warnings.
// kMsgInfoTooLong alone is severe, and its caller then fails the write.
constexpr unsigned kMsgWritingCategory = 61205;
constexpr unsigned kMsgWritingHeadings = 61206;
constexpr unsigned kMsgCollectingAnchors = 61278;
constexpr unsigned kMsgWritingHeadingIndex = 61279;
constexpr unsigned kMsgWritingAnchors = 61280;
constexpr unsigned kMsgWritingText = 61282;
constexpr unsigned kMsgWritingPrefixes = 61284;
constexpr unsigned kMsgUnresolvedLink = 61246;
constexpr unsigned kMsgAnchorTwice = 61288;
constexpr unsigned kMsgAnotherAnchor = 61289;
constexpr unsigned kMsgHeadingTwice = 61292;
constexpr unsigned kMsgAnotherParagraph = 61293;
constexpr unsigned kMsgInfoTooLong = 61378;

// Marks "nothing here": a group with no start yet, a value id that is not in the category, a
// paragraph without a value, or a picture record without a row.
constexpr uint32_t kNone = 0xFFFFFFFF;

// A null column reads as an empty string, so callers need no case of their own for it.
std::u16string ColumnText(CSqlStatement& st, int i) {
  const char* t = st.GetColumnText(i);
  return t != nullptr ? Utf8ToU16(t) : std::u16string();
}

// The value starts at 0, so a column that GetColumnLong leaves untouched reads as 0.
int64_t ColumnInt(CSqlStatement& st, int i) {
  int64_t v = 0;
  st.GetColumnLong(i, v);
  return v;
}

// Start entries of groups: entry g is the row number of group g's first row; a group with no
// rows takes the next group's entry; the last entry is the number of rows.
std::vector<uint32_t> StartEntries(const std::vector<uint32_t>& groupOfRow, uint32_t groups) {
  // Rows must already be sorted by group, or the ranges between entries mean nothing. With
  // groupOfRow {0, 0, 2} and 4 groups the result is {0, 2, 2, 3, 3}: group 0 has rows 0 and 1,
  // group 1 is empty, group 2 has row 2, group 3 is empty.
  std::vector<uint32_t> entries(groups + 1, kNone);
  // Rows are walked from last to first, so the lowest row of a group is the last to be stored and
  // stays.
  for (uint32_t r = static_cast<uint32_t>(groupOfRow.size()); r-- > 0;) {
    // A row whose group is kNone or otherwise out of range starts no group, but it still counts in
    // the closing entry and keeps its place in the rows.
    if (groupOfRow[r] < groups) entries[groupOfRow[r]] = r;
  }
  entries[groups] = static_cast<uint32_t>(groupOfRow.size());
  // Going backwards lets a run of empty groups pass the same entry down; the closing entry is
  // already set, so g + 1 is always filled.
  for (uint32_t g = groups; g-- > 0;) {
    if (entries[g] == kNone) entries[g] = entries[g + 1];
  }
  return entries;
}

}  // namespace

// ---- 'C' ----

bool CBookFileWriter::WriteCategories() {
  // The category rows are read in full and the statement finalized before WriteCategory runs its
  // own queries. The sortcats property only changes the order in which the category records follow
  // each other.
  CSqlStatement st(db_);
  if (!st.Query("SELECT CatDefID ,Name ,MinVal ,MaxVal ,Flags, PreModifier, PostModifier,Precision FROM tbl_CatDef "
                "ORDER BY %s",
                properties_->sortcats ? "SortOrder" : "CatDefID")) {
    return false;
  }
  struct Row {
    int64_t id;
    std::u16string name, pre, post;
    uint32_t flags, precision;
  };
  std::vector<Row> rows;
  while (st.Step()) {
    // Column numbers count the whole select list, including MinVal and MaxVal (2 and 3), which are
    // not read. Changing the list shifts Flags (4), the modifiers (5 and 6) and Precision (7).
    rows.push_back({ColumnInt(st, 0), ColumnText(st, 1), ColumnText(st, 5), ColumnText(st, 6),
                    static_cast<uint32_t>(ColumnInt(st, 4)), static_cast<uint32_t>(ColumnInt(st, 7))});
  }
  st.Finalize();
  for (const Row& r : rows) {
    if (!WriteCategory(r.id, r.name, r.flags, r.precision, r.pre, r.post)) return false;
  }
  End();
  return true;
}

// Writes one record: the letter, the position of its end, name, flags, value count, three block
// list positions and, for numeric categories, precision and modifiers. Three streams follow: the
// values, the paragraphs of each value and the values of each paragraph. Positions and flags go
// out as zeros first and are patched once the streams are written.
bool CBookFileWriter::WriteCategory(int64_t id, const std::u16string& name, uint32_t flags, uint32_t precision,
                                    const std::u16string& pre, const std::u16string& post) {
  const int c = static_cast<int>(id);
  Report(false, kMessageInformation, kMsgWritingCategory, "%s", U16ToUtf8(name).c_str());
  CSqlStatement st(db_);
  // Values in value order, with each value id's index.
  std::vector<std::pair<int64_t, std::u16string>> values;
  if (!st.Query("SELECT CatValID, CatVal FROM tbl_ValSet%d ORDER BY SortOrder", c)) return false;
  while (st.Step()) values.emplace_back(ColumnInt(st, 0), ColumnText(st, 1));
  st.Finalize();
  std::map<int64_t, uint32_t> valueIndex;
  // A value's index is its place in SortOrder. Both maps below store this index instead of
  // CatValID, so they must be built from the same list as the value stream.
  for (uint32_t i = 0; i < values.size(); ++i) valueIndex[values[i].first] = i;
  const uint32_t count = static_cast<uint32_t>(values.size());
  // Bit 0x1 has the values stored as doubles instead of text; bit 0x2 lets a paragraph have
  // several values and picks the layout of the third stream.
  const bool numeric = (flags & 0x1) != 0;
  const bool multiple = (flags & 0x2) != 0;
  End();
  Begin(static_cast<uint64_t>(count) * 3 + paragraphs_);

  if (!WriteU8('C')) return false;
  const CInt64Value endAt = Tell();
  if (!WritePosition(0) || !WriteString(name.c_str())) return false;
  const CInt64Value flagsAt = Tell();
  if (!WriteU32(0) || !WriteU32(count)) return false;
  // The three positions lie side by side, so the second and third are patched at mapsAt plus the
  // size of one and two positions.
  const CInt64Value mapsAt = Tell();
  if (!WritePosition(0) || !WritePosition(0) || !WritePosition(0)) return false;
  if (numeric && (!WriteU32(precision) || !WriteString(pre.c_str()) || !WriteString(post.c_str()))) return false;

  // Value stream.
  CBlockStream valueStream(smallBlock_, wide_, GetFile());
  // The flags can gain a bit while the values are laid out, which is why the header got 0 for them
  // and this copy is patched in at the end.
  uint32_t outFlags = flags;
  if (numeric) {
    for (const auto& v : values) {
      size_t consumed = 0;
      bool range = false;
      const double d = BookParseDouble(v.second, consumed, range);
      uint64_t bits = 0;
      // Copies the bit pattern of the double without converting it. The high half is written
      // first: 1.0 gives 0x3FF00000 and then 0.
      std::memcpy(&bits, &d, 8);
      if (!StreamU32(valueStream, static_cast<uint32_t>(bits >> 32)) || !StreamU32(valueStream, static_cast<uint32_t>(bits))) {
        return false;
      }
      Advance(1);
    }
  } else {
    uint64_t total = 0;
    for (const auto& v : values) total += v.second.size() * (wide_ ? 2 : 1);
    // Offsets take 32 bits unless the width is 2 and the text comes to 4 GB or more. The choice
    // covers the whole category, and bit 0x1000 records it, so it must be made before the first
    // offset is written.
    const bool eightByte = width_ == 2 && (total >> 32) != 0;
    if (eightByte) outFlags |= 0x1000;
    uint64_t offset = 0;
    // The low half goes first here, unlike the doubles above: offset 0x100000004 is written as 4
    // and then 1.
    auto writeOffset = [&](uint64_t o) {
      return StreamU32(valueStream, static_cast<uint32_t>(o)) &&
             (!eightByte || StreamU32(valueStream, static_cast<uint32_t>(o >> 32)));
    };
    // Offsets are in bytes and there is one more than there are values, so the length of a value
    // is the next offset minus its own. In a wide book "ab" and "c" give 0, 4, 6.
    for (const auto& v : values) {
      if (!writeOffset(offset)) return false;
      offset += v.second.size() * (wide_ ? 2 : 1);
    }
    if (!writeOffset(offset)) return false;
    for (const auto& v : values) {
      if (!PumpMessagesAndCheckRunning() || !StreamChars(valueStream, v.second)) return false;
      Advance(1);
    }
  }
  CInt64Value valueList;
  if (!valueStream.Flush() || !WriteBlockList(valueStream, valueList)) return false;

  // Value-to-paragraphs stream.
  CBlockStream mapStream(smallBlock_, wide_, GetFile());
  std::vector<uint32_t> groupOfRow;
  std::vector<uint32_t> paragraphIndexes;
  // Sorting by the value's SortOrder first keeps the rows of one value together and in index
  // order, as StartEntries needs; within a value the paragraphs follow the stored order.
  if (!st.Query("SELECT ParaID, ValueID FROM tbl_ParaProp%d, tbl_ValSet%d, tbl_Para WHERE ValueID = CatValID AND ParaID = "
                "tbl_Para.ROWID ORDER BY  tbl_ValSet%d.SortOrder , tbl_Para.%s ",
                c, c, c, StoredOrder())) {
    return false;
  }
  while (st.Step()) {
    if (!PumpMessagesAndCheckRunning()) return false;
    groupOfRow.push_back(valueIndex.count(ColumnInt(st, 1)) != 0 ? valueIndex[ColumnInt(st, 1)] : kNone);
    paragraphIndexes.push_back(SortIndex(ColumnInt(st, 0)));
  }
  st.Finalize();
  // The stream holds count + 1 start entries and then the paragraph indexes. The paragraphs of
  // value v are those from entry v up to, but not including, entry v + 1.
  for (uint32_t e : StartEntries(groupOfRow, count)) {
    if (!StreamU32(mapStream, e)) return false;
  }
  for (uint32_t p : paragraphIndexes) {
    if (!StreamU32(mapStream, p)) return false;
  }
  CInt64Value mapList;
  if (!mapStream.Flush() || !WriteBlockList(mapStream, mapList)) return false;

  // Paragraph-to-values stream.
  CBlockStream paraStream(smallBlock_, wide_, GetFile());
  std::vector<std::pair<uint32_t, uint32_t>> pairs;  // stored paragraph index, value index
  // These are the same pairs turned round: sorted by paragraph in stored order, then by value, so
  // that both layouts below can be made in one pass.
  if (!st.Query("SELECT ParaID, ValueID FROM tbl_ParaProp%d,tbl_Para,tbl_ValSet%d WHERE ParaID = tbl_Para.ROWID AND "
                "ValueID = CatValID ORDER BY tbl_Para.%s,tbl_ValSet%d.SortOrder",
                c, c, StoredOrder(), c)) {
    return false;
  }
  while (st.Step()) {
    if (!PumpMessagesAndCheckRunning()) return false;
    const int64_t v = ColumnInt(st, 1);
    pairs.emplace_back(SortIndex(ColumnInt(st, 0)), valueIndex.count(v) != 0 ? valueIndex[v] : kNone);
  }
  st.Finalize();
  // With several values allowed, the layout mirrors the second stream: paragraphs_ + 1 start
  // entries, then the value indexes.
  if (multiple) {
    std::vector<uint32_t> group;
    for (const auto& pr : pairs) group.push_back(pr.first);
    for (uint32_t e : StartEntries(group, paragraphs_)) {
      if (!StreamU32(paraStream, e)) return false;
    }
    for (const auto& pr : pairs) {
      if (!StreamU32(paraStream, pr.second)) return false;
    }
  } else {
    // With a single value, the stream is a plain array with one entry for each paragraph, kNone
    // where there is no value. The walk relies on pairs rising by paragraph with at most one row
    // for each, since r moves on only when its paragraph comes up.
    size_t r = 0;
    for (uint32_t p = 0; p < paragraphs_; ++p) {
      uint32_t v = kNone;
      if (r < pairs.size() && pairs[r].first == p) v = pairs[r++].second;
      if (!StreamU32(paraStream, v)) return false;
    }
  }
  CInt64Value paraList;
  if (!paraStream.Flush() || !WriteBlockList(paraStream, paraList)) return false;

  // The end is taken before any patching, while the file still stands behind the last block list.
  // It is checked with CheckPosition before it goes into the header.
  const uint64_t end = Tell().ToU64();
  return PatchU32(flagsAt, outFlags) && PatchPosition(mapsAt, valueList.ToU64()) &&
         PatchPosition(CInt64Value::FromU64(mapsAt.ToU64() + PositionSize(1)), mapList.ToU64()) &&
         PatchPosition(CInt64Value::FromU64(mapsAt.ToU64() + PositionSize(2)), paraList.ToU64()) &&
         CheckPosition(end) && PatchPosition(endAt, end);
}

// ---- 'L' ----

bool CBookFileWriter::WriteSelections() {
  // Each selection's member count and name go straight into the section, while the members of all
  // selections go into one stream whose block list position is patched in here.
  const CInt64Value at = Tell();
  if (!WritePosition(0)) return false;
  CSqlStatement st(db_);
  std::vector<int64_t> ids;
  std::vector<std::u16string> names;
  if (!st.Query("SELECT rowid,Name FROM tbl_Selections")) return false;
  while (st.Step()) {
    ids.push_back(ColumnInt(st, 0));
    names.push_back(ColumnText(st, 1));
  }
  st.Finalize();
  for (size_t i = 0; i < ids.size(); ++i) {
    if (!PumpMessagesAndCheckRunning()) return false;
    uint32_t members = 0;
    // Counts are queried separately because they are written ahead of the stream. They are what
    // divides it, so a count must equal the number of rows the second loop writes for that
    // selection.
    if (!st.Query("SELECT COUNT(*) FROM tbl_SelectSet%d", static_cast<int>(ids[i])) || !st.Step()) return false;
    members = static_cast<uint32_t>(ColumnInt(st, 0));
    st.Finalize();
    if (!WriteU32(members) || !WriteString(names[i].c_str())) return false;
  }
  CBlockStream stream(smallBlock_, wide_, GetFile());
  // Members follow with no separator, in the same order of selections as the counts. With counts 2
  // and 3, the second selection's paragraphs begin at entry 2.
  for (int64_t id : ids) {
    if (!PumpMessagesAndCheckRunning()) return false;
    if (!st.Query("SELECT ParaID FROM tbl_SelectSet%d", static_cast<int>(id))) return false;
    while (st.Step()) {
      if (!StreamU32(stream, SortIndex(ColumnInt(st, 0)))) return false;
    }
    st.Finalize();
  }
  CInt64Value list;
  return stream.Flush() && WriteBlockList(stream, list) && PatchPosition(at, list.ToU64());
}

// ---- 'S' ----

bool CBookFileWriter::WriteHeadings() {
  // Two positions are reserved, for the heading list and the anchor list. Headings are written in
  // stored order with a mark on those that have anchors; WriteAnchors then fills a second stream.
  const CInt64Value at = Tell();
  if (!WritePosition(0) || !WritePosition(0)) return false;
  Report(false, kMessageInformation, kMsgWritingHeadings);
  End();
  Begin(paragraphs_);
  // The mark is the top bit of a stored character, 0x8000 in a wide book and 0x80 in a narrow one.
  const char16_t mark = wide_ ? 0x8000 : 0x80;
  const uint32_t unit = wide_ ? 2 : 1;
  struct Heading {
    std::u16string text;
    int64_t row;
  };
  std::vector<Heading> headings;
  CSqlStatement st(db_);
  if (!st.Query("SELECT Heading,ROWID FROM tbl_Para ORDER BY %s", StoredOrder())) return false;
  while (st.Step()) {
    if (!PumpMessagesAndCheckRunning()) return false;
    headings.push_back({ColumnText(st, 0), ColumnInt(st, 1)});
  }
  st.Finalize();
  Report(false, kMessageInformation, kMsgCollectingAnchors);
  // Indexed by ROWID - 1, not by stored order, so the loop over the headings must look it up with
  // h.row. That lookup has no range check and needs row ids from 1 to paragraphs_.
  std::vector<bool> hasAnchor(paragraphs_, false);
  // Anchors belong to a paragraph through its heading text. A paragraph with several anchors comes
  // up several times, which only sets the same bit again.
  if (!st.Query("SELECT tbl_Para.ROWID FROM tbl_Para,tbl_Anchors WHERE tbl_Para.Heading = tbl_Anchors.ParaHeading")) {
    return false;
  }
  while (st.Step()) {
    const int64_t row = ColumnInt(st, 0);
    if (row >= 1 && static_cast<uint64_t>(row) <= hasAnchor.size()) hasAnchor[static_cast<size_t>(row - 1)] = true;
  }
  st.Finalize();
  // The stored heading carries the anchor mark on its last character, or on an appended one.
  // An empty heading has no last character: with anchors it is the mark alone, else nothing.
  std::vector<std::u16string> stored;
  stored.reserve(headings.size());
  for (const Heading& h : headings) {
    std::u16string s = h.text;
    const bool anchored = hasAnchor[static_cast<size_t>(h.row - 1)];
    const char16_t last = s.empty() ? 0 : (wide_ ? s.back() : static_cast<char16_t>(s.back() & 0xFF));
    if (!wide_) {
      // Characters of a narrow book are cut to their low byte first, so that the mark is set on
      // the very bytes StreamChars gets.
      for (char16_t& ch : s) ch &= 0xFF;
    }
    if (anchored) {
      // A last character below the mark has its top bit free, so the mark is added to it: narrow
      // 'A' (0x41) becomes 0xC1. One that already has the bit, such as 0xE9, is left alone and a
      // separate 0x80 follows.
      if (!s.empty() && last < mark) {
        s.back() = static_cast<char16_t>(last + mark);
      } else {
        s += mark;
      }
    } else if (!s.empty() && last >= mark) {
      // Without anchors, a heading ending in 0xE9 would look marked, so a zero is appended to make
      // its last character one without the top bit.
      s += u'\0';
    }
    stored.push_back(std::move(s));
  }
  CBlockStream stream(smallBlock_, wide_, GetFile());
  // Offsets are counted from the stored texts, marks and appended zeros included, and a closing
  // offset gives the last heading its length. Wide texts of 3 and 2 characters give 0, 6, 10.
  uint32_t offset = 0;
  for (const std::u16string& s : stored) {
    if (!StreamU32(stream, offset)) return false;
    offset += static_cast<uint32_t>(s.size()) * unit;
  }
  if (!StreamU32(stream, offset)) return false;
  Report(false, kMessageInformation, kMsgWritingHeadingIndex);
  for (const std::u16string& s : stored) {
    if (!StreamChars(stream, s)) return false;
    Advance(1);
  }
  CInt64Value headingList, anchorList;
  if (!stream.Flush() || !WriteBlockList(stream, headingList)) return false;
  CBlockStream anchorStream(smallBlock_, wide_, GetFile());
  if (!WriteAnchors(anchorStream) || !anchorStream.Flush() || !WriteBlockList(anchorStream, anchorList)) return false;
  End();
  return PatchPosition(at, headingList.ToU64()) &&
         PatchPosition(CInt64Value::FromU64(at.ToU64() + PositionSize(1)), anchorList.ToU64());
}

// Fills the stream with a pair of numbers for each anchor, a closing name offset, the start
// entries by paragraph and last the names. WriteHeadings flushes the stream and writes its block
// list.
bool CBookFileWriter::WriteAnchors(CBlockStream& stream) {
  Report(false, kMessageInformation, kMsgWritingAnchors);
  struct Anchor {
    std::u16string name;
    uint32_t offset;
    uint32_t paragraph;
  };
  std::vector<Anchor> anchors;
  CSqlStatement st(db_);
  // Sorting by stored order keeps the anchors of a paragraph together for StartEntries, and by
  // rising offset within it. If paragraphs share a heading, its anchors are listed under each of
  // them.
  if (!st.Query("SELECT tbl_Anchors.Name,tbl_Anchors.Offset,tbl_Para.ROWID FROM tbl_Para,tbl_Anchors WHERE "
                "tbl_Para.Heading = tbl_Anchors.ParaHeading ORDER BY tbl_Para.%s,tbl_Anchors.Offset",
                StoredOrder())) {
    return false;
  }
  while (st.Step()) {
    if (!PumpMessagesAndCheckRunning()) return false;
    anchors.push_back({ColumnText(st, 0), static_cast<uint32_t>(ColumnInt(st, 1)), SortIndex(ColumnInt(st, 2))});
  }
  st.Finalize();
  const uint32_t unit = wide_ ? 2 : 1;
  uint32_t nameOffset = 0;
  for (const Anchor& a : anchors) {
    // The first number is where the name starts in bytes, the second where the anchor lies in its
    // paragraph. Narrow names "top" at 0 and "end" at 40 give 0, 0, 3, 40 and the closing 6.
    if (!StreamU32(stream, nameOffset) || !StreamU32(stream, a.offset)) return false;
    nameOffset += static_cast<uint32_t>(a.name.size()) * unit;
  }
  if (!StreamU32(stream, nameOffset)) return false;
  std::vector<uint32_t> group;
  for (const Anchor& a : anchors) group.push_back(a.paragraph);
  for (uint32_t e : StartEntries(group, paragraphs_)) {
    if (!StreamU32(stream, e)) return false;
  }
  for (const Anchor& a : anchors) {
    if (!StreamChars(stream, a.name)) return false;
  }
  return true;
}

// ---- 'Q' ----

bool CBookFileWriter::WriteHeadingPrefixIndex() {
  // The prefix length is written at the head of the section, so the stream needs no lengths or
  // offsets for the prefixes.
  constexpr uint32_t k = 3;
  if (!WriteU32(k)) return false;
  const CInt64Value groupsAt = Tell();
  if (!WritePosition(0) || !WritePosition(0)) return false;
  Report(false, kMessageInformation, kMsgWritingPrefixes);
  std::vector<std::u16string> headings;
  std::vector<int64_t> rows;
  CSqlStatement st(db_);
  // This section sorts by SortOrder itself and not by StoredOrder(), because headings with the
  // same beginning must be neighbours to form one group.
  if (!st.Query("SELECT Heading,ROWID FROM tbl_Para ORDER BY SortOrder")) return false;
  while (st.Step()) {
    if (!PumpMessagesAndCheckRunning()) return false;
    headings.push_back(ColumnText(st, 0));
    rows.push_back(ColumnInt(st, 1));
  }
  st.Finalize();
  auto prefix = [&](const std::u16string& h) {
    // Short headings are padded with zeros to exactly k characters, so "Go" becomes 'G', 'o', 0.
    // The comparison below can then index all k without a length check.
    std::u16string p = h.substr(0, k);
    p.resize(k, u'\0');
    return p;
  };
  auto samePrefix = [&](const std::u16string& a, const std::u16string& b) {
    for (uint32_t i = 0; i < k; ++i) {
      if (cv::AsciiLower(a[i]) != cv::AsciiLower(b[i])) return false;
    }
    return true;
  };
  std::vector<uint32_t> starts;
  std::vector<std::u16string> prefixes;
  for (uint32_t i = 0; i < headings.size(); ++i) {
    const std::u16string p = prefix(headings[i]);
    // A heading is compared only with the latest group, ignoring ASCII case, and the group keeps
    // the spelling of its first heading. "Apple", "apply", "Bat" give starts 0 and 2 with prefixes
    // "App" and "Bat".
    if (prefixes.empty() || !samePrefix(p, prefixes.back())) {
      starts.push_back(i);
      prefixes.push_back(p);
    }
  }
  CBlockStream stream(smallBlock_, wide_, GetFile());
  for (uint32_t s : starts) {
    if (!StreamU32(stream, s)) return false;
  }
  // The closing start lets the last group end like the others, at the start that follows it.
  if (!StreamU32(stream, paragraphs_)) return false;
  for (int64_t row : rows) {
    // Maps a place in heading order to the paragraph's row id counted from zero, not to its
    // SortIndex.
    if (!StreamU32(stream, static_cast<uint32_t>(row - 1))) return false;
  }
  for (const std::u16string& p : prefixes) {
    if (!StreamChars(stream, p)) return false;
  }
  CInt64Value list;
  // The first reserved field gets the number of groups, not a file position; it only shares the
  // width of one.
  return stream.Flush() && WriteBlockList(stream, list) && PatchPosition(groupsAt, prefixes.size()) &&
         PatchPosition(CInt64Value::FromU64(groupsAt.ToU64() + PositionSize(1)), list.ToU64());
}

// ---- 'Z' ----

bool CBookFileWriter::WriteParagraphTable() {
  // The first field gets the block list position, the second the total length of the text.
  const CInt64Value at = Tell();
  if (!WritePosition(0) || !WritePosition(0)) return false;
  CBlockStream stream(smallBlock_, wide_, GetFile());
  std::vector<uint8_t> flags;
  CSqlStatement st(db_);
  if (!st.Query("SELECT TextLength,Flags FROM tbl_Para ORDER BY %s", StoredOrder())) return false;
  uint64_t offset = 0;
  while (st.Step()) {
    if (!PumpMessagesAndCheckRunning()) return false;
    // Both numbers of a paragraph's pair are the same running offset. Lengths 10 and 5 give (0,
    // 0), (10, 10) and the closing (15, 15). The offsets come from TextLength, so they match the
    // text section only while ConvertText puts out as many bytes as it takes in.
    if (!StreamPosition(stream, offset) || !StreamPosition(stream, offset)) return false;
    offset += static_cast<uint64_t>(ColumnInt(st, 0));
    flags.push_back(static_cast<uint8_t>(ColumnInt(st, 1)));
  }
  st.Finalize();
  if (!StreamPosition(stream, offset) || !StreamPosition(stream, offset)) return false;
  // The flags follow all the offsets, one byte for each paragraph in the same order; only the low
  // 8 bits of the column are kept.
  if (!flags.empty() && !stream.Write(flags.data(), flags.size())) return false;
  CInt64Value list;
  return stream.Flush() && WriteBlockList(stream, list) && PatchPosition(at, list.ToU64()) &&
         PatchPosition(CInt64Value::FromU64(at.ToU64() + PositionSize(1)), offset);
}

// ---- 'U' ----

bool CBookFileWriter::WriteText() {
  // Places are collected first, to find the range of the text file they span; then each text is
  // converted in stored order, whatever its order in the file.
  const CInt64Value at = Tell();
  if (!WritePosition(0)) return false;
  End();
  Report(false, kMessageInformation, kMsgWritingText);
  Begin(paragraphs_);
  CBlockStream stream(largeBlock_, wide_, GetFile());
  CSqlStatement st(db_);
  if (!st.Query("SELECT TextOffsetH,TextOffsetL,TextLength,Flags FROM tbl_Para ORDER BY %s", StoredOrder())) return false;
  struct Place {
    uint64_t offset;
    uint32_t length;
  };
  std::vector<Place> places;
  uint64_t first = UINT64_MAX, end = 0;
  while (st.Step()) {
    // Each half is cut to 32 bits before joining, so a low half read as a negative number cannot
    // spill its sign into the high one: 1 and -1 give 0x1FFFFFFFF.
    const uint64_t offset = (static_cast<uint64_t>(static_cast<uint32_t>(ColumnInt(st, 0))) << 32) |
                            static_cast<uint32_t>(ColumnInt(st, 1));
    const uint32_t length = static_cast<uint32_t>(ColumnInt(st, 2));
    places.push_back({offset, length});
    // Empty texts do not widen the range. If all are empty, first stays above end, no view is
    // opened and textFile_ may be null.
    if (length != 0) {
      first = std::min(first, offset);
      end = std::max(end, offset + length);
    }
  }
  st.Finalize();
  // The texts are read in place, from one view of the part of the text file they lie in.
  CFileView view;
  if (first < end && (textFile_ == nullptr || !view.Open(*textFile_, first, end - first))) return false;
  for (const Place& p : places) {
    if (!PumpMessagesAndCheckRunning()) return false;
    // The view starts at first, so file offsets are reduced by it. An empty text is skipped before
    // the view's data is touched, as its offset may lie outside.
    if (p.length != 0 && !ConvertText(stream, view.Data() + (p.offset - first), p.length)) return false;
    Advance(1);
  }
  CInt64Value list;
  const bool ok = stream.Flush() && WriteBlockList(stream, list) && PatchPosition(at, list.ToU64());
  End();
  return ok;
}

// Turns one paragraph from little-endian to big-endian and replaces link and picture row ids by
// indexes into the book. The result is built in memory and goes to the stream in one write.
bool CBookFileWriter::ConvertText(CBlockStream& stream, const uint8_t* text, size_t size) {
  const uint32_t cs = wide_ ? 2 : 1;
  // One buffer for every paragraph's text.
  std::vector<uint8_t>& out = converted_;
  // Clearing keeps the memory already allocated, so later paragraphs seldom need more.
  out.clear();
  out.reserve(size);
  auto unitAt = [&](size_t pos) -> char16_t {
    return cs == 1 ? text[pos] : static_cast<char16_t>(text[pos] | (text[pos + 1] << 8));
  };
  auto putUnit = [&](char16_t c) {
    if (cs == 2) out.push_back(static_cast<uint8_t>(c >> 8));
    out.push_back(static_cast<uint8_t>(c & 0xFF));
  };
  auto putU32 = [&](uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  };
  auto u32At = [&](size_t pos) -> uint32_t {
    return text[pos] | (text[pos + 1] << 8) | (text[pos + 2] << 16) | (static_cast<uint32_t>(text[pos + 3]) << 24);
  };
  // Links that found no target have their start turned into kRecNoEnd; this remembers it until the
  // end record, which must be turned too so that no end is left without its start.
  bool openUnresolved = false;
  CTextRecordReader reader(text, static_cast<uint32_t>(size), wide_);
  TextItem item;
  std::vector<uint8_t> fixed;
  for (;;) {
    // The characters up to the next record go as they are, in big-endian order when wide.
    if (const uint32_t plain = reader.PlainBytes(); plain != 0) {
      const uint8_t* run = text + reader.Position();
      if (cs == 1) {
        out.insert(out.end(), run, run + plain);
      } else {
        const size_t at = out.size();
        out.resize(at + plain);
        // Wide characters are swapped in pairs, 41 00 becoming 00 41, so a run must have an even
        // number of bytes.
        for (uint32_t i = 0; i < plain; i += 2) {
          out[at + i] = run[i + 1];
          out[at + i + 1] = run[i];
        }
      }
      reader.Skip(plain);
    }
    if (!reader.Next(item)) break;
    if (!item.isRecord) {
      putUnit(item.ch);
      continue;
    }
    const size_t p0 = item.payloadOffset;
    const size_t pend = p0 + item.payloadLength;
    // The branches below move p past the fields they convert into fixed. What lies between p and
    // pend afterwards is copied as characters. A payload too short for its record's fields matches
    // no branch and is copied that way whole.
    size_t p = p0;  // start of what is copied as units
    uint8_t code = item.code;
    fixed.clear();
    auto need = [&](size_t n) { return pend - p >= n; };
    auto fixedU32 = [&]() {
      const uint32_t v = u32At(p);
      p += 4;
      fixed.push_back(static_cast<uint8_t>(v >> 24));
      fixed.push_back(static_cast<uint8_t>(v >> 16));
      fixed.push_back(static_cast<uint8_t>(v >> 8));
      fixed.push_back(static_cast<uint8_t>(v));
    };
    auto fixedUnit = [&]() {
      const char16_t c = unitAt(p);
      p += cs;
      if (cs == 2) fixed.push_back(static_cast<uint8_t>(c >> 8));
      fixed.push_back(static_cast<uint8_t>(c & 0xFF));
    };
    // Copies up to and including the terminating zero, or to the end of the payload if there is
    // none.
    auto fixedString = [&]() {
      for (;;) {
        if (!need(cs)) return;
        const char16_t c = unitAt(p);
        fixedUnit();
        if (c == 0) return;
      }
    };
    uint32_t length = item.payloadLength;
    if (code == kRecLinkStart && need(8)) {
      // The first number is the link's row id. All 8 bytes are skipped, since the paragraph index
      // and anchor offset that replace them take the same room.
      const uint32_t link = u32At(p);
      p += 8;
      CSqlStatement map(db_);
      if (!map.Query("SELECT ParaID,ParaLine,ParaColumn FROM tbl_LinkMap WHERE LinkID = '%d'", static_cast<int>(link))) {
        return false;
      }
      // The first row is the link's target; further rows only cause warnings. No row at all means
      // the link is unresolved.
      if (map.Step()) {
        const int64_t para = ColumnInt(map, 0);
        ++stats_.resolvedLinks;
        uint32_t anchorOffset = 0;
        CSqlStatement anchors(db_);
        if (!anchors.Query("SELECT AnchorOffset, AnchorLine, AnchorColumn FROM tbl_AnchorMap WHERE LinkID = '%d' AND "
                           "ParaID = '%d'",
                           static_cast<int>(link), static_cast<int>(para))) {
          return false;
        }
        // Without a matching anchor the offset stays 0, the start of the paragraph.
        if (anchors.Step()) {
          anchorOffset = static_cast<uint32_t>(ColumnInt(anchors, 0));
          // Line and column are read now because the next Step, which looks for a second anchor,
          // moves off this row.
          const int64_t aLine = ColumnInt(anchors, 1), aColumn = ColumnInt(anchors, 2);
          if (anchors.Step()) {
            CSqlStatement l(db_);
            if (l.Query("SELECT Anchor,Line,Column FROM tbl_Links WHERE ROWID = '%d'", static_cast<int>(link)) && l.Step()) {
              const std::string name = U16ToUtf8(ColumnText(l, 0));
              Report(false, kMessageWarning, kMsgAnchorTwice, "%d:%d:%s:%s:%d:%d", static_cast<int>(ColumnInt(l, 1)),
                     static_cast<int>(ColumnInt(l, 2)), name.c_str(), name.c_str(), static_cast<int>(aLine),
                     static_cast<int>(aColumn));
              // The statement already stands on the second row, so it is reported before stepping
              // on.
              do {
                Report(false, kMessageWarning, kMsgAnotherAnchor, "%d:%d:%s", static_cast<int>(ColumnInt(anchors, 1)),
                       static_cast<int>(ColumnInt(anchors, 2)), name.c_str());
              } while (anchors.Step());
            }
          }
        }
        const int64_t pLine = ColumnInt(map, 1), pColumn = ColumnInt(map, 2);
        // The same test for the heading: a second row means several paragraphs match the target,
        // and the first one is still used.
        if (map.Step()) {
          CSqlStatement l(db_);
          if (l.Query("SELECT HRef,Line,Column FROM tbl_Links WHERE ROWID = '%d'", static_cast<int>(link)) && l.Step()) {
            const std::string target = U16ToUtf8(ColumnText(l, 0));
            Report(false, kMessageWarning, kMsgHeadingTwice, "%d:%d:%s:%s:%d:%d", static_cast<int>(ColumnInt(l, 1)),
                   static_cast<int>(ColumnInt(l, 2)), target.c_str(), target.c_str(), static_cast<int>(pLine),
                   static_cast<int>(pColumn));
            do {
              Report(false, kMessageWarning, kMsgAnotherParagraph, "%d:%d:%s", static_cast<int>(ColumnInt(map, 1)),
                     static_cast<int>(ColumnInt(map, 2)), target.c_str());
            } while (map.Step());
          }
        }
        putU32(SortIndex(para));
        putU32(anchorOffset);
        openUnresolved = false;
      } else {
        CSqlStatement l(db_);
        if (l.Query("SELECT HRef,Line,Column FROM tbl_Links WHERE ROWID = '%d'", static_cast<int>(link)) && l.Step()) {
          Report(false, kMessageWarning, kMsgUnresolvedLink, "%d:%d:%s", static_cast<int>(ColumnInt(l, 1)),
                 static_cast<int>(ColumnInt(l, 2)), U16ToUtf8(ColumnText(l, 0)).c_str());
        }
        // The record stays in place with two zero numbers, so the paragraph keeps its length
        // though the link is gone.
        code = kRecNoEnd;
        putU32(0);
        putU32(0);
        openUnresolved = true;
      }
      // The two numbers just put go into the fixed part below.
      fixed.assign(out.end() - 8, out.end());
      out.resize(out.size() - 8);
    } else if (code == kRecLinkEnd) {
      if (openUnresolved) code = kRecNoEnd;
      openUnresolved = false;
      // An end record carries no payload: its length is written as 0 and p is moved to the end so
      // that nothing is copied.
      length = 0;
      p = pend;
    } else if (code == kRecListStart && need(cs)) {
      fixedUnit();
    } else if (code == kRecOrderedStart && need(cs + 4)) {
      fixedUnit();
      fixedU32();
    } else if (code == kRecListItem && need(cs)) {
      const char16_t f = unitAt(p);
      fixedUnit();
      // The flags tell which fields follow: bit 1 a 32-bit number, bit 2 one character. In a wide
      // book flags 3 make 2 + 4 + 2 = 8 bytes.
      if ((f & 1) != 0 && need(4)) fixedU32();
      if ((f & 2) != 0 && need(cs)) fixedUnit();
    } else if (code == kRecFontStart && need(8)) {
      fixedU32();
      fixedU32();
      fixedString();
    } else if (code == kRecPicture && need(20)) {
      // The row id becomes the picture's index, while kNone passes through without a lookup. The
      // four numbers after it only change byte order, which makes up the 20 bytes asked for.
      const uint32_t row = u32At(p);
      p += 4;
      const uint32_t index = row == kNone ? kNone : PictureIndex(row);
      fixed.push_back(static_cast<uint8_t>(index >> 24));
      fixed.push_back(static_cast<uint8_t>(index >> 16));
      fixed.push_back(static_cast<uint8_t>(index >> 8));
      fixed.push_back(static_cast<uint8_t>(index));
      for (int i = 0; i < 4; ++i) fixedU32();
    } else if (code == kRecNumericEntity && need(4)) {
      fixedU32();
    } else if (code == kRecExternalLink) {
      fixedString();
    }
    // The header can be written only now, because the branches above may have changed the code or
    // the length. The converted fields must come straight after it.
    putUnit(kRecordMarker);
    putU32(length);
    putUnit(code);
    out.insert(out.end(), fixed.begin(), fixed.end());
    // The rest of the payload (extra attributes, names) is characters.
    for (; p + cs <= pend; p += cs) putUnit(unitAt(p));
  }
  // A damaged record (never made by the compiler) keeps the rest as it is, byte counts intact.
  if (reader.IsDamaged()) out.insert(out.end(), text + reader.Position(), text + size);
  // An empty result counts as success and writes nothing.
  return out.empty() || stream.Write(out.data(), out.size());
}

// ---- 'I' ----

bool CBookFileWriter::WriteInfoBlock() {
  const CBookProperties& p = *properties_;
  // Starts as zeros, so whatever the texts and numbers leave unused has a fixed content before
  // encryption.
  uint8_t block[1024] = {};
  size_t at = 0;
  // Over-long texts are cut to their limits, their lengths saying what is stored.
  const std::pair<const std::optional<std::u16string>*, size_t> strings[] = {
      {&p.title, 100}, {&p.author, 100}, {&p.createdby, 100}, {&p.url, 256}};
  // Only a wide book's texts can outgrow the block; such a book is refused, not cut short.
  auto tooLong = [this]() {
    Report(false, kMessageSevere, kMsgInfoTooLong);
    return false;
  };
  for (const auto& [text, limit] : strings) {
    size_t used = 0;
    // A property that is not set is passed as a null pointer. Each text starts where the one
    // before ended, so the numbers after them have no fixed place in the block.
    if (!EncodeString(*text ? (*text)->c_str() : nullptr, block + at, sizeof block - at, used, limit)) return tooLong();
    at += used;
  }
  const uint32_t words[] = {p.version, p.createddate, p.publicationyear, p.vaultlibcat,
                            p.reserved[0], p.reserved[1], p.reserved[2], p.reserved[3]};
  for (uint32_t w : words) {
    size_t used = 0;
    if (!EncodeU32(w, block + at, sizeof block - at, used)) return tooLong();
    at += used;
  }
  AesContext ctx;
  if (!AesSetEncryptKey(infoKey_, 16, ctx)) return false;
  // Each 16 bytes are encrypted in place and independently of the others. The block size must stay
  // a multiple of 16; 1024 makes 64 rounds with nothing left over.
  for (size_t i = 0; i < sizeof block; i += 16) {
    if (!AesEncryptBlock(block + i, block + i, ctx)) return false;
  }
  // The leading byte stays unencrypted. Nothing is written until the whole block is ready, so a
  // failure above leaves no part of it in the file.
  return WriteU8(2) && WriteBytes(block, sizeof block);
}

}  // namespace cv::bookc
