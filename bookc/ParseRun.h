// CParseRun: one parse of a mark-up file into a working database that is kept afterwards,
// for tests, the compile driver's keep-database option and the parse benchmark.
#pragma once

#include <string>

#include <sqlite3.h>

#include "bookc/BookMarkupParser.h"
#include "bookc/BookProperties.h"
#include "bookc/FileBookSource.h"
#include "bookc/Win32File.h"

namespace cv::bookc {

class CParseRun {
 public:
  CParseRun() = default;
  ~CParseRun();
  CParseRun(const CParseRun&) = delete;
  CParseRun& operator=(const CParseRun&) = delete;

  // Parses, checks the last paragraph's required categories and, when finish is set, runs the
  // compiler's finish (category and selection tables, heading order). dbPath empty: the
  // database lives in memory; otherwise it is created anew at dbPath. Whatever was stored
  // before a failure stays in the database for inspection. Without finish, the compile stays
  // running (its transaction open, CompileRunningFlag set) for the caller's Finish.
  bool Run(const std::u16string& sourcePath, CMessageListener* listener, const std::string& dbPath = {},
           bool finish = true, bool sixteenBit = false);

  sqlite3* Database() const { return db_; }
  CBookCompiler& Compiler() { return parser_.GetCompiler(); }
  CBookMarkupParser& Parser() { return parser_; }
  const CBookProperties& Properties() const { return properties_; }
  CWin32File& TextFile() { return textFile_; }
  // The stored text of paragraph n (tbl_Para row id), as bytes; empty when there is none.
  std::string ParagraphText(int n);

 private:
  sqlite3* db_ = nullptr;
  CWin32File textFile_;
  CBookProperties properties_;
  CFileBookSource source_;
  CBookMarkupParser parser_;
};

}  // namespace cv::bookc
