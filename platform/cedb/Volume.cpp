// A mounted database volume: the SQLite file, its schema, its databases and transactions.
#define CV_CEDB_INTERNAL
#include "platform/cedb/SqlStmt.h"
#include "platform/cedb/cedb.h"

#include <cstdio>
#include <cstring>
#include <system_error>

namespace cv::cedb {

using detail::CodeOf;
using detail::Prepare;
using detail::Stmt;

namespace {

// SQLite gives lengths in bytes, so each is halved to count char16_t units: 10 bytes are 5 units.
// The casts rely on the aligned UTF-16 encoding that Mount registers this function with.
int FoldCollation(void*, int lenA, const void* a, int lenB, const void* b) {
  std::u16string_view x(static_cast<const char16_t*>(a), size_t(lenA) / 2);
  std::u16string_view y(static_cast<const char16_t*>(b), size_t(lenB) / 2);
  return CompareNoCase(x, y);
}

// Writes each sort order as "propid:flags;" in decimal, so {65567, 1} becomes "65567:1;". Two
// 32-bit numbers, the separators and the terminator need at most 23 bytes of the buffer. An empty
// list gives an empty string, which the NOT NULL sorts column accepts.
std::string EncodeSorts(const std::vector<SortOrder>& sorts) {
  std::string out;
  for (const SortOrder& s : sorts) {
    char item[32];
    std::snprintf(item, sizeof item, "%u:%u;", s.propid, s.flags);
    out += item;
  }
  return out;
}

std::vector<SortOrder> DecodeSorts(const char* text) {
  std::vector<SortOrder> out;
  while (text && *text) {
    unsigned id = 0, flags = 0;
    int used = 0;
    // sscanf returns 2 even when the semicolon is missing, but %n is stored only after it has
    // matched. So used == 0 marks a cut-off item, and decoding stops there with the earlier items
    // kept.
    if (std::sscanf(text, "%u:%u;%n", &id, &flags, &used) != 2 || used == 0) break;
    out.push_back({id, flags});
    text += used;
  }
  return out;
}

// Every object (database or record) takes its identifier from one sequence, so an identifier
// names one object of the volume and is never given out twice.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS objs(oid INTEGER PRIMARY KEY AUTOINCREMENT);"
    "CREATE TABLE IF NOT EXISTS dbs(oid INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE COLLATE NOCASE,"
    " type INTEGER NOT NULL, sorts TEXT NOT NULL, changes INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS recs(oid INTEGER PRIMARY KEY, db INTEGER NOT NULL REFERENCES dbs(oid) ON DELETE CASCADE);"
    "CREATE INDEX IF NOT EXISTS recs_db ON recs(db);"
    "CREATE TABLE IF NOT EXISTS props(rec INTEGER NOT NULL REFERENCES recs(oid) ON DELETE CASCADE,"
    " propid INTEGER NOT NULL, num INTEGER, str TEXT, blob BLOB, PRIMARY KEY(rec, propid)) WITHOUT ROWID;";

}  // namespace

int Volume::Mount(const std::filesystem::path& file, uint32_t disposition, std::unique_ptr<Volume>& out) {
  out.reset();
  std::error_code ec;
  bool exists = std::filesystem::exists(file, ec);
  // A bare file name has an empty parent path, so the current directory is checked in its place.
  if (!std::filesystem::is_directory(file.parent_path().empty() ? "." : file.parent_path(), ec))
    return kErrPathNotFound;
  if (disposition == OPEN_EXISTING && !exists) return kErrFileNotFound;
  if (disposition == CREATE_NEW && exists) return kErrFileExists;
  if (disposition != OPEN_EXISTING && disposition != OPEN_ALWAYS && disposition != CREATE_NEW)
    return kErrInvalidParameter;

  std::unique_ptr<Volume> volume(new Volume());
  volume->file_ = file;
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (exists ? 0 : SQLITE_OPEN_CREATE);
  // SQLite can hand back a connection even when opening fails. It is stored in the volume straight
  // away, so the destructor closes it on the early return.
  int rc = sqlite3_open_v2(file.c_str(), &volume->db_, flags, nullptr);
  if (rc != SQLITE_OK) return CodeOf(rc);
  sqlite3_busy_timeout(volume->db_, 5000);
  // A collation belongs to the connection and is not saved in the file, so every mount has to
  // register it before a statement that names CEFOLD can be prepared.
  sqlite3_create_collation_v2(volume->db_, "CEFOLD", SQLITE_UTF16_ALIGNED, nullptr, FoldCollation, nullptr);
  // A rollback journal (not WAL) keeps the volume one file, which the reader copies whole.
  if (!volume->Exec("PRAGMA foreign_keys=ON") || !volume->Exec("PRAGMA journal_mode=DELETE")) return kErrBadFormat;
  Transaction t(*volume);
  if (!t.Active() || !volume->Exec(kSchema) || !t.Commit()) {
    // A failed Commit runs a ROLLBACK of its own, which can leave the error code at 0. That case
    // becomes kErrInternal, so a failed mount is not reported as success.
    int code = CodeOf(sqlite3_errcode(volume->db_));
    return code ? code : kErrInternal;
  }
  out = std::move(volume);
  return 0;
}

Volume::~Volume() {
  // The cached statements go first: sqlite3_close_v2 keeps a connection alive until its last
  // statement is finalised, and members are destroyed only after this body.
  statements_.clear();
  if (db_) sqlite3_close_v2(db_);
}

void Volume::StmtDeleter::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

// The SQL text is the cache key and the map owns the statement, so callers must not finalise it.
// Asking for the same text again resets the statement, which ends any walk still running on it.
sqlite3_stmt* Volume::Statement(const char* sql) const {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) return nullptr;
    it = statements_.emplace(sql, std::unique_ptr<sqlite3_stmt, StmtDeleter>(s)).first;
  }
  sqlite3_stmt* s = it->second.get();
  sqlite3_reset(s);
  // A reset keeps the bound values, so they are cleared separately; a parameter the caller does
  // not bind is then NULL and not left from the last use.
  sqlite3_clear_bindings(s);
  return s;
}

// One statement, or (for the schema) several; single statements are prepared once.
bool Volume::Exec(const char* sql) const {
  // A semicolon anywhere sends the text to sqlite3_exec, so a single statement that should be
  // cached is written without one.
  if (std::strchr(sql, ';')) return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_stmt* s = Statement(sql);
  if (!s) return false;
  int rc = sqlite3_step(s);
  sqlite3_reset(s);
  return rc == SQLITE_DONE || rc == SQLITE_ROW;
}

int Volume::CreateDatabase(const DatabaseInfo& info, CEOID& oid) {
  oid = 0;
  if (info.name.empty() || info.sortOrders.size() > kMaxSortOrders) return kErrInvalidParameter;
  CEOID existing = 0;
  // The name column compares with NOCASE, so "notes" is refused when "Notes" exists.
  if (FindDatabase(info.name, existing) == 0) return kErrAlreadyExists;
  Transaction t(*this);
  // The objs row exists to draw the next identifier. It is inserted in the same transaction as the
  // dbs row, so a failure on any later return takes back both.
  if (!t.Active() || !Exec("INSERT INTO objs DEFAULT VALUES")) return kErrInternal;
  CEOID id = CEOID(sqlite3_last_insert_rowid(db_));
  Stmt s = Prepare(db_, "INSERT INTO dbs(oid, name, type, sorts) VALUES (?1, ?2, ?3, ?4)");
  if (!s) return kErrInternal;
  std::string sorts = EncodeSorts(info.sortOrders);
  sqlite3_bind_int64(s.get(), 1, id);
  sqlite3_bind_text(s.get(), 2, info.name.data(), int(info.name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int64(s.get(), 3, info.type);
  sqlite3_bind_text(s.get(), 4, sorts.data(), int(sorts.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(s.get());
  if (rc != SQLITE_DONE) return CodeOf(rc);
  if (!t.Commit()) return kErrInternal;
  // The identifier is handed out only after the commit; on every failure the caller sees 0.
  oid = id;
  return 0;
}

// Foreign keys carry the delete on to the database's records and their properties. sqlite3_changes
// leaves out such cascaded rows, so it is 1 for a database that existed and 0 for an unknown
// identifier. The objs row stays.
int Volume::DeleteDatabase(CEOID oid) {
  Stmt s = Prepare(db_, "DELETE FROM dbs WHERE oid = ?1");
  if (!s) return kErrInternal;
  sqlite3_bind_int64(s.get(), 1, oid);
  int rc = sqlite3_step(s.get());
  if (rc != SQLITE_DONE) return CodeOf(rc);
  return sqlite3_changes(db_) ? 0 : kErrFileNotFound;
}

int Volume::FindDatabase(std::string_view name, CEOID& oid) const {
  oid = 0;
  Stmt s = Prepare(db_, "SELECT oid FROM dbs WHERE name = ?1");
  if (!s) return kErrInternal;
  sqlite3_bind_text(s.get(), 1, name.data(), int(name.size()), SQLITE_TRANSIENT);
  int rc = sqlite3_step(s.get());
  if (rc == SQLITE_ROW) {
    oid = CEOID(sqlite3_column_int64(s.get(), 0));
    return 0;
  }
  // SQLITE_DONE without a row means that no database has the name; other results are real
  // failures.
  return rc == SQLITE_DONE ? kErrFileNotFound : CodeOf(rc);
}

// Identifiers only grow, so ordering by oid lists the databases in creation order. A failed
// prepare or step ends the loop, and the list holds what was read until then.
std::vector<DatabaseInfo> Volume::Databases() const {
  std::vector<DatabaseInfo> out;
  Stmt s = Prepare(db_, "SELECT name, type, sorts FROM dbs ORDER BY oid");
  while (s && sqlite3_step(s.get()) == SQLITE_ROW) {
    DatabaseInfo info;
    info.name = reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0));
    info.type = uint32_t(sqlite3_column_int64(s.get(), 1));
    info.sortOrders = DecodeSorts(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 2)));
    out.push_back(std::move(info));
  }
  return out;
}

// Uses the cached statement, since watchers ask repeatedly. An unknown database or a failed query
// counts as 0, so a watcher that last saw 7 notices when the database is deleted.
uint64_t Volume::ChangeCount(CEOID database) const {
  sqlite3_stmt* s = Statement("SELECT changes FROM dbs WHERE oid = ?1");
  if (!s) return 0;
  sqlite3_bind_int64(s, 1, database);
  uint64_t changes = sqlite3_step(s) == SQLITE_ROW ? uint64_t(sqlite3_column_int64(s, 0)) : 0;
  sqlite3_reset(s);
  return changes;
}

// A transaction inside another one is a savepoint of it: only the outermost one commits, and an
// inner one that fails takes back its own part (a write that failed half-way) and nothing else.
// SQLite cancels the whole transaction on some failures (a full disk); an inner one started
// after that is not active, so that nothing is written on its own.
Volume::Transaction::Transaction(Volume& volume) : volume_(volume) {
  if (volume_.depth_ == 0 && sqlite3_get_autocommit(volume_.db_)) {
    // IMMEDIATE takes the write lock now, waiting up to the busy timeout, so that a lock conflict
    // shows here and not at a later write.
    owner_ = active_ = volume_.Exec("BEGIN IMMEDIATE");
  } else {
    // Outside a transaction SAVEPOINT would open one itself and its RELEASE would commit, hence
    // the autocommit check. Nested parts can share one name because SQLite picks the most recent
    // savepoint, provided they end in reverse order.
    active_ = !sqlite3_get_autocommit(volume_.db_) && volume_.Exec("SAVEPOINT cvpart");
  }
  if (active_) ++volume_.depth_;
}

Volume::Transaction::~Transaction() {
  if (!active_) return;
  --volume_.depth_;
  if (owner_) {
    volume_.Exec("ROLLBACK");
  } else if (volume_.Exec("ROLLBACK TO cvpart")) {
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack. Without the RELEASE,
    // an enclosing part of the same name would find this one in place of its own.
    volume_.Exec("RELEASE cvpart");
  }
}

bool Volume::Transaction::Commit() {
  if (!active_) return false;
  // Cleared before the outcome is known, so the destructor does nothing afterwards and a second
  // Commit returns false.
  active_ = false;
  --volume_.depth_;
  // This only merges the part into the enclosing transaction, which can still roll it back.
  if (!owner_) return volume_.Exec("RELEASE cvpart");
  if (volume_.Exec("COMMIT")) return true;
  // A COMMIT that fails, for instance on a busy file, can leave the transaction open. The
  // destructor will no longer end it, so it is rolled back here.
  volume_.Exec("ROLLBACK");
  return false;
}

namespace detail {
// Shared with Database.cpp.
std::vector<SortOrder> DecodeSortOrders(const char* text) { return DecodeSorts(text); }
}  // namespace detail

}  // namespace cv::cedb
