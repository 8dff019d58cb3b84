// CBookFileWriter: the write order, the header, section frames, positions, block lists and
// the preparation of the working database.
#include "bookc/BookFileWriter.h"

#include <algorithm>
#include <cstring>

#include "bookc/MessagePump.h"
#include "bookc/SqlStatement.h"

namespace cv::bookc {

namespace {

constexpr unsigned kMsgInOrder = 61333;
constexpr unsigned kMsgOutOfOrder = 61334;
constexpr unsigned kMsgWillSort = 61335;
constexpr unsigned kMsgSortConfirmed = 61336;
constexpr unsigned kMsgOrderRow = 61337;
constexpr unsigned kMsgEmptySelection = 61285;
constexpr unsigned kMsgHugeWidth = 61370;

// Runs a query that gives one integer. False covers a failed statement as well as a missing row,
// and Prepare relies on this to treat a selection without a set table like one without members.
// The SQL goes through "%s" so that a percent sign in it is not read as a format.
bool Count(sqlite3* db, const char* sql, uint32_t& out) {
  CSqlStatement st(db);
  int64_t n = 0;
  if (!st.Query("%s", sql) || !st.Step() || !st.GetColumnLong(0, n)) return false;
  out = static_cast<uint32_t>(n);
  return true;
}

}  // namespace

// A fixed default so that every reader can open the books of every installation; a compile
// may set its own key, which its readers must then know.
const uint8_t CBookFileWriter::kDefaultInfoKey[16] = {0x43, 0x76, 0x42, 0x56, 0x33, 0x49, 0x6e, 0x66,
                                                      0x6f, 0x42, 0x6c, 0x6f, 0x63, 0x6b, 0x4b, 0x31};

CBookFileWriter::CBookFileWriter(uint32_t smallBlockSize, uint32_t largeBlockSize)
    : CBinaryRecordWriter(SwapU16, SwapU32), smallBlock_(smallBlockSize), largeBlock_(largeBlockSize) {
  std::memcpy(infoKey_, kDefaultInfoKey, 16);
}

CBookFileWriter::~CBookFileWriter() = default;

// The key is copied, so the caller's array need not outlive the call. Set it before Write, which
// puts the information block at the end of the book.
void CBookFileWriter::SetInfoKey(const uint8_t key[16]) { std::memcpy(infoKey_, key, 16); }

// Writes the low word first: with width 2, 0x100000010 becomes 00000010 00000001. With width 1 the
// high word is dropped without an error, so a value that may be large has to pass CheckPosition
// first.
bool CBookFileWriter::WritePosition(uint64_t value) {
  if (!WriteU32(static_cast<uint32_t>(value))) return false;
  return width_ != 2 || WriteU32(static_cast<uint32_t>(value >> 32));
}

// Fills a field reserved earlier by WritePosition. The width must not have changed in between, or
// the second word would overwrite what follows the field. Afterwards the file stands where it was,
// so writing can go on.
bool CBookFileWriter::PatchPosition(const CInt64Value& at, uint64_t value) {
  if (width_ != 2) return PatchU32(at, static_cast<uint32_t>(value));
  const CInt64Value here = Tell();
  return Seek(at) && WriteU32(static_cast<uint32_t>(value)) && WriteU32(static_cast<uint32_t>(value >> 32)) &&
         Seek(here);
}

// With width 1, 0xFFFFFFFF passes and 0x100000000 fails. The failure also sets retryPossible_,
// which tells the caller that the positions were too narrow, as opposed to a database or disk
// error.
bool CBookFileWriter::CheckPosition(uint64_t value) {
  if (width_ == 1 && (value >> 32) != 0) {
    retryPossible_ = true;
    return false;
  }
  return true;
}

// Turns a ROWID, counted from 1, into the paragraph's index in stored order, counted from 0. If
// SortOrder puts the rows as 3, 1, 2, the table holds 1, 2, 0, so row 3 gives 0 in a sorted book
// and 2 in an unsorted one. An empty table means that both orders agree.
uint32_t CBookFileWriter::SortIndex(int64_t rowId) const {
  const uint64_t i = static_cast<uint64_t>(rowId - 1);
  if (sort_ && !orderTable_.empty() && i < orderTable_.size()) return orderTable_[i];
  return static_cast<uint32_t>(i);
}

bool CBookFileWriter::StreamU32(CBlockStream& stream, uint32_t value) {
  const uint8_t b[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                        static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
  return stream.Write(b, 4);
}

bool CBookFileWriter::StreamPosition(CBlockStream& stream, uint64_t value) {
  if (!StreamU32(stream, static_cast<uint32_t>(value))) return false;
  return width_ != 2 || StreamU32(stream, static_cast<uint32_t>(value >> 32));
}

// Writes no length, so a reader needs the character count from elsewhere. A book that is not wide
// keeps the low byte of each character: U+0151 is stored as 0x51.
bool CBookFileWriter::StreamChars(CBlockStream& stream, const std::u16string& text) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() * (wide_ ? 2 : 1));
  for (char16_t c : text) {
    if (wide_) bytes.push_back(static_cast<uint8_t>(c >> 8));
    bytes.push_back(static_cast<uint8_t>(c & 0xFF));
  }
  return bytes.empty() || stream.Write(bytes.data(), bytes.size());
}

// Hands back the list's start in listPosition. The list carries no count: a reader takes the
// position at its end, goes to the start and divides. With width 1 and two blocks it is 5 + 5 + 4
// = 14 bytes; with width 2 an entry takes 9 bytes and the last position 8.
bool CBookFileWriter::WriteBlockList(CBlockStream& stream, CInt64Value& listPosition) {
  listPosition = Tell();
  if (!CheckPosition(listPosition.ToU64())) return false;
  // The list is made in memory and written at once: a book of pictures has thousands of blocks.
  std::vector<uint8_t> list;
  auto position = [&](uint64_t value) {
    for (int word = 0; word < (width_ == 2 ? 2 : 1); ++word) {
      const uint32_t v = static_cast<uint32_t>(value >> (32 * word));
      list.insert(list.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                               static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)});
    }
  };
  stream.ResetDescriptors();
  uint8_t code = 0;
  CInt64Value start;
  while (stream.NextDescriptor(code, start)) {
    position(start.ToU64());
    list.push_back(code);
  }
  position(listPosition.ToU64());
  return WriteBytes(list.data(), list.size());
}

// Reserves the end position, runs the body and then patches the field. With width 1 and the tag at
// 100, the field is at 101 and the body starts at 105; a body ending at 305 patches 305 and
// reports a size of 200.
bool CBookFileWriter::Section(uint8_t tag, bool (CBookFileWriter::*body)(), CInt64Value* bodySize) {
  if (!WriteU8(tag)) return false;
  const CInt64Value at = Tell();
  if (!CheckPosition(at.ToU64()) || !WritePosition(0)) return false;
  const uint64_t bodyStart = Tell().ToU64();
  // Set for each section, so while a body runs this is that body's own start.
  findSectionStart_ = bodyStart;
  if (!(this->*body)()) return false;
  const uint64_t end = Tell().ToU64();
  if (bodySize != nullptr) *bodySize = CInt64Value::FromU64(end - bodyStart);
  // The check comes before the patch, so an end that does not fit is never stored cut short.
  return CheckPosition(end) && PatchPosition(at, end);
}

// Settles the stored order and the counts that WriteHeader needs, drops empty selections and
// builds the link tables. On a retry the database already holds the indexes and map tables from
// the first attempt, so they are not created again.
bool CBookFileWriter::Prepare(bool sortFile, bool wide, bool retry) {
  if (db_ == nullptr) return false;
  SetWideCharacters(wide);
  wide_ = wide;
  sort_ = sortFile;
  if (!Count(db_, "SELECT COUNT(*) FROM tbl_Para", paragraphs_)) return false;

  CSqlStatement st(db_);
  if (!st.Query("SELECT ROWID,Heading,SortOrder,Line,Column FROM tbl_Para ORDER BY ROWID")) return false;
  bool inOrder = true;
  int64_t row = 0, sortOrder = 0, line = 0, column = 0;
  std::string heading;
  while (st.Step()) {
    st.GetColumnLong(0, row);
    st.GetColumnLong(2, sortOrder);
    // ROWID counts from 1 and SortOrder from 0, so row 4 is in place when its SortOrder is 3. The
    // first row out of place ends the scan, and its values are kept for the messages below.
    if (row != sortOrder + 1) {
      inOrder = false;
      const char* h = st.GetColumnText(1);
      heading = h != nullptr ? h : "";
      st.GetColumnLong(3, line);
      st.GetColumnLong(4, column);
      break;
    }
  }
  st.Finalize();
  if (inOrder) {
    Report(false, kMessageInformation, kMsgInOrder);
  } else {
    // Asked once: a retry uses the answer kept in sortConfirmed_, and a book whose properties
    // demand sorting needs no question.
    if (!sort_ && !retry) sortConfirmed_ = ConfirmSort(paragraphs_);
    Report(false, kMessageInformation, kMsgOutOfOrder, "%s:%d:%d:%d:%d", heading.c_str(), static_cast<int>(line),
           static_cast<int>(column), static_cast<int>(row), static_cast<int>(sortOrder + 1));
    // Shows the paragraphs around the misplaced one. A SortOrder of 6 lists 5 to 7, reported as 6
    // to 8; a SortOrder of 0 lists 0 to 2.
    const int64_t low = std::max<int64_t>(sortOrder - 1, 0);
    if (st.Query("SELECT Heading,Line,Column,SortOrder FROM tbl_Para WHERE SortOrder >= %d AND SortOrder <= %d ORDER BY "
                 "SortOrder",
                 static_cast<int>(low), static_cast<int>(low + 2))) {
      while (st.Step()) {
        int64_t l = 0, c = 0, s = 0;
        st.GetColumnLong(1, l);
        st.GetColumnLong(2, c);
        st.GetColumnLong(3, s);
        const char* h = st.GetColumnText(0);
        Report(false, kMessageInformation, kMsgOrderRow, "%d:%s:%d:%d", static_cast<int>(s + 1), h != nullptr ? h : "",
               static_cast<int>(l), static_cast<int>(c));
      }
    }
    st.Finalize();
    if (sort_) {
      Report(false, kMessageInformation, kMsgWillSort);
    } else if (sortConfirmed_) {
      Report(false, kMessageInformation, kMsgSortConfirmed);
    }
    sort_ = sort_ || sortConfirmed_;
  }
  if (!Count(db_, "SELECT COUNT(*) FROM tbl_CatDef", categories_)) return false;

  // Selections without members leave the book. One with a name and no query has no set table
  // at all: it counts as empty too, rather than failing the compile.
  struct Selection {
    int64_t id;
    std::string name;
    int64_t line, column;
  };
  std::vector<Selection> all;
  if (!st.Query("SELECT rowid,Name,Line,Column FROM tbl_Selections")) return false;
  while (st.Step()) {
    Selection s{};
    st.GetColumnLong(0, s.id);
    const char* n = st.GetColumnText(1);
    s.name = n != nullptr ? n : "";
    st.GetColumnLong(2, s.line);
    st.GetColumnLong(3, s.column);
    all.push_back(s);
  }
  // The whole list is read and the statement closed before rows are deleted from the same table.
  st.Finalize();
  std::vector<int64_t> empty;
  for (const Selection& s : all) {
    uint32_t members = 0;
    const std::string sql = "SELECT COUNT(*) FROM tbl_SelectSet" + std::to_string(s.id);
    if (!Count(db_, sql.c_str(), members) || members == 0) {
      Report(false, kMessageWarning, kMsgEmptySelection, "%d:%d:%s", static_cast<int>(s.line),
             static_cast<int>(s.column), s.name.c_str());
      empty.push_back(s.id);
    }
  }
  for (int64_t id : empty) {
    if (!st.Exec("DELETE FROM tbl_Selections WHERE rowid = %lld", static_cast<long long>(id))) return false;
  }
  // Counted after the deletions, so the header's number matches the selections left to write.
  if (!Count(db_, "SELECT COUNT(*) FROM tbl_Selections", selections_)) return false;
  if (!Count(db_, "SELECT COUNT(*) FROM tbl_Anchors", anchors_)) return false;

  if (!retry) {
    const char* creates[] = {
        "CREATE INDEX idx_LinksHRef ON tbl_Links(HRef)",
        "CREATE INDEX idx_LinksAnchor ON tbl_Links(Anchor)",
        "CREATE INDEX idx_ParaHeading ON tbl_Para(Heading)",
        "CREATE INDEX idx_AnchorsParaHeading ON tbl_Anchors(ParaHeading)",
        "CREATE INDEX idx_AnchorsName ON tbl_Anchors(Name)",
        "CREATE TABLE tbl_LinkMap(LinkID INTEGER, ParaID INTEGER, ParaLine INTEGER, ParaColumn INTEGER)",
        ("CREATE TABLE tbl_AnchorMap(LinkID INTEGER, ParaID INTEGER, AnchorOffset INTEGER, AnchorLine INTEGER, "
         "AnchorColumn INTEGER)"),
    };
    for (const char* sql : creates) {
      if (!st.Exec("%s", sql)) return false;
    }
    // A link gets one row for each paragraph whose heading equals its HRef, so duplicate headings
    // give several rows, lowest ROWID first.
    st.Exec("INSERT INTO tbl_LinkMap(LinkID,ParaID,ParaLine,ParaColumn) SELECT tbl_Links.ROWID,tbl_Para.ROWID,"
            "tbl_Para.Line,tbl_Para.Column FROM tbl_Links,tbl_Para WHERE tbl_Links.HRef = tbl_Para.Heading "
            "ORDER BY tbl_Links.ROWID,tbl_Para.ROWID");
    // Indexing after the rows are in spares an index update for each inserted row.
    if (!st.Exec("CREATE INDEX idx_LinkMapLinkID ON tbl_LinkMap(LinkID)")) return false;
    st.Exec("INSERT INTO tbl_AnchorMap(LinkID,ParaID,AnchorOffset,AnchorLine,AnchorColumn) SELECT tbl_Links.ROWID,"
            "tbl_Anchors.ParaID,tbl_Anchors.Offset,tbl_Anchors.Line,tbl_Anchors.Column FROM tbl_Links,tbl_Anchors "
            "WHERE tbl_Links.HRef = tbl_Anchors.ParaHeading AND tbl_Links.Anchor = tbl_Anchors.Name "
            "ORDER BY tbl_Links.ROWID,tbl_Anchors.ROWID");
    if (!st.Exec("CREATE INDEX idx_AnchorMapLinkID ON tbl_AnchorMap(LinkID)")) return false;
  }
  stats_ = Statistics();
  stats_.paragraphCount = paragraphs_;
  stats_.categoryCount = categories_;
  stats_.selectionCount = selections_;
  return true;
}

// Needs the picture bytes, so it runs after CollectPictures. Text and pictures are tested
// separately: 3 GB of each still chooses width 1, and if the book then grows past 4 GB,
// CheckPosition stops it.
bool CBookFileWriter::ChooseWidth() {
  if (properties_->hugefile) {
    width_ = 2;
    return true;
  }
  CInt64Value textSize;
  const bool textKnown = textFile_ != nullptr && textFile_->GetSize(textSize);
  if ((textKnown && textSize.GetHigh() != 0) || (pictureBytes_ >> 32) != 0) {
    width_ = 2;
    Report(false, kMessageInformation, kMsgHugeWidth);
    return true;
  }
  width_ = 1;
  return true;
}

// Fields not yet known are written as placeholders and their places kept: BuildOrderTable patches
// the sorted flag, and Write patches the picture count, stream length and background. Changing the
// order or size of a field changes the book format.
bool CBookFileWriter::WriteHeader() {
  const CBookProperties& p = *properties_;
  if (!WriteU8('H')) return false;
  headerEndAt_ = Tell();
  if (!WriteU32(0) || !WriteU8(width_) || !WriteU8(wide_ ? 1 : 0)) return false;
  sortedAt_ = Tell();
  if (!WriteU8(0) || !WriteU8(1) || !WriteU32(smallBlock_) || !WriteU32(largeBlock_) || !WriteU32(paragraphs_)) {
    return false;
  }
  if (width_ == 2 && !WriteU8(0)) return false;
  if (!WriteU32(anchors_)) return false;
  pictureCountAt_ = Tell();
  if (!WriteU32(0) || !WriteU32(categories_) || !WriteU32(selections_)) return false;
  streamLengthAt_ = Tell();
  if (!WritePosition(0) || !WriteU32(p.bkcolor)) return false;
  backgroundAt_ = Tell();
  if (!WriteU32(0xFFFFFFFF) || !WriteU32(p.text) || !WriteU32(p.link) || !WriteU32(p.vlink)) return false;
  const uint8_t reserved[56] = {};
  if (!WriteBytes(reserved, sizeof reserved)) return false;
  if (!WriteString(p.charset ? p.charset->c_str() : nullptr)) return false;
  return PatchU32(headerEndAt_, Tell().GetLow());
}

// Inverts the SortOrder sequence into a table indexed by ROWID - 1. It runs after WriteHeader
// because it patches the header's sorted flag.
bool CBookFileWriter::BuildOrderTable() {
  orderTable_.assign(paragraphs_, 0);
  CSqlStatement st(db_);
  if (!st.Query("SELECT ROWID FROM tbl_Para ORDER BY SortOrder")) return false;
  bool ascending = true;
  int64_t previous = 0;
  uint32_t i = 0;
  while (st.Step()) {
    int64_t row = 0;
    st.GetColumnLong(0, row);
    // The table has one place per paragraph, so a ROWID above the paragraph count, as a gap in the
    // numbering would cause, fails the book.
    if (row < 1 || static_cast<uint64_t>(row) > orderTable_.size()) return false;
    orderTable_[static_cast<size_t>(row - 1)] = i++;
    if (row <= previous) ascending = false;
    previous = row;
  }
  // Rows already in order need no table. SortIndex then falls back to ROWID - 1, and the flag says
  // sorted even when no sorting was asked for.
  if (ascending) orderTable_.clear();
  if (orderTable_.empty() || sort_) return PatchU8(sortedAt_, 1);
  return true;
}

bool CBookFileWriter::Write(CBookProperties& properties, sqlite3* db, CWin32File* textFile, CWin32File* output,
                            bool wide, bool retry) {
  orderTable_.clear();
  pictureTable_.clear();
  pictureEntries_.clear();
  width_ = 1;
  retryPossible_ = false;
  properties_ = &properties;
  db_ = db;
  textFile_ = textFile;
  if (output == nullptr || !Prepare(properties.sortfile, wide, retry)) return false;
  SetFile(output);
  const uint64_t streamStart = Tell().ToU64();
  bool ok = CollectPictures() && ChooseWidth() && WriteHeader() && BuildOrderTable();
  if (ok) {
    const uint64_t before = Tell().ToU64();
    ok = WriteCategories();
    stats_.categoryDataSize = CInt64Value::FromU64(Tell().ToU64() - before);
  }
  // The heading prefix index is left out when the paragraphs are stored in sorted order.
  bool sorted = orderTable_.empty() || sort_;
  ok = ok && Section('L', &CBookFileWriter::WriteSelections) && Section('S', &CBookFileWriter::WriteHeadings) &&
       (sorted || Section('Q', &CBookFileWriter::WriteHeadingPrefixIndex)) &&
       Section('Z', &CBookFileWriter::WriteParagraphTable) &&
       Section('U', &CBookFileWriter::WriteText, &stats_.textSectionSize) &&
       Section('P', &CBookFileWriter::WritePictures, &stats_.pictureSectionSize);
  if (ok) {
    // The background can be looked up now that the pictures are written; 0xFFFFFFFF means none.
    const uint32_t tile = properties.bktile != 0 ? PictureIndex(properties.bktile) : 0xFFFFFFFF;
    ok = PatchU32(pictureCountAt_, stats_.pictureCount) && PatchU32(backgroundAt_, tile);
  }
  ok = ok && (wide_ || Section('F', &CBookFileWriter::WriteFindIndexBody)) &&
       Section('I', &CBookFileWriter::WriteInfoBlock);
  if (ok) {
    const uint64_t end = Tell().ToU64();
    ok = PatchPosition(streamLengthAt_, end);
    CInt64Value textSize;
    if (textFile_ != nullptr && textFile_->GetSize(textSize)) stats_.textFileSize = textSize;
    stats_.streamSize = CInt64Value::FromU64(end - streamStart);
    ok = ok && CheckPosition(end);
  }
  // Released after a failure too; the statistics and retryPossible_ stay for the caller to read.
  orderTable_.clear();
  pictureTable_.clear();
  pictureStream_.reset();
  pictureData_.Close();
  CBlockStream::ReleaseSpareMemory();
  return ok;
}

}  // namespace cv::bookc
