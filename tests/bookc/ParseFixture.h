// A fixture that parses mark-up text into a working database and shows what it stored.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bookc/MessagePump.h"
#include "bookc/ParseRun.h"
#include "bookc/SqlStatement.h"
#include "bookc/TextBuffer.h"
#include "tests/bookc/RecordingListener.h"
#include "tests/support/TestEnv.h"

namespace cv::bookc::test {

// Records each message as "id" (and its kind), taken from the template the sink asks for.
class IdListener : public RecordingListener {
 public:
  const char16_t* GetString(unsigned id) override {
    if (id != kLinePrefixMessage) lastId = id;
    return RecordingListener::GetString(id);
  }
  void Output(int kind, const std::u16string& text) override {
    ids.push_back(lastId);
    kinds.push_back(kind);
    RecordingListener::Output(kind, text);
  }
  std::vector<unsigned> ids;
  std::vector<int> kinds;
  unsigned lastId = 0;
};

// Paragraph text as readable text: characters as they are, a record as "[code payload]" with
// printable payload bytes as themselves and others as \xx.
inline std::string ShowText(const std::string& bytes) {
  std::string out;
  CTextRecordReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()), false);
  TextItem item;
  while (reader.Next(item)) {
    if (!item.isRecord) {
      out += static_cast<char>(item.ch);
      continue;
    }
    out += '[';
    out += std::to_string(item.code);
    if (item.payloadLength != 0) out += " ";
    for (uint32_t i = 0; i < item.payloadLength; ++i) {
      const unsigned char b = static_cast<unsigned char>(bytes[item.payloadOffset + i]);
      char hex[8];
      if (b >= 0x20 && b < 0x7F && b != '\\') {
        out += static_cast<char>(b);
      } else {
        std::snprintf(hex, sizeof hex, "\\%02x", b);
        out += hex;
      }
    }
    out += "]";
  }
  if (reader.IsDamaged()) out += "<damaged>";
  return out;
}

class ParseFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    SetMessagePumpHook(nullptr);
    CompileRunningFlag = false;
  }

  bool Parse(const std::string& source, bool finish = true) {
    cv::test::WriteAll(dir / "book.txt", source);
    listener.ids.clear();
    listener.kinds.clear();
    listener.messages.clear();
    run = std::make_unique<CParseRun>();
    return run->Run((dir / "book.txt").u16string(), &listener, {}, finish);
  }

  // Message ids in order, information messages left out unless asked for.
  std::vector<unsigned> Ids(bool withInformation = false) const {
    std::vector<unsigned> out;
    for (size_t i = 0; i < listener.ids.size(); ++i) {
      if (withInformation || listener.kinds[i] != kMessageInformation) out.push_back(listener.ids[i]);
    }
    return out;
  }

  // Every row of a query, its columns joined by "|" (NULL shows as "-").
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(run->Database(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
      ADD_FAILURE() << sqlite3_errmsg(run->Database()) << " in " << sql;
      return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        if (i != 0) row += "|";
        const unsigned char* t = sqlite3_column_text(st, i);
        row += t != nullptr ? reinterpret_cast<const char*>(t) : "-";
      }
      out.push_back(row);
    }
    sqlite3_finalize(st);
    return out;
  }

  bool HasTable(const std::string& name) {
    return !Rows("SELECT name FROM sqlite_master WHERE name = '" + name + "'").empty();
  }

  std::string Text(int paragraph) { return ShowText(run->ParagraphText(paragraph)); }

  cv::test::TempDir dir;
  IdListener listener;
  std::unique_ptr<CParseRun> run;
};

using IdList = std::vector<unsigned>;
using RowList = std::vector<std::string>;

}  // namespace cv::bookc::test
