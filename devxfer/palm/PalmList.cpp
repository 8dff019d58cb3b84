// The Palm list: tbl_palmData in the Palm folder's "test.db", and the exchange file "urlData.dat" merged with the articles.
#include <cstring>

#include "devxfer/palm/PalmDataStore.h"
#include "platform/paths.h"

using cv::store::CArticleIndex;
using cv::store::CArticleRecord;

namespace cv::devxfer {

namespace {

// The column order is fixed by the rest of the code: kInsert fills the columns by position, and
// the readers of "select *" take fileName from column 6 and dwRecordID from column 0. UNIQUE on
// fileName makes a second insert of an article fail, which ExchangeWithConduit relies on to skip
// articles already listed.
constexpr char kCreate[] =
    "create table tbl_palmData( dwRecordID SQLITE_INTEGER, statusFlag SQLITE_INTEGER, modifiedPC SQLITE_INTEGER, "
    "deletedPC SQLITE_INTEGER, deletedPalm SQLITE_INTEGER, forceSend SQLITE_INTEGER,fileName SQLITE_TEXT UNIQUE, "
    "sourceName SQLITE_TEXT, fileHeading SQLITE_TEXT, dwArticleTime SQLITE_INTEGER, dwDownloadTime SQLITE_INTEGER, "
    "dwLastViewedTime SQLITE_INTEGER, bRead SQLITE_INTEGER)";
constexpr char kInsert[] = "insert into tbl_palmData values( %d, %d, %d, %d, %d, %d, '%q', '%q', '%q',%d,%d,%d,%d)";
constexpr int kBusyMs = 5000;

// Writes the low byte first on any host: 0x01020304 becomes 04 03 02 01, the order Get expects.
void Put(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += char(v >> (8 * i));
}
uint32_t Get(const char* p) {
  return uint32_t(uint8_t(p[0])) | uint32_t(uint8_t(p[1])) << 8 | uint32_t(uint8_t(p[2])) << 16 |
         uint32_t(uint8_t(p[3])) << 24;
}
// Cuts the text to field - 1 bytes and fills the rest with zeros, so a terminator always follows
// it; a 500-byte field carries at most 499 bytes of text.
void PutText(std::string& out, const std::string& text, size_t field) {
  std::string t = text.substr(0, field - 1);
  out += t;
  out.append(field - t.size(), '\0');
}
// A field holds its text and a terminator: an unterminated field gives its first field - 1 bytes.
std::string GetText(const char* p, size_t field) { return std::string(p, strnlen(p, field - 1)); }

int IsRead(const CArticleRecord& r) { return r.IsRead() ? 1 : 0; }

}  // namespace

// The layout is fixed: id at 0, flags from 4, texts at 12, 512 and 612, four numbers from 1112,
// 1128 bytes in all. FromBytes reads the same offsets, so change both together.
std::string PalmArticleRecord::Bytes() const {
  std::string out;
  Put(out, recordId);
  // The three zero bytes are padding that brings fileName to offset 12.
  for (uint8_t b : {statusFlag, modifiedPC, deletedPC, deletedPalm, forceSend, uint8_t(0), uint8_t(0), uint8_t(0)})
    out += char(b);
  PutText(out, fileName, 500);
  PutText(out, sourceName, 100);
  PutText(out, fileHeading, 500);
  for (uint32_t v : {articleTime, downloadTime, lastViewedTime, read}) Put(out, v);
  return out;
}

PalmArticleRecord PalmArticleRecord::FromBytes(const char* p) {
  PalmArticleRecord r;
  r.recordId = Get(p);
  r.statusFlag = uint8_t(p[4]);
  r.modifiedPC = uint8_t(p[5]);
  r.deletedPC = uint8_t(p[6]);
  r.deletedPalm = uint8_t(p[7]);
  r.forceSend = uint8_t(p[8]);
  r.fileName = GetText(p + 12, 500);
  r.sourceName = GetText(p + 512, 100);
  r.fileHeading = GetText(p + 612, 500);
  r.articleTime = Get(p + 1112);
  r.downloadTime = Get(p + 1116);
  r.lastViewedTime = Get(p + 1120);
  r.read = Get(p + 1124);
  return r;
}

// Empty input is a valid list without records, as ExchangeWithConduit creates the file empty; 1 to
// 7 bytes cannot hold the header and give false, with reserved left untouched.
bool ReadExchangeFile(std::string_view bytes, std::vector<PalmArticleRecord>& records, char reserved[3]) {
  records.clear();
  if (bytes.empty()) return true;
  if (bytes.size() < 8) return false;
  uint32_t count = Get(bytes.data());
  std::memcpy(reserved, bytes.data() + 5, 3);
  // The count in the header is only an upper bound: a count of 5 in a file of 8 + 2 * 1128 bytes
  // gives two records. The 64-bit index keeps the product from wrapping for a huge count.
  for (uint64_t i = 0; i < count && 8 + (i + 1) * PalmArticleRecord::kSize <= bytes.size(); ++i)
    records.push_back(PalmArticleRecord::FromBytes(bytes.data() + 8 + size_t(i) * PalmArticleRecord::kSize));
  return true;
}

// Starts by closing whatever was open, so a call made while a query is being walked ends that
// query. On failure Close also releases the handle, which SQLite usually supplies even when
// opening fails.
BOOL CPalmDataStore::Open(int busyMs) {
  Close();
  open_ = TRUE;
  std::error_code ec;
  std::filesystem::create_directories(palmFolder_, ec);
  if (sqlite3_open_v2((palmFolder_ / "test.db").c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      nullptr) != SQLITE_OK) {
    Close();
    return FALSE;
  }
  sqlite3_busy_timeout(db_, busyMs);
  statement_ = std::make_unique<bookc::CSqlStatement>(nullptr);
  statement_->SetDatabase(db_);
  statement_->Exec(kCreate);  // fails once the table exists
  return TRUE;
}

// The statement must go first, as sqlite3_close refuses to close a connection that still has
// prepared statements. Each pointer is checked and cleared, so a repeated call does nothing more.
void CPalmDataStore::Close() {
  if (statement_) statement_->Finalize();
  statement_.reset();
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  open_ = FALSE;
}

BOOL CPalmDataStore::MarkDeletedOnPC(const std::string& fileName) {
  if (!Open(kBusyMs)) return FALSE;
  bool ok = statement_->Exec("update tbl_palmData set deletedPC = 1 where fileName = '%q'", fileName.c_str());
  Close();
  return ok;
}

// Record id 0 makes the row a pending one for the queries here. The received time serves as both
// article and download time. False also when the file name is already listed.
bool CPalmDataStore::InsertRow(const CArticleRecord& r, int force) {
  return statement_->Exec(kInsert, 0, 0, 0, 0, 0, force, r.fileName.c_str(), r.source.c_str(), r.title.c_str(),
                          int(r.receivedTime), int(r.receivedTime), int(r.lastViewed), IsRead(r));
}

// fileName goes in and out: ConvertArticle empties it when the copied text cannot be read back,
// and ExchangeWithConduit then leaves the article out.
void CPalmDataStore::ConvertForPalm(const CArticleRecord& r, std::string& fileName) {
  ConvertArticle(r.source, fileName);
  CopyForPalm(r.source, "logos", "PalmLogos");
  CopyForPalm(r.source + "loz.ico", "Lozenge", "PalmLozenge");
}

// Makes room by dropping the oldest pending row, then inserts the article and converts its files.
// TRUE means the database could be opened, not that a row was added.
BOOL CPalmDataStore::AddArticle(const CArticleRecord* record, int limit, BOOL force) {
  if (!record || (limit == 0 && !force)) return FALSE;
  if (!Open(kBusyMs)) return FALSE;
  std::string oldest;
  int n = 0;
  if (statement_->Query("select * from tbl_palmData where dwRecordID = 0 and deletedPC != 1 and forceSend = 0 "
                        "order by dwDownloadTime") &&
      statement_->Step()) {
    const char* name = statement_->GetColumnText(6);
    oldest = name ? name : "";
    // Step has already used up the first row, so it is added to the count of those left.
    n = 1 + statement_->CountRows();
  }
  statement_->Finalize();
  // With a limit of 3 and three pending rows, the oldest goes and the new article takes its place.
  // At most one row is dropped per call.
  if (n >= limit) {
    bool deleted = statement_->Exec("delete from tbl_palmData where fileName = '%q'", oldest.c_str());
    if (!deleted && !force) {
      Close();
      return TRUE;
    }
  }
  // A row with this name would make the insert fail on UNIQUE. Its replacement has forceSend = 1
  // and so is not counted against the limit above.
  if (force) statement_->Exec("delete from tbl_palmData where fileName = '%q'", record->fileName.c_str());
  if (InsertRow(*record, force ? 1 : 0)) {
    std::string fileName = record->fileName.str();
    ConvertForPalm(*record, fileName);
  }
  Close();
  return TRUE;
}

BOOL CPalmDataStore::GetDeletedOnPalm(DWORD* recordId, std::string* fileName) {
  // The rows are read at the first call and the database closed again, so that the caller can
  // apply and mark each deletion while it walks them.
  if (queryPending_) {
    queryPending_ = FALSE;
    if (!Open(kBusyMs)) return FALSE;
    if (statement_->Query("select * from tbl_palmData where dwRecordID != 0 and deletedPalm = 1 and deletedPC != 1")) {
      while (statement_->Step()) {
        uint64_t id = 0;
        const char* name = statement_->GetColumnText(6);
        // An id that does not fit a DWORD, or a row without a name, is skipped.
        if (statement_->GetColumnULong(0, id) && id <= 0xFFFFFFFFu && name) deletedOnPalm_.emplace_back(DWORD(id), name);
      }
    }
    Close();
  }
  if (deletedOnPalm_.empty()) return FALSE;
  if (recordId) *recordId = deletedOnPalm_.front().first;
  if (fileName) *fileName = deletedOnPalm_.front().second;
  deletedOnPalm_.erase(deletedOnPalm_.begin());
  return TRUE;
}

// Setting deletedPC takes the row out of the query in GetDeletedOnPalm, so the deletion is not
// handed out again.
BOOL CPalmDataStore::MarkDeletionApplied(const std::string& fileName) {
  return MarkDeletedOnPC(fileName);
}

// Unless always is set, the file stays while its article is among the first limit articles.
// ConvertArticle skips an article whose file exists, so removing it is what allows a new
// conversion.
void CPalmDataStore::RemovePalmDataFile(const std::string& fileName, int limit, BOOL always) {
  if (!articles_) return;
  std::filesystem::path file = PalmFile("PalmData", fileName);
  std::error_code ec;
  if (file.empty() || !std::filesystem::exists(file, ec)) return;
  if (!always) {
    int count = std::min(limit, articles_->GetSize());
    for (int i = 0; i < count; ++i)
      if (articles_->GetAt(i)->fileName == fileName) return;
  }
  std::filesystem::remove(file, ec);
}

// Needs articles_ set. Matches by file name; for read state the article wins over the record. gone
// receives the number of records without an article.
BOOL CPalmDataStore::ReconcileWithArticles(int* gone) {
  *gone = 0;
  BOOL changed = FALSE;
  for (size_t i = 0; i < records_.size(); ++i) {
    const CArticleRecord* found = nullptr;
    for (const CArticleRecord* r : *articles_)
      if (r->fileName == records_[i].fileName) {
        found = r;
        break;
      }
    if (!found) {
      MarkGoneFromPC(i);
      ++*gone;
      changed = TRUE;
    } else if (uint32_t(IsRead(*found)) != records_[i].read) {
      records_[i].read = uint32_t(IsRead(*found));
      MarkReadChanged(i);
      changed = TRUE;
    }
  }
  return changed;
}

void CPalmDataStore::ExchangeWithConduit(const CArticleIndex* articles, int limit) {
  if (!articles) return;
  // A database that cannot be opened skips only the table; the exchange file is still handled.
  if (Open(kBusyMs)) {
    int n = 0;
    if (statement_->Query("select * from tbl_palmData where forceSend = 0 and dwRecordID = 0 ")) n = statement_->CountRows();
    statement_->Finalize();
    // Only successful inserts count, so listed articles use up no room: with limit 5 and three
    // pending rows, up to two new ones are added.
    for (int i = 0, added = 0; n + added < limit && i < articles->GetSize(); ++i)
      if (InsertRow(*articles->GetAt(i), 0)) ++added;
  }
  articles_ = articles;
  std::filesystem::path exchange = palmFolder_ / "urlData.dat";
  std::string bytes;
  std::error_code ec;
  bool existed = std::filesystem::exists(exchange, ec);
  if (existed ? !paths::ReadFile(exchange, &bytes) : !paths::WriteFileAtomic(exchange, "")) {
    Close();
    return;
  }
  records_.clear();
  Close();
  char reserved[3] = {0, 0, 0};
  std::vector<PalmArticleRecord> read;
  ReadExchangeFile(bytes, read, reserved);
  for (PalmArticleRecord& r : read) {
    // A record without an id is dropped here and built afresh below if its article is still in
    // range.
    if (r.recordId == 0) {
      RemovePalmDataFile(r.fileName, limit, FALSE);
    } else {
      RemovePalmDataFile(r.fileName, limit, TRUE);
      records_.push_back(std::move(r));
    }
  }
  size_t kept = records_.size();
  int gone = 0;
  BOOL changed = ReconcileWithArticles(&gone);
  // Each record whose article is gone widens the range by one: limit 10 with two gone looks at the
  // first 12 articles. Only the kept records are searched for duplicates.
  for (int i = 0; i < gone + limit && i < articles->GetSize(); ++i) {
    const CArticleRecord& a = *articles->GetAt(i);
    bool present = false;
    for (size_t k = 0; k < kept && !present; ++k) present = records_[k].fileName == a.fileName;
    if (present) continue;
    PalmArticleRecord r;
    r.fileName = a.fileName;
    r.sourceName = a.source;
    r.fileHeading = a.title;
    r.articleTime = r.downloadTime = a.receivedTime;
    r.lastViewedTime = a.lastViewed;
    r.read = uint32_t(IsRead(a));
    std::string fileName = a.fileName.str();
    ConvertForPalm(a, fileName);
    if (!fileName.empty()) records_.push_back(std::move(r));
  }
  if (records_.size() != kept || changed) {
    std::string out;
    Put(out, uint32_t(records_.size()));
    out += '\0';
    // The reserved bytes go back as they were read.
    out.append(reserved, 3);
    for (const PalmArticleRecord& r : records_) out += r.Bytes();
    // The conduit reads this file: a crash or a full disk must leave the old one whole.
    paths::WriteFileAtomic(exchange, out);
  }
}

// Pending rows that are not forced are removed even when enabled is FALSE; only the refill depends
// on it. A failed Open leaves statement_ null, which ends the work here.
void CPalmDataStore::RebuildPendingList(const CArticleIndex* articles, int, int limit, BOOL enabled) {
  Open(kBusyMs);
  bool ok = statement_ && statement_->Exec("delete from tbl_palmData where dwRecordID = 0 and forceSend = 0");
  if (enabled && ok) ExchangeWithConduit(articles, limit);
  Close();
}

}  // namespace cv::devxfer
