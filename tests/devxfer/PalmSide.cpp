// palmside: plays the outside Palm conduit for the tests: gives the exchange file's new records their Palm record ids
// (in the file and in tbl_palmData) and marks articles deleted on the Palm.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devxfer/palm/PalmDataStore.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::puts("usage: palmside PALM_DIR [--delete FILE_NAME]...");
    return 0;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: palmside PALM_DIR [--delete FILE_NAME]...\n");
    return 2;
  }
  fs::path palm = argv[1];
  std::vector<std::string> deletions;
  for (int i = 2; i + 1 < argc; i += 2)
    if (std::strcmp(argv[i], "--delete") == 0) deletions.push_back(argv[i + 1]);
  std::string bytes;
  if (!cv::paths::ReadFile(palm / "urlData.dat", &bytes) || bytes.size() < 8) {
    std::fprintf(stderr, "palmside: no exchange file in %s\n", palm.c_str());
    return 1;
  }
  sqlite3* db = nullptr;
  if (sqlite3_open((palm / "test.db").c_str(), &db) != SQLITE_OK) {
    std::fprintf(stderr, "palmside: cannot open test.db\n");
    return 1;
  }
  sqlite3_busy_timeout(db, 5000);
  uint32_t next = 5000;
  for (size_t at = 8; at + cv::devxfer::PalmArticleRecord::kSize <= bytes.size();
       at += cv::devxfer::PalmArticleRecord::kSize) {
    auto record = cv::devxfer::PalmArticleRecord::FromBytes(bytes.data() + at);
    if (record.recordId != 0) continue;
    record.recordId = next++;
    bytes.replace(at, cv::devxfer::PalmArticleRecord::kSize, record.Bytes());
    char* sql = sqlite3_mprintf("update tbl_palmData set dwRecordID = %u where fileName = '%q'", record.recordId,
                                record.fileName.c_str());
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    std::printf("on the Palm: %u %s\n", record.recordId, record.fileName.c_str());
  }
  for (const std::string& name : deletions) {
    char* sql = sqlite3_mprintf("update tbl_palmData set deletedPalm = 1 where fileName = '%q'", name.c_str());
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    std::printf("deleted on the Palm: %s\n", name.c_str());
  }
  sqlite3_close(db);
  return cv::paths::WriteFileAtomic(palm / "urlData.dat", bytes) ? 0 : 1;
}
