// CParseRun: parse into a kept working database.
#include "bookc/ParseRun.h"

#include <cstdio>

#include "bookc/MessagePump.h"
#include "bookc/SqlStatement.h"

namespace cv::bookc {

namespace {
// Parses a mark-up source into an SQLite database and keeps it open for queries. Run resets the
// parser, connects listener and source, replaces the database, then parses, checks required
// categories and optionally finishes. ParagraphText takes a paragraph's place from tbl_Para and
// its bytes from the text file, so it needs a Run that stored them.
constexpr unsigned kMsgRequiredMissing = 61239;
}

CParseRun::~CParseRun() {
  if (db_ != nullptr) sqlite3_close(db_);
}

bool CParseRun::Run(const std::u16string& sourcePath, CMessageListener* listener, const std::string& dbPath,
                    bool finish, bool sixteenBit) {
  parser_.Reset();
  parser_.CMessageSink::AttachListener(listener);
  parser_.CProgressSink::AttachListener(listener);
  parser_.SetSource(&source_);
  properties_ = CBookProperties();
  properties_.sourcePath = sourcePath;
  // The old connection is closed before its file may be removed below.
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
  // A text file left open by an earlier Run is used again.
  if (!textFile_.IsOpen() && !textFile_.OpenTemporary()) return false;
  if (!dbPath.empty()) std::remove(dbPath.c_str());
  if (sqlite3_open(dbPath.empty() ? ":memory:" : dbPath.c_str(), &db_) != SQLITE_OK) return false;
  CompileRunningFlag = true;
  bool ok = parser_.GetCompiler().OpenDatabase(db_, &textFile_, &properties_, sixteenBit) && parser_.Run(sourcePath);
  if (ok) {
    std::u16string category, heading;
    // Checked before Finish, so a missing category fails the run without the finishing step.
    if (parser_.GetCompiler().FindMissingRequired(category, heading)) {
      parser_.ReportParseError(true, kMsgRequiredMissing, "%s:%s", U16ToUtf8(category).c_str(),
                               U16ToUtf8(heading).c_str());
      ok = false;
    }
  }
  if (ok && finish) ok = parser_.GetCompiler().Finish();
  // A failed parse keeps what it stored; an unfinished good one keeps its transaction for Finish.
  if (!ok && sqlite3_get_autocommit(db_) == 0) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (finish || !ok) CompileRunningFlag = false;
  source_.Close();
  return ok;
}

std::string CParseRun::ParagraphText(int n) {
  CSqlStatement st(db_);
  if (!st.Query("SELECT TextOffsetH,TextOffsetL,TextLength FROM tbl_Para WHERE ROWID = %d", n) || !st.Step()) return {};
  int64_t high = 0, low = 0, length = 0;
  st.GetColumnLong(0, high);
  st.GetColumnLong(1, low);
  st.GetColumnLong(2, length);
  std::string out(static_cast<size_t>(length), '\0');
  if (length == 0) return out;
  // The offset is stored as two 32-bit halves, counted from the start of the file.
  if (!textFile_.Seek(static_cast<uint32_t>(low), static_cast<uint32_t>(high), 0)) return {};
  // A short read shortens the result to the bytes obtained.
  out.resize(textFile_.Read(out.data(), static_cast<uint32_t>(length)));
  // Moves back to the end of the file, so that later writes append instead of overwriting stored
  // text.
  textFile_.Seek(0, 0, 2);
  return out;
}

}  // namespace cv::bookc
