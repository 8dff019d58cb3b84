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
// Turns the sorts column of a database's row back into its list of sort orders, for OpenByOid.
std::vector<SortOrder> DecodeSortOrders(const char* text);
}

// The id must carry a number type: Write chooses the column by the type inside the id, not by the
// function that made the value.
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

// Asks Write to delete the property. No value is needed, but the type in the id must still be a
// known one, or Write refuses the whole call.
PropVal PropVal::Remove(CEPROPID id) {
  PropVal p;
  p.propid = id;
  p.flags = CEDB_PROPDELETE;
  return p;
}

namespace {

// The types kept in the num column; text and blobs have columns of their own.
bool IsNumberType(uint16_t type) {
  return type == CEVT_I2 || type == CEVT_I4 || type == CEVT_BOOL || type == CEVT_UI2 || type == CEVT_UI4;
}
bool IsKnownType(uint16_t type) { return IsNumberType(type) || type == CEVT_LPWSTR || type == CEVT_BLOB; }

// Signed types are stored sign-extended, so that they sort by value.
int64_t StoredNumber(const PropVal& p) {
  // The 16-bit value 0xFFFF is stored as -1 under CEVT_I2, and so sorts before 0, but as 65535
  // under CEVT_UI2. Any nonzero CEVT_BOOL becomes 1, so that equal truths sort as equal.
  switch (PropType(p.propid)) {
    case CEVT_I2: return int16_t(p.num & 0xFFFF);
    case CEVT_I4: return int32_t(p.num);
    case CEVT_UI2: return p.num & 0xFFFF;
    case CEVT_BOOL: return p.num ? 1 : 0;
    default: return p.num;
  }
}

// Reads one value from three neighbouring columns, num, str and blob in that order, starting at
// first. The caller sets p.propid beforehand, since its type decides which column is read; each
// SELECT used with it must keep this order.
void FillValue(sqlite3_stmt* s, int first, PropVal& p) {
  p.flags = 0;
  uint16_t type = PropType(p.propid);
  if (type == CEVT_LPWSTR) {
    // The text is fetched before its length, because fetching may convert it to UTF-16 and the
    // length has to be that of the converted form. A NULL column gives length 0 and so an empty
    // string.
    const void* text = sqlite3_column_text16(s, first + 1);
    int bytes = sqlite3_column_bytes16(s, first + 1);
    p.str.assign(text ? static_cast<const char16_t*>(text) : u"", size_t(bytes) / 2);
  } else if (type == CEVT_BLOB) {
    const void* data = sqlite3_column_blob(s, first + 2);
    int bytes = sqlite3_column_bytes(s, first + 2);
    p.blob.assign(data ? static_cast<const char*>(data) : "", size_t(bytes));
  } else {
    // Keeps the low 32 bits: a CEVT_I2 stored as -1 comes back as 0xFFFFFFFF, not 0xFFFF.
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

// Loads the database's row, picks the walk order and fills the walk. out receives the object only
// after all of this has worked and is empty on every failure.
int Database::OpenByOid(Volume& volume, CEOID oid, CEPROPID sortProp, uint32_t flags, std::unique_ptr<Database>& out) {
  out.reset();
  Stmt s = Prepare(volume.Handle(), "SELECT name, type, sorts FROM dbs WHERE oid = ?1");
  if (!s) return kErrInternal;
  sqlite3_bind_int64(s.get(), 1, oid);
  int rc = sqlite3_step(s.get());
  // No row means that no database has this oid; any other result is an SQLite error.
  if (rc != SQLITE_ROW) return rc == SQLITE_DONE ? kErrFileNotFound : CodeOf(rc);
  std::unique_ptr<Database> db(new Database(volume));
  db->oid_ = oid;
  db->info_.name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
  db->info_.type = uint32_t(sqlite3_column_int64(s.get(), 1));
  db->info_.sortOrders = detail::DecodeSortOrders(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2)));
  db->autoIncrement_ = (flags & CEDB_AUTOINCREMENT) != 0;
  const auto& sorts = db->info_.sortOrders;
  if (sortProp != 0) {
    // Only a sort order stored with the database can be asked for, because the direction, case
    // rule and place of missing values come from its flags.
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

// Rebuilds walk_, the list of record oids in walk order, and puts the position at its start. The
// list is a snapshot: Read does not refresh it, so records added or re-sorted by later writes show
// up only after the next seek.
int Database::Reload() {
  walk_.clear();
  pos_ = 0;
  std::string sql;
  if (ordered_) {
    const char* dir = (order_.flags & CEDB_SORT_DESCENDING) ? " DESC" : "";
    // CEFOLD is not one of SQLite's own collations; it must be registered on the connection, or
    // the statement cannot be prepared.
    const char* collation = (order_.flags & CEDB_SORT_CASEINSENSITIVE) ? "CEFOLD" : "BINARY";
    // The LEFT JOIN keeps records that lack the sort property; a plain join would drop them from
    // the walk.
    sql = "SELECT r.oid FROM recs r LEFT JOIN props p ON p.rec = r.oid AND p.propid = ?2 WHERE r.db = ?1 ORDER BY ";
    // For a record without the property, p.rec IS NULL is 1, so DESC puts such records first and
    // the default puts them last, whatever the direction of the values.
    sql += (order_.flags & CEDB_SORT_UNKNOWNFIRST) ? "(p.rec IS NULL) DESC, " : "(p.rec IS NULL), ";
    // Write fills just one of the three value columns, so the other two tie as NULL and the one in
    // use decides. The oid at the end gives records with equal values a fixed order.
    sql += std::string("p.num") + dir + ", p.str COLLATE " + collation + dir + ", p.blob" + dir + ", r.oid";
  } else {
    sql = "SELECT oid FROM recs WHERE db = ?1 ORDER BY oid";
  }
  sqlite3_stmt* s = volume_.Statement(sql.c_str());
  if (!s) return kErrInternal;
  sqlite3_bind_int64(s, 1, oid_);
  if (ordered_) sqlite3_bind_int64(s, 2, order_.propid);
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) walk_.push_back(CEOID(sqlite3_column_int64(s, 0)));
  // Statements got from volume_.Statement are reset, not finalized; one left standing on a row
  // would keep its read open.
  sqlite3_reset(s);
  return rc == SQLITE_DONE ? 0 : CodeOf(rc);
}

int Database::SeekFirst(CEOID* oid) { return SeekToIndex(0, oid); }

// Reloads first, so the index counts in the present order.
int Database::SeekToIndex(uint32_t index, CEOID* oid) {
  if (oid) *oid = 0;
  int code = Reload();
  if (code) return code;
  if (index >= walk_.size()) {
    // Past the end the position moves to the end too, so that a following Read reports
    // kErrNoMoreItems and not some earlier record.
    pos_ = walk_.size();
    return kErrNoMoreItems;
  }
  pos_ = index;
  if (oid) *oid = walk_[pos_];
  return 0;
}

// Finds the record by walking the fresh list, so the cost grows with the size of the database. If
// the record is missing, the old position is lost and the walk stands at its end.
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

// Asks the store and not walk_, so the count can differ from the length of the walk when records
// were written or deleted since the last seek.
int Database::Count(uint32_t& count) const {
  count = 0;
  sqlite3_stmt* s = volume_.Statement("SELECT COUNT(*) FROM recs WHERE db = ?1");
  if (!s) return kErrInternal;
  sqlite3_bind_int64(s, 1, oid_);
  int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) count = uint32_t(sqlite3_column_int64(s, 0));
  sqlite3_reset(s);
  return rc == SQLITE_ROW ? 0 : CodeOf(rc);
}

namespace {

// The properties of a record, all of them or the listed ones in the order asked (missing ones
// flagged). kErrFileNotFound when the record is not one of the database's.
int ReadProps(const Volume& volume, CEOID database, CEOID rec, std::vector<PropVal>& props,
              const std::vector<CEPROPID>& which) {
  props.clear();
  // Checked separately because a record without properties and a record that does not exist would
  // both give no rows from props.
  sqlite3_stmt* exists = volume.Statement("SELECT 1 FROM recs WHERE oid = ?1 AND db = ?2");
  if (!exists) return kErrInternal;
  sqlite3_bind_int64(exists, 1, rec);
  sqlite3_bind_int64(exists, 2, database);
  int rc = sqlite3_step(exists);
  sqlite3_reset(exists);
  if (rc == SQLITE_DONE) return kErrFileNotFound;
  if (rc != SQLITE_ROW) return CodeOf(rc);
  sqlite3_stmt* all = volume.Statement("SELECT num, str, blob, propid FROM props WHERE rec = ?1 ORDER BY propid");
  if (!all) return kErrInternal;
  sqlite3_bind_int64(all, 1, rec);
  std::vector<PropVal> found;
  while ((rc = sqlite3_step(all)) == SQLITE_ROW) {
    PropVal p;
    p.propid = CEPROPID(sqlite3_column_int64(all, 3));
    FillValue(all, 0, p);
    found.push_back(std::move(p));
  }
  sqlite3_reset(all);
  if (rc != SQLITE_DONE) return CodeOf(rc);
  // An empty list asks for everything, which comes in order of property id.
  if (which.empty()) {
    props = std::move(found);
    return 0;
  }
  for (CEPROPID id : which) {
    auto it = std::find_if(found.begin(), found.end(), [&](const PropVal& p) { return p.propid == id; });
    if (it != found.end()) {
      // Copied, not moved, so that an id asked for twice gets its value both times.
      props.push_back(*it);
    } else {
      PropVal missing;
      missing.propid = id;
      // A placeholder keeps props in step with which: the value at index i belongs to the id at
      // index i.
      missing.flags = CEDB_PROPNOTFOUND;
      props.push_back(std::move(missing));
    }
  }
  return 0;
}

}  // namespace

// Reads the record at the position. Without CEDB_AUTOINCREMENT the position stays, and the next
// call reads the same record again.
int Database::Read(std::vector<PropVal>& props, CEOID* oid, const std::vector<CEPROPID>& which) {
  props.clear();
  if (oid) *oid = 0;
  // Records deleted since the last seek are passed over.
  while (pos_ < walk_.size()) {
    CEOID rec = walk_[pos_];
    int code = ReadProps(volume_, oid_, rec, props, which);
    if (code == kErrFileNotFound) {
      ++pos_;
      continue;
    }
    // Any other failure leaves the position alone, so the same record can be tried again.
    if (code) return code;
    if (oid) *oid = rec;
    if (autoIncrement_) ++pos_;
    return 0;
  }
  return kErrNoMoreItems;
}

// Reads by oid alone; neither the walk nor the position is used or changed.
int Database::ReadRecord(CEOID oid, std::vector<PropVal>& props, const std::vector<CEPROPID>& which) {
  return ReadProps(volume_, oid_, oid, props, which);
}

// Hands over the value of one property for each record that has it, in order of oid. Records
// without it are left out, and the walk is not touched.
int Database::Scan(CEPROPID prop, const std::function<void(CEOID, const PropVal&)>& each) {
  sqlite3_stmt* s = volume_.Statement(
      "SELECT p.num, p.str, p.blob, r.oid FROM recs r JOIN props p ON p.rec = r.oid AND p.propid = ?2"
      " WHERE r.db = ?1 ORDER BY r.oid");
  if (!s) return kErrInternal;
  sqlite3_bind_int64(s, 1, oid_);
  sqlite3_bind_int64(s, 2, prop);
  // Taken whole before the callbacks run, so that they may use the volume.
  std::vector<std::pair<CEOID, PropVal>> found;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    PropVal p;
    p.propid = prop;
    FillValue(s, 0, p);
    found.emplace_back(CEOID(sqlite3_column_int64(s, 3)), std::move(p));
  }
  sqlite3_reset(s);
  // A failure partway reports the error before a single callback has run.
  if (rc != SQLITE_DONE) return CodeOf(rc);
  for (const auto& [oid, value] : found) each(oid, value);
  return 0;
}

// Raises the database's change counter. Write and Delete call it inside their transactions, so
// that the counter and the data are committed together.
int Database::Touch() {
  sqlite3_stmt* s = volume_.Statement("UPDATE dbs SET changes = changes + 1 WHERE oid = ?1");
  if (!s) return kErrInternal;
  sqlite3_bind_int64(s, 1, oid_);
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  return CodeOf(rc);
}

// An oid of 0 makes a new record; any other must name a record of this database, whose unlisted
// properties keep their values. Each failure returns before a successful Commit, with *written at
// 0.
int Database::Write(CEOID oid, const std::vector<PropVal>& props, CEOID* written) {
  if (written) *written = 0;
  // All types are checked before the transaction begins, so one bad property refuses the call
  // before anything is written.
  for (const PropVal& p : props)
    if (!IsKnownType(PropType(p.propid))) return kErrInvalidParameter;
  sqlite3* db = volume_.Handle();
  Volume::Transaction t(volume_);
  if (!t.Active()) return kErrInternal;
  CEOID rec = oid;
  if (rec == 0) {
    // The row in objs supplies the new record's oid.
    sqlite3_stmt* obj = volume_.Statement("INSERT INTO objs DEFAULT VALUES");
    if (!obj) return kErrInternal;
    int rc = sqlite3_step(obj);
    sqlite3_reset(obj);
    if (rc != SQLITE_DONE) return CodeOf(rc);
    // Has to be read before the insert into recs, since it tells of the connection's latest
    // insert.
    rec = CEOID(sqlite3_last_insert_rowid(db));
    sqlite3_stmt* s = volume_.Statement("INSERT INTO recs(oid, db) VALUES (?1, ?2)");
    if (!s) return kErrInternal;
    sqlite3_bind_int64(s, 1, rec);
    sqlite3_bind_int64(s, 2, oid_);
    rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return CodeOf(rc);
  } else {
    // Without this check, properties could be written to a record of another database, because the
    // props rows carry only the record's oid.
    sqlite3_stmt* s = volume_.Statement("SELECT 1 FROM recs WHERE oid = ?1 AND db = ?2");
    if (!s) return kErrInternal;
    sqlite3_bind_int64(s, 1, rec);
    sqlite3_bind_int64(s, 2, oid_);
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_ROW) return kErrFileNotFound;
  }
  sqlite3_stmt* put =
      volume_.Statement("INSERT OR REPLACE INTO props(rec, propid, num, str, blob) VALUES (?1, ?2, ?3, ?4, ?5)");
  sqlite3_stmt* drop = volume_.Statement("DELETE FROM props WHERE rec = ?1 AND propid = ?2");
  if (!put || !drop) return kErrInternal;
  for (const PropVal& p : props) {
    sqlite3_stmt* s = (p.flags & CEDB_PROPDELETE) ? drop : put;
    sqlite3_reset(s);
    // A reset keeps the bound values. Without clearing them, the text of one property would be
    // stored again beside the number of the next.
    sqlite3_clear_bindings(s);
    sqlite3_bind_int64(s, 1, rec);
    sqlite3_bind_int64(s, 2, p.propid);
    if (s == put) {
      // Only the column of the property's type is bound; the other two stay NULL, as the ORDER BY
      // in Reload expects.
      uint16_t type = PropType(p.propid);
      if (type == CEVT_LPWSTR)
        sqlite3_bind_text16(s, 4, p.str.data(), int(p.str.size() * 2), SQLITE_TRANSIENT);
      else if (type == CEVT_BLOB)
        sqlite3_bind_blob(s, 5, p.blob.data(), int(p.blob.size()), SQLITE_TRANSIENT);
      else
        sqlite3_bind_int64(s, 3, StoredNumber(p));
    }
    int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE) return CodeOf(rc);
  }
  int code = Touch();
  if (code) return code;
  if (!t.Commit()) return kErrInternal;
  if (written) *written = rec;
  return 0;
}

// Removes the record's row in recs and its row in objs in one transaction. walk_ keeps the oid
// until the next seek; Read steps over it.
int Database::Delete(CEOID oid) {
  sqlite3* db = volume_.Handle();
  Volume::Transaction t(volume_);
  if (!t.Active()) return kErrInternal;
  sqlite3_stmt* s = volume_.Statement("DELETE FROM recs WHERE oid = ?1 AND db = ?2");
  if (!s) return kErrInternal;
  sqlite3_bind_int64(s, 1, oid);
  sqlite3_bind_int64(s, 2, oid_);
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  if (rc != SQLITE_DONE) return CodeOf(rc);
  // Asked before the next statement runs, as it counts the rows of the latest DELETE. Zero means
  // the oid is not a record of this database, and the row in objs is then left alone.
  if (sqlite3_changes(db) == 0) return kErrFileNotFound;
  sqlite3_stmt* o = volume_.Statement("DELETE FROM objs WHERE oid = ?1");
  if (!o) return kErrInternal;
  sqlite3_bind_int64(o, 1, oid);
  rc = sqlite3_step(o);
  sqlite3_reset(o);
  if (rc != SQLITE_DONE) return kErrInternal;
  int code = Touch();
  if (code) return code;
  return t.Commit() ? 0 : kErrInternal;
}

}  // namespace cv::cedb
