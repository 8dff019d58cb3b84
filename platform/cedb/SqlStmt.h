// Private: a prepared SQLite statement that finalises itself, and the mapping of SQLite results to Win32 codes.
#pragma once

#ifndef CV_CEDB_INTERNAL
#error only platform/cedb should include this header
#endif

#include <sqlite3.h>

#include <memory>
#include <string>

namespace cv::cedb::detail {

struct StmtDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtDeleter>;

inline Stmt Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return nullptr;
  return Stmt(s);
}
inline Stmt Prepare(sqlite3* db, const std::string& sql) { return Prepare(db, sql.c_str()); }

// A full disk is told apart, as the file system would; everything else is an internal failure.
inline int CodeOf(int sqliteResult) {
  switch (sqliteResult & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW: return 0;
    case SQLITE_FULL: return 112;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return 11;
    default: return 1359;
  }
}

}  // namespace cv::cedb::detail
