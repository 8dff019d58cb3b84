// An open database of a volume: its walk order, position, and the typed record reads and writes.
#define CV_CEDB_INTERNAL
#include "platform/cedb/SqlStmt.h"
#include "platform/cedb/cedb.h"

#include <algorithm>

namespace cv::cedb {

using detail::CodeOf;
using detail::Prepare;
using detail::Stmt;

namespace detail {
std::vector<SortOrder> DecodeSortOrders(const char* text);
}

PropVal PropVal::Number(CEPROPID id, uint32_t value) {
  PropVal p;
  p.propid = id;
  p.num = value;
  return p;
}

PropVal PropVal::Text(CEPROPID id, std::u16string value) {
  PropVal p;
  p.propid = id;
  p.str = std::move(value);
  return p;
}

PropVal PropVal::Remove(CEPROPID id) {
  PropVal p;
  p.propid = id;
  p.flags = CEDB_PROPDELETE;
  return p;
}

namespace {

bool IsNumberType(uint16_t type) {
  return type == CEVT_I2 || type == CEVT_I4 || type == CEVT_BOOL || type == CEVT_UI2 || type == CEVT_UI4;
}
bool IsKnownType(uint16_t type) { return IsNumberType(type) || type == CEVT_LPWSTR || type == CEVT_BLOB; }

// Signed types are stored sign-extended, so that they sort by value.
int64_t StoredNumber(const PropVal& p) {
  switch (PropType(p.propid)) {
    case CEVT_I2: return int16_t(p.num & 0xFFFF);
    case CEVT_I4: return int32_t(p.num);
    case CEVT_UI2: return p.num & 0xFFFF;
    case CEVT_BOOL: return p.num ? 1 : 0;
    default: return p.num;
  }
}

void FillValue(sqlite3_stmt* s, int first, PropVal& p) {
  p.flags = 0;
  uint16_t type = PropType(p.propid);
  if (type == CEVT_LPWSTR) {
    const void* text = sqlite3_column_text16(s, first + 1);
    int bytes = sqlite3_column_bytes16(s, first + 1);
    p.str.assign(text ? static_cast<const char16_t*>(text) : u"", size_t(bytes) / 2);
  } else if (type == CEVT_BLOB) {
    const void* data = sqlite3_column_blob(s, first + 2);
    int bytes = sqlite3_column_bytes(s, first + 2);
    p.blob.assign(data ? static_cast<const char*>(data) : "", size_t(bytes));
  } else {
    p.num = uint32_t(sqlite3_column_int64(s, first));
  }
}

}  // namespace

int Database::Open(Volume& volume, std::string_view name, CEPROPID sortProp, uint32_t flags,
                   std::unique_ptr<Database>& out) {
  out.reset();
  CEOID oid = 0;
  int code = volume.FindDatabase(name, oid);
  if (code) return code;
  return OpenByOid(volume, oid, sortProp, flags, out);
}

int Database::OpenByOid(Volume& volume, CEOID oid, CEPROPID sortProp, uint32_t flags, std::unique_ptr<Database>& out) {
  out.reset();
  Stmt s = Prepare(volume.Handle(), "SELECT name, type, sorts FROM dbs WHERE oid = ?1");
  if (!s) return kErrInternal;
  sqlite3_bind_int64(s.get(), 1, oid);
  int rc = sqlite3_step(s.get());
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? kErrFileNotFound : CodeOf(rc);
  std::unique_ptr<Database> db(new Database(volume));
  db->oid_ = oid;
  db->info_.name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
  db->info_.type = uint32_t(sqlite3_column_int64(s.get(), 1));
  db->info_.sortOrders = detail::DecodeSortOrders(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2)));
  db->autoIncrement_ = (flags & CEDB_AUTOINCREMENT) != 0;
  const auto& sorts = db->info_.sortOrders;
  if (sortProp != 0) {
    auto it = std::find_if(sorts.begin(), sorts.end(), [&](const SortOrder& o) { return o.propid == sortProp; });
    if (it == sorts.end()) return kErrInvalidParameter;
    db->order_ = *it;
    db->ordered_ = true;
  } else if (!sorts.empty()) {
    // Without a sort property the walk follows the first sort order, so that a search that
    // stops at the first greater key still finds every key.
    db->order_ = sorts.front();
    db->ordered_ = true;
  }
  int code = db->Reload();
  if (code) return code;
  out = std::move(db);
  return 0;
}

int Database::Reload() {
  walk_.clear();
  pos_ = 0;
  std::string sql;
  if (ordered_) {
    const char* dir = (order_.flags & CEDB_SORT_DESCENDING) ? " DESC" : "";
    const char* collation = (order_.flags & CEDB_SORT_CASEINSENSITIVE) ? "CEFOLD" : "BINARY";
    sql = "SELECT r.oid FROM recs r LEFT JOIN props p ON p.rec = r.oid AND p.propid = ?2 WHERE r.db = ?1 ORDER BY ";
    sql += (order_.flags & CEDB_SORT_UNKNOWNFIRST) ? "(p.rec IS NULL) DESC, " : "(p.rec IS NULL), ";
    sql += std::string("p.num") + dir + ", p.str COLLATE " + collation + dir + ", p.blob" + dir + ", r.oid";
  } else {
    sql = "SELECT oid FROM recs WHERE db = ?1 ORDER BY oid";
  }
  Stmt s = Prepare(volume_.Handle(), sql);
  if (!s) return kErrInternal;
  sqlite3_bind_int64(s.get(), 1, oid_);
  if (ordered_) sqlite3_bind_int64(s.get(), 2, order_.propid);
  int rc;
  while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) walk_.push_back(CEOID(sqlite3_column_int64(s.get(), 0)));
  return rc == SQLITE_DONE ? 0 : CodeOf(rc);
}

int Database::SeekFirst(CEOID* oid) { return SeekToIndex(0, oid); }

int Database::SeekToIndex(uint32_t index, CEOID* oid) {
  if (oid) *oid = 0;
  int code = Reload();
  if (code) return code;
  if (index >= walk_.size()) {
    pos_ = walk_.size();
    return kErrNoMoreItems;
  }
  pos_ = index;
  if (oid) *oid = walk_[pos_];
  return 0;
}

int Database::SeekToOid(CEOID oid) {
  int code = Reload();
  if (code) return code;
  auto it = std::find(walk_.begin(), walk_.end(), oid);
  if (it == walk_.end()) {
    pos_ = walk_.size();
    return kErrFileNotFound;
  }
  pos_ = size_t(it - walk_.begin());
  return 0;
}

int Database::Count(uint32_t& count) const {
  count = 0;
  Stmt s = Prepare(volume_.Handle(), "SELECT COUNT(*) FROM recs WHERE db = ?1");
  if (!s) return kErrInternal;
  sqlite3_bind_int64(s.get(), 1, oid_);
  int rc = sqlite3_step(s.get());
  if (rc != SQLITE_ROW) return CodeOf(rc);
  count = uint32_t(sqlite3_column_int64(s.get(), 0));
  return 0;
}

int Database::Read(std::vector<PropVal>& props, CEOID* oid, const std::vector<CEPROPID>& which) {
  props.clear();
  if (oid) *oid = 0;
  Stmt exists = Prepare(volume_.Handle(), "SELECT 1 FROM recs WHERE oid = ?1 AND db = ?2");
  Stmt all = Prepare(volume_.Handle(), "SELECT num, str, blob, propid FROM props WHERE rec = ?1 ORDER BY propid");
  if (!exists || !all) return kErrInternal;
  // Records deleted since the last seek are passed over.
  while (pos_ < walk_.size()) {
    CEOID rec = walk_[pos_];
    sqlite3_reset(exists.get());
    sqlite3_bind_int64(exists.get(), 1, rec);
    sqlite3_bind_int64(exists.get(), 2, oid_);
    int rc = sqlite3_step(exists.get());
    if (rc == SQLITE_DONE) {
      ++pos_;
      continue;
    }
    if (rc != SQLITE_ROW) return CodeOf(rc);
    sqlite3_bind_int64(all.get(), 1, rec);
    std::vector<PropVal> found;
    while ((rc = sqlite3_step(all.get())) == SQLITE_ROW) {
      PropVal p;
      p.propid = CEPROPID(sqlite3_column_int64(all.get(), 3));
      FillValue(all.get(), 0, p);
      found.push_back(std::move(p));
    }
    if (rc != SQLITE_DONE) return CodeOf(rc);
    if (which.empty()) {
      props = std::move(found);
    } else {
      for (CEPROPID id : which) {
        auto it = std::find_if(found.begin(), found.end(), [&](const PropVal& p) { return p.propid == id; });
        if (it != found.end()) {
          props.push_back(*it);
        } else {
          PropVal missing;
          missing.propid = id;
          missing.flags = CEDB_PROPNOTFOUND;
          props.push_back(std::move(missing));
        }
      }
    }
    if (oid) *oid = rec;
    if (autoIncrement_) ++pos_;
    return 0;
  }
  return kErrNoMoreItems;
}

int Database::Touch() {
  Stmt s = Prepare(volume_.Handle(), "UPDATE dbs SET changes = changes + 1 WHERE oid = ?1");
  if (!s) return kErrInternal;
  sqlite3_bind_int64(s.get(), 1, oid_);
  return CodeOf(sqlite3_step(s.get()));
}

int Database::Write(CEOID oid, const std::vector<PropVal>& props, CEOID* written) {
  if (written) *written = 0;
  for (const PropVal& p : props)
    if (!IsKnownType(PropType(p.propid))) return kErrInvalidParameter;
  sqlite3* db = volume_.Handle();
  Volume::Transaction t(volume_);
  if (!t.Active()) return kErrInternal;
  CEOID rec = oid;
  if (rec == 0) {
    if (sqlite3_exec(db, "INSERT INTO objs DEFAULT VALUES", nullptr, nullptr, nullptr) != SQLITE_OK)
      return CodeOf(sqlite3_errcode(db));
    rec = CEOID(sqlite3_last_insert_rowid(db));
    Stmt s = Prepare(db, "INSERT INTO recs(oid, db) VALUES (?1, ?2)");
    if (!s) return kErrInternal;
    sqlite3_bind_int64(s.get(), 1, rec);
    sqlite3_bind_int64(s.get(), 2, oid_);
    int rc = sqlite3_step(s.get());
    if (rc != SQLITE_DONE) return CodeOf(rc);
  } else {
    Stmt s = Prepare(db, "SELECT 1 FROM recs WHERE oid = ?1 AND db = ?2");
    if (!s) return kErrInternal;
    sqlite3_bind_int64(s.get(), 1, rec);
    sqlite3_bind_int64(s.get(), 2, oid_);
    if (sqlite3_step(s.get()) != SQLITE_ROW) return kErrFileNotFound;
  }
  Stmt put = Prepare(db, "INSERT OR REPLACE INTO props(rec, propid, num, str, blob) VALUES (?1, ?2, ?3, ?4, ?5)");
  Stmt drop = Prepare(db, "DELETE FROM props WHERE rec = ?1 AND propid = ?2");
  if (!put || !drop) return kErrInternal;
  for (const PropVal& p : props) {
    sqlite3_stmt* s = (p.flags & CEDB_PROPDELETE) ? drop.get() : put.get();
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
    sqlite3_bind_int64(s, 1, rec);
    sqlite3_bind_int64(s, 2, p.propid);
    if (s == put.get()) {
      uint16_t type = PropType(p.propid);
      if (type == CEVT_LPWSTR)
        sqlite3_bind_text16(s, 4, p.str.data(), int(p.str.size() * 2), SQLITE_TRANSIENT);
      else if (type == CEVT_BLOB)
        sqlite3_bind_blob(s, 5, p.blob.data(), int(p.blob.size()), SQLITE_TRANSIENT);
      else
        sqlite3_bind_int64(s, 3, StoredNumber(p));
    }
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) return CodeOf(rc);
  }
  int code = Touch();
  if (code) return code;
  if (!t.Commit()) return kErrInternal;
  if (written) *written = rec;
  return 0;
}

int Database::Delete(CEOID oid) {
  sqlite3* db = volume_.Handle();
  Volume::Transaction t(volume_);
  if (!t.Active()) return kErrInternal;
  Stmt s = Prepare(db, "DELETE FROM recs WHERE oid = ?1 AND db = ?2");
  if (!s) return kErrInternal;
  sqlite3_bind_int64(s.get(), 1, oid);
  sqlite3_bind_int64(s.get(), 2, oid_);
  int rc = sqlite3_step(s.get());
  if (rc != SQLITE_DONE) return CodeOf(rc);
  if (sqlite3_changes(db) == 0) return kErrFileNotFound;
  Stmt o = Prepare(db, "DELETE FROM objs WHERE oid = ?1");
  if (!o) return kErrInternal;
  sqlite3_bind_int64(o.get(), 1, oid);
  if (sqlite3_step(o.get()) != SQLITE_DONE) return kErrInternal;
  int code = Touch();
  if (code) return code;
  return t.Commit() ? 0 : kErrInternal;
}

}  // namespace cv::cedb
