// CBookMetaHandler: applies the options of the meta construct to the book properties.
#pragma once

#include <cstdint>
#include <string>

#include <sqlite3.h>

#include "bookc/BookProperties.h"
#include "bookc/MessageSink.h"
#include "bookc/Utf8Converter.h"

namespace cv::bookc {

enum BookMetaOption : int {
  kMetaSortfile = 0,
  kMetaSortcats = 1,
  kMetaSkipnewlines = 10,
  kMetaMaximagewidth = 11,
  kMetaMaximageheight = 12,
  kMetaText = 13,
  kMetaBkcolor = 14,
  kMetaBktile = 15,
  kMetaLink = 16,
  kMetaVlink = 17,
  kMetaCharset = 20,
  kMetaTitle = 21,
  kMetaAuthor = 22,
  kMetaCreatedby = 23,
  kMetaCreateddate = 24,
  kMetaPublicationyear = 25,
  kMetaVaultlibcat = 26,
  kMetaMajorversion = 27,
  kMetaMinorversion = 28,
  kMetaUrl = 29,
  kMetaOptimizeimagesfor = 30,
  kMetaHugefile = 31,
};

// Keeps only the value of the option being read; later options overwrite earlier ones.
class CBookMetaHandler : public CUtf8Converter, public CMessageSink {
 public:
  // Picture limits below this are raised to it: smaller pictures are unreadable on a handheld.
  static constexpr int kMinImageLimit = 50;

  void Attach(CBookProperties* properties, sqlite3* db) {
    properties_ = properties;
    db_ = db;
  }

  bool SetOption(int id);
  bool SetBool(bool value);
  bool SetNumber(int number, int line, int column);
  bool SetText(const std::u16string& text, int line, int column);
  bool SetYear(int year);
  bool SetMonth(int month);
  bool SetDay(int day);
  bool Apply();

 private:
  int option_ = 0;
  int year_ = 0;
  int month_ = 0;
  int day_ = 0;
  int number_ = 0;
  const std::u16string* text_ = nullptr;
  bool yesNo_ = false;
  int line_ = 0;
  int column_ = 0;
  CBookProperties* properties_ = nullptr;
  sqlite3* db_ = nullptr;
};

}  // namespace cv::bookc
