// CBookFileWriter: the working database and paragraph text file of a compile, written as the
// BV3 book stream (header and tagged sections, big-endian) into a file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "bookc/Aes.h"
#include "bookc/BinaryRecordWriter.h"
#include "bookc/BlockStream.h"
#include "bookc/BookProperties.h"
#include "bookc/Int64Value.h"
#include "bookc/MessageSink.h"
#include "bookc/ProgressSink.h"
#include "bookc/Win32File.h"

namespace cv::bookc {

struct PictureHeader;

// The stream, byte by byte (all integers big-endian; Pos = u32, or with position width 2 two
// u32, low word first; string = u32 character count, then 1 byte per character or 2 bytes
// big-endian in wide books):
//   'H' header: u32 header end, u8 width, u8 wide, u8 sorted order, u8 1, u32 small and large
//       block sizes, u32 paragraphs, [width 2: u8 0], u32 anchors, pictures, categories,
//       selections, Pos stream length, u32 bkcolor, background picture, text, link, vlink
//       colours, 56 zero bytes, string charset.
//   Then sections, each: u8 tag, Pos end of section, body.
//   'C' per category: string name, u32 flags, u32 value count, 3 Pos block lists, [numeric:
//       u32 precision, string premodifier, string postmodifier], the three streams.
//   'L' Pos block list; per selection u32 member count, string name; the member stream.
//   'S' Pos heading list, Pos anchor list; the heading stream, the anchor stream.
//   'Q' u32 3, Pos group count, Pos list; the prefix stream (only when not stored sorted).
//   'Z' Pos list, Pos total text size; offsets and flags of the paragraphs.
//   'U' Pos list; the paragraph texts with their records made big-endian and links resolved.
//   'P' Pos table list, Pos data list; the picture table and the pictures' bytes.
//   'F' u32 3, u32 n-gram count, u32 used segment bits, Pos list; the find index (8-bit books).
//   'I' u8 2, 1024 bytes of AES-128-ECB enciphered information.
// A block stream is its deflated blocks, then its block list: {Pos block start, u8 filter
// code} per block, then a Pos holding the list's own position.
class CBookFileWriter : public CMessageSink, public CProgressSink, public CCompileOptionsLink, public CBinaryRecordWriter {
 public:
  // The default key of the information block; a setting of the compile (SetInfoKey).
  static const uint8_t kDefaultInfoKey[16];

  CBookFileWriter(uint32_t smallBlockSize, uint32_t largeBlockSize);
  ~CBookFileWriter() override;

  bool Write(CBookProperties& properties, sqlite3* db, CWin32File* textFile, CWin32File* output, bool wide, bool retry);
  bool IsRetryPossible() const { return retryPossible_; }
  void SetInfoKey(const uint8_t key[16]);
  // Pictures are read only from this folder and the book source's own folder; "c:\articles\"
  // names it too. Empty: the data root's articles folder.
  void SetArticlesFolder(const std::string& folder) { articlesFolder_ = folder; }

  struct Statistics {
    CInt64Value textFileSize, categoryDataSize, textSectionSize, pictureSectionSize, streamSize;
    CInt64Value pictureInputSize, pictureTotalA, pictureTotalB;
    uint32_t pictureCount = 0;
    uint32_t usedSegmentBits = 0, indexSizePercent = 0, zeroBitPercent = 0;
    uint32_t resolvedLinks = 0;
    uint32_t paragraphCount = 0, categoryCount = 0, selectionCount = 0;
  };
  const Statistics& GetStatistics() const { return stats_; }

  // Exposed for tests of the find index.
  bool ChooseSegmentation(uint64_t sectionStart, uint32_t limitPercent, uint32_t& segments);

 private:
  bool Prepare(bool sortFile, bool wide, bool retry);
  bool WriteHeader();
  bool ChooseWidth();
  bool BuildOrderTable();
  bool Section(uint8_t tag, bool (CBookFileWriter::*body)(), CInt64Value* bodySize = nullptr);
  bool WriteBlockList(CBlockStream& stream, CInt64Value& listPosition);

  // Positions.
  bool WritePosition(uint64_t value);
  bool PatchPosition(const CInt64Value& at, uint64_t value);
  uint32_t PositionSize(uint32_t count) const { return count * (width_ == 2 ? 8 : 4); }
  bool CheckPosition(uint64_t value);
  uint32_t SortIndex(int64_t rowId) const;
  bool StreamPosition(CBlockStream& stream, uint64_t value);
  static bool StreamU32(CBlockStream& stream, uint32_t value);
  bool StreamChars(CBlockStream& stream, const std::u16string& text);
  const char* StoredOrder() const { return sort_ ? "SortOrder" : "ROWID"; }

  // Sections.
  bool WriteCategories();
  bool WriteCategory(int64_t id, const std::u16string& name, uint32_t flags, uint32_t precision,
                     const std::u16string& pre, const std::u16string& post);
  bool WriteSelections();
  bool WriteHeadings();
  bool WriteAnchors(CBlockStream& stream);
  bool WriteHeadingPrefixIndex();
  bool WriteParagraphTable();
  bool WriteText();
  bool ConvertText(CBlockStream& stream, const uint8_t* text, size_t size);
  struct PictureJob;
  bool CollectPictures();
  // Loads, resizes and encodes one picture into the job (on a thread of the work pool).
  void MakePicture(PictureJob& job, const PictureHeader& header, uint32_t flags, uint32_t thumb) const;
  bool WritePictures();
  uint32_t PictureIndex(int64_t rowId) const;
  // The folders pictures may come from, as given and resolved (found once per book), and the
  // resolved folders of the pictures themselves.
  struct ResolvedFolders;
  struct PictureFolders {
    std::filesystem::path articles, articlesResolved, dataArticlesResolved, book, bookResolved;
    std::shared_ptr<ResolvedFolders> folders;
  };
  PictureFolders FindPictureFolders() const;
  std::u16string ResolvePicturePath(const std::u16string& source) const;
  std::u16string ResolvePicturePath(const std::u16string& source, const PictureFolders& folders) const;
  bool WriteFindIndexBody();
  bool LoadNgramTexts();
  // After LoadNgramTexts.
  bool FillIndex(class CNgramIndex& index) const;
  bool WriteInfoBlock();

  uint32_t smallBlock_;
  uint32_t largeBlock_;
  CBookProperties* properties_ = nullptr;
  sqlite3* db_ = nullptr;
  CWin32File* textFile_ = nullptr;
  // The picture data, compressed while the pictures are collected: its blocks in a file of
  // their own, and their stream (descriptors relative to that file) until 'P' is written.
  CWin32File pictureData_;
  std::unique_ptr<CBlockStream> pictureStream_;
  uint64_t pictureBytes_ = 0;
  uint8_t width_ = 1;
  bool retryPossible_ = false;
  bool sort_ = false;
  bool sortConfirmed_ = false;
  bool wide_ = false;
  uint32_t paragraphs_ = 0, anchors_ = 0, categories_ = 0, selections_ = 0;
  std::vector<uint32_t> orderTable_;
  std::vector<uint32_t> pictureTable_;
  struct PictureEntry {
    uint64_t start;
    uint32_t secondSize, width, height;
  };
  std::vector<PictureEntry> pictureEntries_;
  uint64_t findSectionStart_ = 0;
  // Per paragraph in stored order: its index, text length and distinct n-grams.
  struct NgramText {
    uint32_t paragraph;
    uint32_t length;
    std::vector<uint32_t> ngrams;
  };
  std::vector<NgramText> ngramTexts_;
  std::vector<uint32_t> vocabulary_;
  uint64_t ngramTextSize_ = 0;  // the text file's size, which sets the segment length
  std::vector<uint8_t> converted_;  // a paragraph's text as the book stores it
  uint8_t infoKey_[16];
  std::string articlesFolder_;
  Statistics stats_;
  // Header fields patched later.
  CInt64Value headerEndAt_, sortedAt_, pictureCountAt_, streamLengthAt_, backgroundAt_;
};

}  // namespace cv::bookc
