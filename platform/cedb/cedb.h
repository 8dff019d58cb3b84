// The Windows CE database calls (volumes, databases, typed records, sort orders, seek, change counts) over SQLite.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace cv::cedb {

using CEOID = uint32_t;
using CEPROPID = uint32_t;

// Property types, the low 16 bits of a property identifier.
constexpr uint16_t CEVT_I2 = 2;
constexpr uint16_t CEVT_I4 = 3;
constexpr uint16_t CEVT_BOOL = 11;
constexpr uint16_t CEVT_UI2 = 18;
constexpr uint16_t CEVT_UI4 = 19;
constexpr uint16_t CEVT_LPWSTR = 31;
constexpr uint16_t CEVT_BLOB = 65;

constexpr CEPROPID MakePropId(uint16_t number, uint16_t type) { return (CEPROPID(number) << 16) | type; }
constexpr uint16_t PropType(CEPROPID id) { return uint16_t(id & 0xFFFF); }

// Property flags: set on a read for a property the record lacks; set on a write to remove one.
constexpr uint16_t CEDB_PROPNOTFOUND = 0x0100;
constexpr uint16_t CEDB_PROPDELETE = 0x0200;

// Sort-order flags.
constexpr uint32_t CEDB_SORT_DESCENDING = 0x1;
constexpr uint32_t CEDB_SORT_CASEINSENSITIVE = 0x2;
constexpr uint32_t CEDB_SORT_UNKNOWNFIRST = 0x4;

// Open flag: each record read moves the position on to the next record.
constexpr uint32_t CEDB_AUTOINCREMENT = 0x1;

// Volume creation dispositions (the Win32 values).
constexpr uint32_t CREATE_NEW = 1;
constexpr uint32_t OPEN_EXISTING = 3;
constexpr uint32_t OPEN_ALWAYS = 4;

// The Win32 codes the calls return (0 is success).
constexpr int kErrFileNotFound = 2;
constexpr int kErrPathNotFound = 3;
constexpr int kErrBadFormat = 11;
constexpr int kErrFileExists = 80;
constexpr int kErrInvalidParameter = 87;
constexpr int kErrAlreadyExists = 183;
constexpr int kErrNoMoreItems = 259;
constexpr int kErrInternal = 1359;

constexpr size_t kMaxSortOrders = 4;

struct PropVal {
  CEPROPID propid = 0;
  uint16_t flags = 0;
  uint32_t num = 0;     // the integer types and CEVT_BOOL (signed types keep their bits)
  std::u16string str;   // CEVT_LPWSTR
  std::string blob;     // CEVT_BLOB

  bool Present() const { return (flags & CEDB_PROPNOTFOUND) == 0; }
  static PropVal Number(CEPROPID id, uint32_t value);
  static PropVal Text(CEPROPID id, std::u16string value);
  static PropVal Remove(CEPROPID id);
};

struct SortOrder {
  CEPROPID propid = 0;
  uint32_t flags = 0;
};

struct DatabaseInfo {
  std::string name;
  uint32_t type = 0;
  std::vector<SortOrder> sortOrders;  // at most kMaxSortOrders
};

class Database;

// One mounted volume: one SQLite file. Every database handle opened on it shares its
// connection, so a volume and its handles belong to one thread at a time; other processes
// may mount the same file (SQLite's locks serialise them, with a busy wait).
class Volume {
 public:
  // disposition: OPEN_EXISTING, OPEN_ALWAYS or CREATE_NEW.
  static int Mount(const std::filesystem::path& file, uint32_t disposition, std::unique_ptr<Volume>& out);
  ~Volume();
  Volume(const Volume&) = delete;
  Volume& operator=(const Volume&) = delete;

  // Fails with kErrAlreadyExists when a database of that name (any case) exists.
  int CreateDatabase(const DatabaseInfo& info, CEOID& oid);
  int DeleteDatabase(CEOID oid);
  int FindDatabase(std::string_view name, CEOID& oid) const;
  std::vector<DatabaseInfo> Databases() const;

  // Counts every write and delete of the database, also those of other processes: a watcher
  // that sees the number change reloads what it shows.
  uint64_t ChangeCount(CEOID database) const;

  // All changes between Begin and Commit land together; a Transaction that is destroyed
  // without Commit rolls them back.
  class Transaction {
   public:
    explicit Transaction(Volume& volume);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    bool Active() const { return active_; }
    bool Commit();

   private:
    Volume& volume_;
    bool active_ = false;
    bool owner_ = false;
  };

  const std::filesystem::path& File() const { return file_; }
  sqlite3* Handle() const { return db_; }
  // A statement of this volume, prepared once and kept while the volume is mounted; it comes
  // reset with its bindings cleared. The caller steps it to its end (or resets it) before the
  // same text is asked for again.
  sqlite3_stmt* Statement(const char* sql) const;

 private:
  struct StmtDeleter {
    void operator()(sqlite3_stmt* s) const;
  };
  Volume() = default;
  bool Exec(const char* sql) const;
  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  int depth_ = 0;  // Transactions active on this volume
  mutable std::unordered_map<std::string, std::unique_ptr<sqlite3_stmt, StmtDeleter>> statements_;
};

// An open database: a sort order to walk by and a position. The walk works on the order as it
// stood at the last seek; records deleted since are skipped, so deleting the record just read
// never disturbs the walk.
class Database {
 public:
  // sortProp 0 walks in the order of the database's first sort order (by creation when it has
  // none); another value must be one of its sort orders.
  static int Open(Volume& volume, std::string_view name, CEPROPID sortProp, uint32_t flags,
                  std::unique_ptr<Database>& out);
  static int OpenByOid(Volume& volume, CEOID oid, CEPROPID sortProp, uint32_t flags, std::unique_ptr<Database>& out);
  ~Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  CEOID Oid() const { return oid_; }
  const DatabaseInfo& Info() const { return info_; }

  int SeekFirst(CEOID* oid = nullptr);
  int SeekToOid(CEOID oid);
  int SeekToIndex(uint32_t index, CEOID* oid = nullptr);
  int Count(uint32_t& count) const;

  // Reads the record at the position: the listed properties in the order asked (missing ones
  // flagged CEDB_PROPNOTFOUND), or every property by identifier when which is empty. No size
  // limit applies. With auto-increment the position moves on.
  int Read(std::vector<PropVal>& props, CEOID* oid = nullptr, const std::vector<CEPROPID>& which = {});

  // Reads the record of that identifier as Read does, leaving the position where it is.
  int ReadRecord(CEOID oid, std::vector<PropVal>& props, const std::vector<CEPROPID>& which = {});

  // Calls each with every record of the database that has the property, and its value, in the
  // order of the records' identifiers: one query, for a caller that builds its own index.
  int Scan(CEPROPID prop, const std::function<void(CEOID, const PropVal&)>& each);

  // oid 0 writes a new record and returns its identifier; otherwise the given properties of the
  // record are replaced (CEDB_PROPDELETE removes one) and the others kept.
  int Write(CEOID oid, const std::vector<PropVal>& props, CEOID* written = nullptr);
  int Delete(CEOID oid);

  uint64_t ChangeCount() const { return volume_.ChangeCount(oid_); }

 private:
  Database(Volume& volume) : volume_(volume) {}
  int Reload();
  int Touch();
  Volume& volume_;
  CEOID oid_ = 0;
  DatabaseInfo info_;
  SortOrder order_{};
  bool ordered_ = false;
  bool autoIncrement_ = false;
  std::vector<CEOID> walk_;
  size_t pos_ = 0;
};

// Stands in for the database change notifications: a watcher (the reader's frame, on its
// timer) asks whether the database changed since it last asked, in this process or another.
class ChangeWatch {
 public:
  ChangeWatch(const Volume& volume, CEOID database)
      : volume_(volume), database_(database), seen_(volume.ChangeCount(database)) {}
  bool Changed() {
    uint64_t now = volume_.ChangeCount(database_);
    if (now == seen_) return false;
    seen_ = now;
    return true;
  }

 private:
  const Volume& volume_;
  CEOID database_;
  uint64_t seen_;
};

// Case folding used by case-insensitive sort orders and lookups (Latin, Greek, Cyrillic).
char16_t FoldCase(char16_t c);
int CompareNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace cv::cedb
