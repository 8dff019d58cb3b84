// CPalmDataStore: the articles on their way to a Palm handheld, converted into Palm text, pictures and bitmaps.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bookc/SqlStatement.h"
#include "platform/wintypes.h"
#include "store/ArticleIndex.h"

namespace cv::devxfer {

// The conduit's two files ("test.db", "urlData.dat") live in a folder of their own under the data
// root, never beside the article index: the Palm exchange file has the index file's name. The
// converted articles and pictures go below the articles folder.
std::filesystem::path DefaultPalmFolder();

// The longer side of a picture brought to 240 pixels, as the Palm screen wants it:
// width x height -> (w <= h) ? (w / (h / 240), 240) : (240, h / (w / 240)), truncated.
void PalmScale(int width, int height, int* outWidth, int* outHeight);

// One record of the Palm exchange file, 1128 bytes little-endian:
//   0 u32 dwRecordID (0 = not yet on the Palm)   4 u8 statusFlag (1 gone from the PC, 4 read changed)
//   5 u8 modifiedPC  6 u8 deletedPC  7 u8 deletedPalm  8 u8 forceSend  9 3 reserved bytes
//   12 char[500] fileName  512 char[100] sourceName  612 char[500] fileHeading (each zero-terminated)
//   1112 u32 dwArticleTime  1116 u32 dwDownloadTime  1120 u32 dwLastViewedTime  1124 u32 bRead
// The file: u32 record count, u8 flag (written 0), 3 reserved bytes kept as read, the records.
struct PalmArticleRecord {
  static constexpr size_t kSize = 1128;
  uint32_t recordId = 0;
  uint8_t statusFlag = 0, modifiedPC = 0, deletedPC = 0, deletedPalm = 0, forceSend = 0;
  std::string fileName, sourceName, fileHeading;
  uint32_t articleTime = 0, downloadTime = 0, lastViewedTime = 0, read = 0;

  std::string Bytes() const;
  // Texts are read up to their terminator or their field's end, whichever comes first.
  static PalmArticleRecord FromBytes(const char* bytes);
};

// The records of an exchange file's bytes, at most its count and never past its end; the three
// reserved header bytes are kept. False for a file shorter than its header (an empty file
// holds no records and is fine).
bool ReadExchangeFile(std::string_view bytes, std::vector<PalmArticleRecord>& records, char reserved[3]);

// Short-lived: one object per operation, on the caller's stack. It reads the articles folder
// ("aml", "images", "logos", "Lozenge"), writes the converted files into the Palm folders below
// it ("PalmData", "PalmImages", "PalmLogos", "PalmLozenge") and keeps the Palm list and the
// exchange file in the Palm folder.
class CPalmDataStore {
 public:
  CPalmDataStore() : CPalmDataStore(std::filesystem::path()) {}
  explicit CPalmDataStore(std::filesystem::path articlesFolder, std::filesystem::path palmFolder = DefaultPalmFolder());
  virtual ~CPalmDataStore();
  CPalmDataStore(const CPalmDataStore&) = delete;
  CPalmDataStore& operator=(const CPalmDataStore&) = delete;

  void SetArticlesFolder(const std::filesystem::path& folder) { articlesFolder_ = folder; }

  // ---- the Palm list ("test.db", table tbl_palmData) and the exchange file ("urlData.dat") ----
  BOOL Open(int busyMs);
  void Close();
  BOOL MarkDeletedOnPC(const std::string& fileName);
  BOOL AddArticle(const store::CArticleRecord* record, int limit, BOOL force);
  // One row after another of the articles deleted on the Palm and not yet applied: the row's
  // record id and the file name that names the desktop article. FALSE when there are no more.
  BOOL GetDeletedOnPalm(DWORD* recordId, std::string* fileName = nullptr);
  // The row's deletion has been applied on the desktop: it is never handed out again.
  BOOL MarkDeletionApplied(const std::string& fileName);
  void RebuildPendingList(const store::CArticleIndex* articles, int unused, int limit, BOOL enabled);
  void ExchangeWithConduit(const store::CArticleIndex* articles, int limit);
  const std::vector<PalmArticleRecord>& Records() const { return records_; }
  // What was left out and why (pictures too large to decode), since the last call.
  std::vector<std::string> TakeNotices() { return std::exchange(notices_, {}); }
  const std::filesystem::path& PalmFolder() const { return palmFolder_; }

  // The source's logo ("logos" -> "PalmLogos", at most 240 pixels a side) or list icon
  // ("Lozenge" -> "PalmLozenge", 16 x 16) as a Palm bitmap file of the same name. An existing
  // Palm bitmap is never replaced; a picture that cannot be read writes nothing. False when
  // nothing was written.
  bool CopyForPalm(const std::string& fileName, const std::string& sourceFolder, const std::string& targetFolder);

  // ---- article conversion ----
  // The article file of that name as Palm text in "PalmData" (never converted twice). The file
  // name is cleared when the copy cannot be read.
  void ConvertArticle(const std::string& source, std::string& fileName);
  // Every line of a text file, line end removed, followed by one line feed ('\r' dropped too).
  static bool ReadTextFile(const std::filesystem::path& path, std::string& text);
  // Rewrites the text into Palm text and writes it to path (to a temporary file, renamed).
  bool ToPalmText(const std::filesystem::path& path, std::string text);
  // Each occurrence of start through the next end (searched from the occurrence) is replaced;
  // end "" removes every line feed and tab, end "WholeTag" only start itself. One pass.
  static void RemoveSpans(std::string& text, std::string_view start, std::string_view end,
                          std::string_view replacement = {});
  static void ReplaceWithCode(std::string& text, std::string_view start, std::string_view end, char code);
  void RewriteImages(std::string& text);
  void RewriteImageTags(std::string& text, std::string_view tag, std::string_view attribute);
  // The picture's size for the Palm; a picture larger than 240 a side is scaled and saved as
  // JPEG in the target folder. 0 x 0 when it cannot be read or saved, or has more pixels than a
  // load decodes (a notice says so).
  void ConvertImage(const std::string& name, const std::string& sourceFolder, const std::string& targetFolder,
                    int* width, int* height);

 private:
  BOOL ReconcileWithArticles(int* gone);
  void MarkGoneFromPC(size_t index) { records_[index].statusFlag |= 1; }
  void MarkReadChanged(size_t index) { records_[index].statusFlag |= 4; }
  void RemovePalmDataFile(const std::string& fileName, int limit, BOOL always);
  // A file of one of the Palm folders below the articles folder; empty without an articles
  // folder or for an unsafe name.
  std::filesystem::path PalmFile(std::string_view folder, std::string_view name) const;
  bool InsertRow(const store::CArticleRecord& record, int force);
  // The article's Palm text, logo and icon.
  void ConvertForPalm(const store::CArticleRecord& record, std::string& fileName);

  std::filesystem::path articlesFolder_;
  std::filesystem::path palmFolder_;
  BOOL queryPending_ = TRUE;
  BOOL open_ = FALSE;
  sqlite3* db_ = nullptr;
  std::unique_ptr<bookc::CSqlStatement> statement_;
  std::vector<PalmArticleRecord> records_;
  const store::CArticleIndex* articles_ = nullptr;
  std::vector<std::pair<DWORD, std::string>> deletedOnPalm_;
  std::vector<std::string> notices_;
};

// The notice for a picture left out because it has more pixels than a load decodes.
std::string TooLargePictureNotice(const std::string& name, int width, int height);

}  // namespace cv::devxfer
