// palmside: plays the Palm side for the tests: takes a HotSync folder's install queues (as the next HotSync would), gives
// the exchange file's new records their Palm record ids (in the file and in tbl_palmData), marks Palm deletions and
// articles read on the Palm.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devxfer/palm/PalmDataStore.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// Every queued file of every user goes to the "handheld": printed and taken from the queue.
int TakeQueues(const fs::path& hotSync) {
  // With the error code a missing users folder ends the walk instead of throwing: nothing is
  // printed and the exit code is 0.
  std::error_code ec;
  std::vector<fs::path> files;
  // The files are collected before any is removed, because deleting during the walk would change
  // the folders the iterator is reading.
  for (fs::recursive_directory_iterator it(hotSync / "users", ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file()) files.push_back(it->path());
  // Directory order is unspecified; sorting gives the tests a fixed output to compare.
  std::sort(files.begin(), files.end());
  for (const fs::path& f : files) {
    std::printf("installed %s\n", fs::relative(f, hotSync / "users").c_str());
    fs::remove(f, ec);
  }
  return 0;
}

}  // namespace

// Changes a copy of urlData.dat in memory and writes it back once at the end, while the matching
// rows of test.db are updated as it goes. Exit code 2 means a bad command line, 1 a file that
// could not be read, opened or written.
int main(int argc, char** argv) {
  if (argc >= 2 && std::strcmp(argv[1], "--help") == 0) {
    std::puts("usage: palmside PALM_DIR [--delete FILE_NAME]... [--read FILE_NAME]...\n"
              "       palmside --take-queues HOTSYNC_DIR\n"
              "Plays the Palm conduit on a Palm folder (its urlData.dat and test.db), or a HotSync on the\n"
              "install queues of a HotSync folder.");
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--take-queues") == 0) return TakeQueues(argv[2]);
  if (argc < 2) {
    std::fprintf(stderr, "usage: palmside PALM_DIR [--delete FILE_NAME]... [--read FILE_NAME]...\n");
    return 2;
  }
  fs::path palm = argv[1];
  std::vector<std::string> deletions, reads;
  // Options come in pairs. An option without its value is refused here, so argv[i + 1] below
  // exists.
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 == argc || (std::strcmp(argv[i], "--delete") != 0 && std::strcmp(argv[i], "--read") != 0)) {
      std::fprintf(stderr, "palmside: unexpected argument %s\n", argv[i]);
      return 2;
    }
    (std::strcmp(argv[i], "--delete") == 0 ? deletions : reads).push_back(argv[i + 1]);
  }
  std::string bytes;
  // The records start after an 8-byte header. An empty exchange file is refused, while one with a
  // header alone passes and has no records to change.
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
    // A record already read is left alone, so repeating --read for it changes and prints nothing.
    if (std::find(reads.begin(), reads.end(), record.fileName) != reads.end() && record.read == 0) {
      record.read = 1;
      // The new bytes are as long as the old ones, so the offsets of the records that follow still
      // hold.
      bytes.replace(at, cv::devxfer::PalmArticleRecord::kSize, record.Bytes());
      // %q doubles single quotes, so a file name with an apostrophe stays inside its SQL string.
      char* sql = sqlite3_mprintf("update tbl_palmData set bRead = 1 where fileName = '%q'", record.fileName.c_str());
      sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
      sqlite3_free(sql);
      std::printf("read on the Palm: %s\n", record.fileName.c_str());
    }
    // Zero means the record has no Palm id yet; the others keep theirs. The read mark comes before
    // this line so that it also reaches records with an id.
    if (record.recordId != 0) continue;
    // Three new records in one run get 5000, 5001 and 5002, in file order.
    record.recordId = next++;
    bytes.replace(at, cv::devxfer::PalmArticleRecord::kSize, record.Bytes());
    char* sql = sqlite3_mprintf("update tbl_palmData set dwRecordID = %u where fileName = '%q'", record.recordId,
                                record.fileName.c_str());
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    std::printf("on the Palm: %u %s\n", record.recordId, record.fileName.c_str());
  }
  // Deletions come after the ids, so a record that was new in this run has its id before its row
  // is marked. Only the table is changed; the record stays in urlData.dat.
  for (const std::string& name : deletions) {
    char* sql = sqlite3_mprintf("update tbl_palmData set deletedPalm = 1 where fileName = '%q'", name.c_str());
    sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    sqlite3_free(sql);
    std::printf("deleted on the Palm: %s\n", name.c_str());
  }
  sqlite3_close(db);
  return cv::paths::WriteFileAtomic(palm / "urlData.dat", bytes) ? 0 : 1;
}
