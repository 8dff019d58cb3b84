// CSqlStatement: formatted SQL through sqlite3_vmprintf, stepping and column access.
#include "bookc/SqlStatement.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <memory>

#include "bookc/MessagePump.h"

namespace cv::bookc {

namespace {

// Runs formatted SQL on a borrowed connection and reads result rows as text. Query prepares a
// statement that Step then walks row by row, while Exec runs its SQL at once and leaves no
// statement behind; both go through RunFormatted, which drops the previous statement. Column
// access works on the row of the latest Step and yields nothing once the rows have run out. Text
// from SQLite's formatter must be released with sqlite3_free, hence the deleter.
struct SqliteFree {
  void operator()(char* p) const { sqlite3_free(p); }
};
using SqlText = std::unique_ptr<char, SqliteFree>;

// Never interrupts the statement: a stop takes effect when the caller next checks the flag.
int PumpDuringStatement(void*) {
  PumpMessagesAndCheckRunning();
  return 0;
}

}  // namespace

CSqlStatement::CSqlStatement(sqlite3* db) : db_(db) {
  // The callback gets no pointer to this object, so the handler stays harmless when the
  // statement is gone and the connection lives on.
  if (db_ != nullptr) sqlite3_progress_handler(db_, kProgressSteps, PumpDuringStatement, nullptr);
}

CSqlStatement::~CSqlStatement() { Finalize(); }

bool CSqlStatement::Query(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool done = RunFormatted(true, format, args);
  va_end(args);
  return done;
}

bool CSqlStatement::Exec(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const bool done = RunFormatted(false, format, args);
  va_end(args);
  return done;
}

int CSqlStatement::RunExec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

bool CSqlStatement::RunFormatted(bool query, const char* format, va_list args) {
  if (db_ == nullptr) return false;
  SqlText sql(sqlite3_vmprintf(format, args));
  // Comes after the formatting because an argument may be column text of the old statement, which
  // finalizing frees.
  Finalize();
  if (!sql) {
    lastResult_ = SQLITE_NOMEM;
    return false;
  }
  if (query) {
    lastResult_ = sqlite3_prepare_v2(db_, sql.get(), -1, &stmt_, nullptr);
    // A failed prepare leaves stmt_ null, so the count is 0 and a following Step returns false.
    columnCount_ = stmt_ != nullptr ? sqlite3_column_count(stmt_) : 0;
    return lastResult_ == SQLITE_OK;
  }
  lastResult_ = RunExec(sql.get());
  // A schema change gets one more attempt; a second failure is reported to the caller.
  if (lastResult_ == SQLITE_SCHEMA) lastResult_ = RunExec(sql.get());
  return lastResult_ == SQLITE_OK;
}

bool CSqlStatement::Step() {
  if (stmt_ == nullptr) return false;
  lastResult_ = sqlite3_step(stmt_);
  // This is 0 unless the step produced a row, which makes GetColumnText refuse each index after
  // the last row.
  dataCount_ = sqlite3_data_count(stmt_);
  return lastResult_ == SQLITE_ROW;
}

void CSqlStatement::Finalize() {
  if (stmt_ == nullptr) return;
  sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  dataCount_ = 0;
  // Back to the initial value, which equals SQLITE_ERROR. Without a statement the early return
  // above leaves the last result readable, as after an Exec.
  lastResult_ = 1;
}

const char* CSqlStatement::GetColumnText(int index) {
  if (stmt_ == nullptr || index < 0 || index >= dataCount_) return nullptr;
  return reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
}

// The result is a converted copy owned by the base class, so unlike the 8-bit column text it
// outlives the next Step.
const char16_t* CSqlStatement::GetColumnTextW(int index) { return ToUtf16(GetColumnText(index)); }

bool CSqlStatement::GetColumnLong(int index, int64_t& value) {
  const char* text = GetColumnText(index);
  if (text == nullptr) return false;
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  // The text "12x" stores 12 in value but returns false, so the result must be checked before the
  // value is used.
  return *end == '\0';
}

bool CSqlStatement::GetColumnULong(int index, uint64_t& value) {
  const char* text = GetColumnText(index);
  if (text == nullptr) return false;
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  return *end == '\0';
}

int64_t CSqlStatement::GetLastInsertRowId() const {
  return db_ != nullptr ? sqlite3_last_insert_rowid(db_) : -1;
}

int CSqlStatement::CountRows() {
  // Uses up the rows: counting starts after the current row, and no row is left to read
  // afterwards.
  int rows = 0;
  while (Step()) ++rows;
  return rows;
}

}  // namespace cv::bookc
