// The registry store: keys and values in one SQLite file per user, shared by threads and processes.
#include "platform/registry.h"

#include <sqlite3.h>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "platform/paths.h"

namespace cv::reg {

namespace {

// Keeps registry keys and values in two SQLite tables: keys holds one row per root and full path,
// vals holds the values under the row id of their key. Key::Open fetches the process-wide Store
// for the current file, turns the path into a row id and hands both to the Key, whose later calls
// work by that id. Those calls take the store's mutex before they touch a statement and run it
// through StepRetry, which waits out locks held by other connections.
struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

struct DbDeleter {
  // The v2 close defers the closing while a statement is still unfinalised, where sqlite3_close
  // would refuse.
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

// Keys are stored as their parts joined by '\', with no leading, trailing or doubled separator.
std::string NormalisePath(std::string_view path) {
  std::string result;
  std::string part;
  // Empty parts are skipped, which is what removes extra separators: "/Software//App\" becomes
  // "Software\App".
  auto flush = [&] {
    if (part.empty()) return;
    if (!result.empty()) result += '\\';
    result += part;
    part.clear();
  };
  for (char c : path) {
    if (c == '\\' || c == '/')
      flush();
    else
      part += c;
  }
  flush();
  return result;
}

// Escapes the LIKE wildcards with '!', the character named in the ESCAPE clauses below. Unescaped,
// the '_' of "My_App" would match any character and take in the keys of "MyXApp".
std::string LikeEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '%' || c == '_' || c == '!') out += '!';
    out += c;
  }
  return out;
}

// Guards the override path and the map of open stores; the statements of a store are guarded by
// its own mutex.
std::mutex g_filesMutex;

// Another process may hold the write lock, or may have committed between this connection's
// read and its write (which SQLite reports at once, without the busy handler). Both pass:
// the statement is run again until the deadline.
constexpr auto kBusyLimit = std::chrono::seconds(15);

// Extended result codes carry the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and
// 517 & 0xff is 5, SQLITE_BUSY.
bool IsBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

// Steps a statement, retrying while the database is busy, with pauses growing from 1 ms to 20 ms.
// The deadline is tested only after an attempt, so the connection's own busy timeout can stretch
// the wait beyond it. The last busy code is returned when time runs out, and callers treat it as
// any other failure.
int StepRetry(sqlite3_stmt* s) {
  auto deadline = std::chrono::steady_clock::now() + kBusyLimit;
  for (int attempt = 1;; ++attempt) {
    int rc = sqlite3_step(s);
    if (!IsBusy(rc) || std::chrono::steady_clock::now() > deadline) return rc;
    // A reset makes the statement runnable again and keeps its bindings, so the caller need not
    // bind a second time.
    sqlite3_reset(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 20)));
  }
}

// Runs the SQL text again from its beginning after a busy result, so a text of several statements
// must be harmless to repeat, as the IF NOT EXISTS and OR IGNORE of the schema are.
int ExecRetry(sqlite3* db, const char* sql) {
  auto deadline = std::chrono::steady_clock::now() + kBusyLimit;
  for (int attempt = 1;; ++attempt) {
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (!IsBusy(rc) || std::chrono::steady_clock::now() > deadline) return rc;
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(attempt, 20)));
  }
}
std::filesystem::path g_storeFileOverride;

}  // namespace

// One connection per store file, shared by every key of the process; the mutex keeps each
// multi-statement change in one piece across threads, and SQLite's locks across processes.
class Store {
 public:
  static std::shared_ptr<Store> Get() {
    // StoreFile locks g_filesMutex itself, so it has to be called before the lock below; the mutex
    // is not recursive.
    std::filesystem::path file = StoreFile();
    std::lock_guard<std::mutex> lock(g_filesMutex);
    static std::map<std::string, std::shared_ptr<Store>> open;
    auto it = open.find(file.string());
    if (it != open.end()) return it->second;
    auto store = std::shared_ptr<Store>(new Store(file));
    // A failed opening is not remembered, so the next call tries again. A store that did open
    // stays in the map until the process ends.
    if (!store->db_) return nullptr;
    open[file.string()] = store;
    return store;
  }

  std::mutex mutex;

  sqlite3* Db() const { return db_.get(); }

  Stmt Prepare(const char* sql) const {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db_.get(), sql, -1, &s, nullptr) != SQLITE_OK) return nullptr;
    return Stmt(s);
  }

  bool Exec(const char* sql) const { return ExecRetry(db_.get(), sql) == SQLITE_OK; }

  // A statement of the frequent operations (finding a key, reading and writing a value), prepared
  // once per connection: settings are read and written one by one, up to once per article. The
  // caller holds mutex; the statement is reset (ending its read) when the use ends.
  class Use {
   public:
    explicit Use(sqlite3_stmt* s) : s_(s) {}
    ~Use() {
      if (!s_) return;
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;
    sqlite3_stmt* get() const { return s_; }
    explicit operator bool() const { return s_ != nullptr; }

   private:
    sqlite3_stmt* s_;
  };
  // Statements are found by their SQL text, so two Use objects of the same text must not be alive
  // together: they would share one statement and its bindings. A failed Prepare leaves the entry
  // null and is tried again next time.
  Use Cached(const char* sql) const {
    Stmt& s = cache_[sql];
    if (!s) s = Prepare(sql);
    return Use(s.get());
  }

  // Finds the key's row id; 0 when it does not exist.
  int64_t FindKey(Root root, const std::string& path) const {
    // The path column is declared NOCASE, so this comparison ignores ASCII case without any
    // folding here.
    Use s = Cached("SELECT id FROM keys WHERE root = ?1 AND path = ?2");
    if (!s) return 0;
    sqlite3_bind_int(s.get(), 1, static_cast<int>(root));
    sqlite3_bind_text(s.get(), 2, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    if (StepRetry(s.get()) == SQLITE_ROW) return sqlite3_column_int64(s.get(), 0);
    return 0;
  }

 private:
  // Opens the file and sets up the schema. A constructor has no result to return, so failure is
  // shown by a null db_, which Get tests.
  explicit Store(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    // Taken over before rc is looked at, because SQLite usually hands out a handle even when
    // opening fails, and that handle must be closed too.
    db_.reset(db);
    if (rc != SQLITE_OK) {
      db_.reset();
      return;
    }
    sqlite3_busy_timeout(db, 10000);
    // WAL lets readers and one writer of other processes work at once; NORMAL sync in WAL mode
    // keeps every committed change through a crash of the program.
    if (!Exec("PRAGMA journal_mode=WAL") || !Exec("PRAGMA synchronous=NORMAL") || !Exec("PRAGMA foreign_keys=ON") ||
        !Exec("BEGIN IMMEDIATE")) {
      db_.reset();
      return;
    }
    // The write lock from BEGIN IMMEDIATE lets processes that start together build the schema one
    // after another. foreign_keys is switched on before the transaction since SQLite ignores it
    // inside one, and without it deleting a key would leave its values behind. The two rows with
    // an empty path are the roots themselves, so opening "" finds a key.
    if (!Exec("CREATE TABLE IF NOT EXISTS keys(id INTEGER PRIMARY KEY, root INTEGER NOT NULL,"
              " path TEXT NOT NULL COLLATE NOCASE, UNIQUE(root, path));"
              "CREATE TABLE IF NOT EXISTS vals(key_id INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
              " name TEXT NOT NULL COLLATE NOCASE, type INTEGER NOT NULL, data BLOB NOT NULL,"
              " PRIMARY KEY(key_id, name)) WITHOUT ROWID;"
              "INSERT OR IGNORE INTO keys(root, path) VALUES (0, ''), (1, '');") ||
        !Exec("COMMIT")) {
      Exec("ROLLBACK");
      db_.reset();
    }
  }

  std::unique_ptr<sqlite3, DbDeleter> db_;
  mutable std::map<std::string, Stmt> cache_;  // finalised before the connection closes
};

std::filesystem::path StoreFile() {
  {
    std::lock_guard<std::mutex> lock(g_filesMutex);
    if (!g_storeFileOverride.empty()) return g_storeFileOverride;
  }
  return paths::ConfigRoot() / "registry.db";
}

// Affects later Key::Open calls only; an open Key keeps the store it was made with. An empty path
// brings back the default file.
void SetStoreFile(const std::filesystem::path& file) {
  std::lock_guard<std::mutex> lock(g_filesMutex);
  g_storeFileOverride = file;
}

std::unique_ptr<Key> Key::Open(Root root, std::string_view path, bool create, bool* created) {
  if (created) *created = false;
  std::shared_ptr<Store> store = Store::Get();
  if (!store) return nullptr;
  std::string normal = NormalisePath(path);
  std::lock_guard<std::mutex> lock(store->mutex);
  // Looking first spares an existing key the write transaction.
  int64_t id = store->FindKey(root, normal);
  if (id == 0 && create) {
    // Like the Windows registry, creating a key creates every missing key above it.
    if (!store->Exec("BEGIN IMMEDIATE")) return nullptr;
    Stmt insert = store->Prepare("INSERT OR IGNORE INTO keys(root, path) VALUES (?1, ?2)");
    bool ok = insert != nullptr;
    size_t pos = 0;
    while (ok) {
      // Each round inserts one longer prefix: "A\B\C" gives "A", "A\B" and, once no separator is
      // left, the whole path. Prefixes that already exist are ignored by the INSERT.
      pos = normal.find('\\', pos);
      std::string prefix = normal.substr(0, pos);
      // A statement that has been stepped accepts new bindings only after a reset.
      sqlite3_reset(insert.get());
      sqlite3_bind_int(insert.get(), 1, static_cast<int>(root));
      sqlite3_bind_text(insert.get(), 2, prefix.data(), static_cast<int>(prefix.size()), SQLITE_TRANSIENT);
      ok = StepRetry(insert.get()) == SQLITE_DONE;
      if (pos == std::string::npos) break;
      ++pos;
    }
    insert.reset();
    // The id is looked up, not taken from the last insert, because an ignored insert yields no new
    // row id.
    if (ok) id = store->FindKey(root, normal);
    if (!ok || id == 0 || !store->Exec("COMMIT")) {
      store->Exec("ROLLBACK");
      return nullptr;
    }
    if (created) *created = true;
  }
  if (id == 0) return nullptr;
  return std::unique_ptr<Key>(new Key(store, root, normal, id));
}

std::optional<Value> Key::Get(std::string_view name) const {
  std::lock_guard<std::mutex> lock(store_->mutex);
  // Declared after the lock, so it is destroyed first and the statement is reset while the mutex
  // is still held.
  Store::Use s = store_->Cached("SELECT type, data FROM vals WHERE key_id = ?1 AND name = ?2");
  if (!s) return std::nullopt;
  sqlite3_bind_int64(s.get(), 1, id_);
  sqlite3_bind_text(s.get(), 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  if (StepRetry(s.get()) != SQLITE_ROW) return std::nullopt;
  Value v;
  v.type = static_cast<ValueType>(sqlite3_column_int(s.get(), 0));
  const void* blob = sqlite3_column_blob(s.get(), 1);
  int size = sqlite3_column_bytes(s.get(), 1);
  // The bytes are copied because SQLite's pointer ends with the reset. An empty value comes back
  // as a null blob; it is returned with empty data, distinct from the nullopt of a missing name.
  if (blob && size > 0) v.data.assign(static_cast<const char*>(blob), static_cast<size_t>(size));
  return v;
}

bool Key::Set(std::string_view name, const Value& value) {
  std::lock_guard<std::mutex> lock(store_->mutex);
  // The primary key is key and name, so an existing value is replaced together with its type. If
  // the key's row has been deleted meanwhile, the foreign key makes the insert fail and Set
  // returns false.
  Store::Use s = store_->Cached("INSERT OR REPLACE INTO vals(key_id, name, type, data) VALUES (?1, ?2, ?3, ?4)");
  if (!s) return false;
  sqlite3_bind_int64(s.get(), 1, id_);
  sqlite3_bind_text(s.get(), 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  sqlite3_bind_int(s.get(), 3, static_cast<int>(value.type));
  sqlite3_bind_blob(s.get(), 4, value.data.data(), static_cast<int>(value.data.size()), SQLITE_TRANSIENT);
  return StepRetry(s.get()) == SQLITE_DONE;
}

bool Key::SetDWord(std::string_view name, uint32_t value) {
  Value v{ValueType::DWord, std::string(4, '\0')};
  // Lowest byte first, whatever the machine's byte order: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) v.data[i] = static_cast<char>((value >> (8 * i)) & 0xff);
  return Set(name, v);
}

bool Key::SetString(std::string_view name, std::string_view text) {
  Value v{ValueType::String, std::string(text)};
  v.data.push_back('\0');
  return Set(name, v);
}

std::optional<uint32_t> Key::GetDWord(std::string_view name) const {
  std::optional<Value> v = Get(name);
  if (!v || v->data.size() != 4) return std::nullopt;
  uint32_t result = 0;
  // The cast to unsigned char prevents sign extension; a byte of 0xFF would otherwise set every
  // higher bit.
  for (int i = 0; i < 4; ++i) result |= static_cast<uint32_t>(static_cast<unsigned char>(v->data[i])) << (8 * i);
  return result;
}

std::optional<std::string> Key::GetString(std::string_view name) const {
  std::optional<Value> v = Get(name);
  if (!v) return std::nullopt;
  std::string text = v->data;
  // Cuts at the first NUL. Data without one is returned whole, and the stored type is not looked
  // at.
  size_t nul = text.find('\0');
  if (nul != std::string::npos) text.resize(nul);
  return text;
}

bool Key::DeleteValue(std::string_view name) {
  std::lock_guard<std::mutex> lock(store_->mutex);
  Stmt s = store_->Prepare("DELETE FROM vals WHERE key_id = ?1 AND name = ?2");
  if (!s) return false;
  sqlite3_bind_int64(s.get(), 1, id_);
  sqlite3_bind_text(s.get(), 2, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  // The change count belongs to the connection, so it is read under the mutex. It is zero when the
  // name did not exist, and the result is then false.
  return StepRetry(s.get()) == SQLITE_DONE && sqlite3_changes(store_->Db()) > 0;
}

// A failed query gives an empty list, the same as a key without values.
std::vector<std::string> Key::ValueNames() const {
  std::vector<std::string> names;
  std::lock_guard<std::mutex> lock(store_->mutex);
  Stmt s = store_->Prepare("SELECT name FROM vals WHERE key_id = ?1 ORDER BY name");
  if (!s) return names;
  sqlite3_bind_int64(s.get(), 1, id_);
  while (StepRetry(s.get()) == SQLITE_ROW)
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
  return names;
}

std::vector<std::string> Key::SubKeyNames() const {
  std::vector<std::string> names;
  std::lock_guard<std::mutex> lock(store_->mutex);
  Stmt s = store_->Prepare("SELECT path FROM keys WHERE root = ?1 AND path LIKE ?2 ESCAPE '!' ORDER BY path");
  if (!s) return names;
  std::string prefix = path_.empty() ? std::string() : path_ + "\\";
  // The pattern matches descendants at every depth, and the loop keeps the direct ones. Under "A",
  // the row "A\B" leaves "B", while "A\B\C" leaves "B\C" and is dropped for its separator.
  std::string pattern = LikeEscape(prefix) + "%";
  sqlite3_bind_int(s.get(), 1, static_cast<int>(root_));
  sqlite3_bind_text(s.get(), 2, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
  while (StepRetry(s.get()) == SQLITE_ROW) {
    std::string path(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
    // At a root the prefix is empty and the pattern is a bare "%", which also matches the root's
    // own row; it is skipped here.
    if (path.empty() || path.size() <= prefix.size()) continue;
    std::string rest = path.substr(prefix.size());
    if (rest.find('\\') == std::string::npos) names.push_back(rest);
  }
  return names;
}

bool Key::DeleteSubKey(std::string_view name) {
  std::string child = NormalisePath(name);
  // An empty name is refused, so a key cannot be asked to delete itself.
  if (child.empty()) return false;
  std::string full = path_.empty() ? child : path_ + "\\" + child;
  std::lock_guard<std::mutex> lock(store_->mutex);
  Stmt s = store_->Prepare("DELETE FROM keys WHERE root = ?1 AND (path = ?2 OR path LIKE ?3 ESCAPE '!')");
  if (!s) return false;
  // The separator before the wildcard limits the match to real descendants: deleting "App" leaves
  // "AppData" alone. The values of the deleted keys go through the cascade.
  std::string pattern = LikeEscape(full + "\\") + "%";
  sqlite3_bind_int(s.get(), 1, static_cast<int>(root_));
  sqlite3_bind_text(s.get(), 2, full.data(), static_cast<int>(full.size()), SQLITE_TRANSIENT);
  sqlite3_bind_text(s.get(), 3, pattern.data(), static_cast<int>(pattern.size()), SQLITE_TRANSIENT);
  return StepRetry(s.get()) == SQLITE_DONE && sqlite3_changes(store_->Db()) > 0;
}

}  // namespace cv::reg
