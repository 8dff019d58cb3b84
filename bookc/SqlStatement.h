// A statement wrapper over one SQLite connection: formatted execution, row stepping, columns.
#pragma once

#include <cstdarg>
#include <cstdint>

#include <sqlite3.h>

#include "bookc/Utf8Converter.h"

namespace cv::bookc {

// Formats go through SQLite's own formatter, so "%q" is the way every text value enters SQL.
// The connection is not owned.
class CSqlStatement : public CUtf8Converter {
 public:
  // Installs the progress handler that keeps the window alive during long statements.
  explicit CSqlStatement(sqlite3* db);
  ~CSqlStatement() override;

  bool Query(const char* format, ...);
  bool Exec(const char* format, ...);
  bool Step();
  void Finalize();
  void SetDatabase(sqlite3* db) { db_ = db; }

  // Null without a statement or for an index outside the current row.
  const char* GetColumnText(int index);
  const char16_t* GetColumnTextW(int index);
  // True when the whole text was a number; an empty text gives 0 and true.
  bool GetColumnLong(int index, int64_t& value);
  bool GetColumnULong(int index, uint64_t& value);

  int64_t GetLastInsertRowId() const;
  int CountRows();
  int GetLastResult() const { return lastResult_; }
  int GetColumnCount() const { return columnCount_; }

  // Every 5000 virtual-machine steps.
  static constexpr int kProgressSteps = 5000;

 protected:
  // The one call Exec makes per attempt; a seam for the schema-change retry.
  virtual int RunExec(const char* sql);

 private:
  // Formats the statement, lets go of the last one, then prepares it (a query) or runs it (an exec).
  bool RunFormatted(bool query, const char* format, va_list args);

  int columnCount_ = 0;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  int dataCount_ = 0;
  int lastResult_ = 1;
};

}  // namespace cv::bookc
