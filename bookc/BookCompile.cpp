// CBookMarkupParser::Compile: one whole compile, from the source to the .bv3 book file.
#include <cstring>

#include "bookc/BookFileWriter.h"
#include "bookc/BookMarkupParser.h"
#include "bookc/MessagePump.h"
#include "bookc/PdbBookWriter.h"
#include "bookc/SizeText.h"

namespace cv::bookc {

namespace {

// Runs a whole compile: Run fills a temporary text file and a temporary SQLite database through
// compiler_, Finish completes the tables, CBookFileWriter turns both into one stream, and
// CPdbBookWriter packs that stream into the output file. The steps sit in a lambda, so a failing
// one just returns and the shared tail still closes the database, reports and resets. compiling_
// guards against a nested compile, and CompileRunningFlag is the program-wide switch that lets a
// compile be stopped from outside.
constexpr unsigned kMsgReading = 61209;
constexpr unsigned kMsgFinishing = 61210;
constexpr unsigned kMsgWriting = 61211;
constexpr unsigned kMsgSucceeded = 61212;
constexpr unsigned kMsgRequiredMissing = 61239;
constexpr unsigned kMsgFailed = 61247;
constexpr unsigned kMsgWritingFile = 61283;
constexpr unsigned kMsgStopped = 61287;
constexpr unsigned kMsgCounts = 61330;
constexpr unsigned kMsgSecondPass = 61369;

// Lets a unique_ptr own the connection, so it is closed whichever step ends the compile.
struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// Copies the working database into a file for inspection; the compile does not depend on it.
void SaveDatabase(sqlite3* db, const std::string& path) {
  std::remove(path.c_str());
  sqlite3* file = nullptr;
  if (sqlite3_open(path.c_str(), &file) == SQLITE_OK) {
    if (sqlite3_backup* b = sqlite3_backup_init(file, "main", db, "main")) {
      // A page count of -1 copies the whole database in one step.
      sqlite3_backup_step(b, -1);
      sqlite3_backup_finish(b);
    }
  }
  // Closed after a failed open too, because sqlite3_open normally hands back a handle even then.
  sqlite3_close(file);
}

}  // namespace

void CBookMarkupParser::SetInfoKey(const uint8_t key[16]) {
  // The key is copied, so the caller's array need not outlive the call. ownInfoKey_ makes Compile
  // pass it to the book writer, which otherwise gets no key from here.
  std::memcpy(infoKey_, key, 16);
  ownInfoKey_ = true;
}

// Gives true only after the container has been written and the statistics reported. The source is
// borrowed and must live until the call returns. sixteenBit set to true is kept; set to false it
// may still be raised by what the source contains.
bool CBookMarkupParser::Compile(CBookSource* source, const std::u16string& srcPath, const std::u16string& outPath,
                                bool sixteenBit) {
  // Messages pumped during a compile could start another one; that one is refused.
  if (compiling_) return false;
  compiling_ = true;
  // A clock set in clock_ replaces the system time, which decides the elapsed time reported at the
  // end.
  const auto now = [this]() { return clock_ ? clock_() : std::time(nullptr); };
  const std::time_t start = now();
  CWin32File textFile;
  CWin32File streamFile;
  CBookProperties properties;
  properties.sourcePath = srcPath;
  CSizeText sizeText;
  std::unique_ptr<sqlite3, DbCloser> db;
  bool result = false;

  Reset();
  source_ = source;
  [&]() {
    if (source == nullptr || !textFile.OpenTemporary()) return;
    sqlite3* handle = nullptr;
    const int rc = sqlite3_open(nullptr, &handle);
    // Ownership is taken before rc is looked at, so the handle of a failed open is closed as well.
    db.reset(handle);
    if (rc != SQLITE_OK) return;
    CompileRunningFlag = true;
    // Characters an 8-bit book cannot hold (Cyrillic, Japanese, ...) make a book of 16-bit ones.
    if (!sixteenBit && source->Open(srcPath) && source->NeedsWideCharacters()) sixteenBit = true;
    source->SetWideCharacters(sixteenBit);
    // Creates the tables and starts the transaction that Run's paragraphs go into, so it must come
    // first.
    if (!compiler_.OpenDatabase(db.get(), &textFile, &properties, sixteenBit)) return;
    Report(false, kMessageInformation, kMsgReading);
    if (!Run(srcPath)) return;
    std::u16string category, heading;
    // Checks the paragraph still open at the end of the source. It has to run before Finish, which
    // clears the categories.
    if (compiler_.FindMissingRequired(category, heading)) {
      ReportParseError(true, kMsgRequiredMissing, "%s:%s", U16ToUtf8(category).c_str(), U16ToUtf8(heading).c_str());
      return;
    }
    CPdbBookWriter container;
    CProgressSink::End();
    Report(false, kMessageInformation, kMsgFinishing);
    if (!compiler_.Finish()) return;
    // The copy is taken after Finish, when its transactions are committed and the sort orders are
    // in place.
    if (!keepDatabase_.empty()) SaveDatabase(db.get(), keepDatabase_);
    compiler_.Reset();
    Report(false, kMessageInformation, kMsgWriting);
    CBookFileWriter writer(2048, 16384);
    // The writer is a message and progress source of its own, so it needs the parser's listeners
    // for its reports to reach the same place.
    writer.CMessageSink::AttachListener(GetListener());
    writer.CProgressSink::AttachListener(GetProgressListener());
    writer.AttachProvider(GetProvider());
    writer.SetArticlesFolder(articlesFolder_);
    if (ownInfoKey_) writer.SetInfoKey(infoKey_);
    if (!streamFile.OpenTemporary()) return;
    if (!writer.Write(properties, db.get(), &textFile, &streamFile, sixteenBit, false)) {
      // A second pass runs only when the writer says one is possible. It repeats the work with
      // hugefile set and the last argument true, from the same database and text file.
      if (!writer.IsRetryPossible()) return;
      Report(false, kMessageError, kMsgSecondPass);
      properties.hugefile = true;
      // The first attempt may have left part of a book in the stream, so the second starts on a
      // new temporary file.
      streamFile.Close();
      if (!streamFile.OpenTemporary()) return;
      if (!writer.Write(properties, db.get(), &textFile, &streamFile, sixteenBit, true)) return;
    }
    Report(false, kMessageInformation, kMsgWritingFile, "%s", U16ToUtf8(outPath).c_str());
    container.CProgressSink::AttachListener(GetProgressListener());
    container.CMessageSink::AttachListener(GetListener());
    // The first step here that is given outPath to write to; a compile that fails earlier has not
    // reached the output file.
    if (!container.Write(streamFile, outPath, kPdbRecordSize)) return;

    // Statistics.
    const CBookFileWriter::Statistics& s = writer.GetStatistics();
    const double stream = s.streamSize.ToDouble();
    auto info = [this](unsigned id, const char* format, auto... args) {
      Report(false, kMessageInformation, id, format, args...);
    };
    Report(false, kMessageInformation, 61306);
    if (s.paragraphCount > 0) info(61308, "%d", static_cast<int>(s.paragraphCount));
    if (s.categoryCount > 0) {
      info(61309, "%d", static_cast<int>(s.categoryCount));
      // With an empty stream the share is given as 0.00, which avoids a division by zero.
      info(61310, "%.2f", stream > 0 ? s.categoryDataSize.ToDouble() * 100 / stream : 0.0);
    }
    if (s.pictureInputSize.ToU64() > 0) {
      // The test above guarantees a nonzero input size, so the share further down divides by it
      // without another check.
      const double input = s.pictureInputSize.ToDouble();
      info(61311, "%d", static_cast<int>(s.pictureCount));
      info(61312, "%s", sizeText.Format(s.pictureInputSize.GetLow()).c_str());
      if (s.pictureTotalB.ToU64() > 0 && s.pictureTotalA.ToU64() > 0) {
        // A total A of 300 against a total B of 400 is reported as 75.00.
        info(61364, "%.2f", s.pictureTotalA.ToDouble() * 100 / s.pictureTotalB.ToDouble());
      } else if (s.pictureTotalB.ToU64() > 0) {
        Report(false, kMessageInformation, 61365);
      }
      const std::string section = sizeText.Format(s.pictureSectionSize.GetLow());
      info(61325, "%s:%.2f", section.c_str(), s.pictureSectionSize.ToDouble() * 100 / input);
      info(61313, "%.2f", stream > 0 ? s.pictureSectionSize.ToDouble() * 100 / stream : 0.0);
    }
    if (s.textFileSize.ToU64() > 0) {
      info(61314, "%s", sizeText.Format(s.textFileSize.GetLow()).c_str());
      const std::string section = sizeText.Format(s.textSectionSize.GetLow());
      info(61324, "%s:%.2f", section.c_str(), s.textSectionSize.ToDouble() * 100 / s.textFileSize.ToDouble());
      info(61315, "%.2f", stream > 0 ? s.textSectionSize.ToDouble() * 100 / stream : 0.0);
    }
    if (s.selectionCount > 0) info(61316, "%d", static_cast<int>(s.selectionCount));
    if (s.usedSegmentBits > 0) {
      info(61321, "%d", static_cast<int>(s.usedSegmentBits));
      info(61322, "%.2f", static_cast<double>(s.zeroBitPercent));
      info(61323, "%d", static_cast<int>(s.indexSizePercent));
    }
    if (s.resolvedLinks > 0) info(61326, "%d", static_cast<int>(s.resolvedLinks));
    if (s.streamSize.ToU64() > 0) {
      info(61317, "%s", sizeText.Format(container.GetWrittenSize().GetLow()).c_str());
      const long long elapsed = static_cast<long long>(now() - start);
      // Picks the unit by length, rounding down: 59 is sent as seconds, 150 as 2 minutes, and 3725
      // as "1:2", one hour and two minutes.
      if (elapsed < 60) {
        info(61318, "%d", static_cast<int>(elapsed));
      } else if (elapsed < 3600) {
        info(61319, "%d", static_cast<int>(elapsed / 60));
      } else {
        info(61320, "%d:%d", static_cast<int>(elapsed / 3600), static_cast<int>((elapsed % 3600) / 60));
      }
    }
    Report(false, kMessageInformation, 61307);
    result = true;
  }();

  db.reset();
  if (!CompileRunningFlag) {
    Report(false, kMessageSevere, kMsgStopped);
  } else if (result) {
    Report(false, kMessageInformation, kMsgSucceeded);
  } else {
    Report(false, kMessageSevere, kMsgFailed);
    CProgressSink::End();
  }
  Report(false, kMessageInformation, kMsgCounts, "%d:%d", GetErrorCount(), GetWarningCount());
  CompileRunningFlag = false;
  Reset();
  // Cleared last, so a listener that calls Compile during the final reports is still refused.
  compiling_ = false;
  return result;
}

}  // namespace cv::bookc
