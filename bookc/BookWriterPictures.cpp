// CBookFileWriter's pictures: every picture source loaded once into a temporary picture file
// (resized and re-encoded where needed, with a small second copy), and the 'P' section.
#include <filesystem>

#include "bookc/BookFileWriter.h"
#include "bookc/BookImage.h"
#include "bookc/MessagePump.h"
#include "bookc/SqlStatement.h"
#include "platform/paths.h"

namespace cv::bookc {

namespace {

constexpr unsigned kMsgCollectingPictures = 61290;
constexpr unsigned kMsgWritingPictures = 61291;
constexpr unsigned kMsgReadingPicture = 61332;
constexpr unsigned kMsgNoSource = 61245;
constexpr unsigned kMsgCannotRead = 61243;
constexpr unsigned kMsgCannotConvert = 61244;
constexpr unsigned kMsgPictureSize = 61357;
constexpr unsigned kMsgBitsPerPixel = 61358;
constexpr unsigned kMsgResolution = 61359;
constexpr unsigned kMsgResizing = 61360;
constexpr unsigned kMsgWidestUse = 61361;
constexpr unsigned kMsgTallestUse = 61362;
constexpr unsigned kMsgUseLeftOut = 61363;
constexpr unsigned kMsgNoSmallCopy = 61371;
constexpr unsigned kMsgOutsideFolders = 61377;
constexpr unsigned kMsgTooManyPixels = 61379;

constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr uint32_t kManyPictureRows = 3000;

namespace fs = std::filesystem;

std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) out += static_cast<char>(c & 0xFF);
  return out;
}

std::u16string Widen(const std::string& s) {
  std::u16string out;
  for (char c : s) out += static_cast<char16_t>(static_cast<unsigned char>(c));
  return out;
}

// Whether path lies inside folder, after resolving "..", "." and symbolic links.
bool IsInside(const fs::path& path, const fs::path& folder) {
  if (folder.empty()) return false;
  std::error_code ec;
  const fs::path p = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path f = fs::weakly_canonical(folder, ec);
  if (ec) return false;
  auto pi = p.begin();
  for (auto fi = f.begin(); fi != f.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // a trailing separator
    if (pi == p.end() || *pi != *fi) return false;
  }
  return true;
}

}  // namespace

std::u16string CBookFileWriter::ResolvePicturePath(const std::u16string& source) const {
  const std::string src = Narrow(source);
  const size_t colon = src.find(':');
  const size_t slash = src.find_first_of("\\/");
  const fs::path articles = articlesFolder_.empty() ? cv::paths::ArticlesFolder() : fs::path(articlesFolder_);
  const std::string book = Narrow(properties_ != nullptr ? properties_->sourcePath : std::u16string());
  const size_t cut = book.find_last_of("\\/");
  const fs::path bookFolder = cut == std::string::npos ? fs::path(".") : fs::path(book.substr(0, cut + 1));
  fs::path resolved;
  if (colon != std::string::npos && colon < slash) {
    // A Windows path: only the articles folder ("c:\articles\...") has a place here.
    resolved = cv::paths::MapWindowsPath(src);
    std::error_code ec;
    if (!resolved.empty() && IsInside(resolved, cv::paths::ArticlesFolder())) {
      resolved = articles / fs::relative(resolved, cv::paths::ArticlesFolder(), ec);
    }
  } else if (!src.empty() && src[0] == '/') {
    resolved = src;
  } else {
    std::string rest = src;
    while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/' || rest[0] == ' ')) rest.erase(0, 1);
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    resolved = bookFolder / rest;
  }
  if (resolved.empty() || (!IsInside(resolved, articles) && !IsInside(resolved, bookFolder))) return {};
  return Widen(resolved.string());
}

uint32_t CBookFileWriter::PictureIndex(int64_t rowId) const {
  if (rowId < 1 || static_cast<uint64_t>(rowId) > pictureTable_.size()) return kNone;
  return pictureTable_[static_cast<size_t>(rowId - 1)];
}

bool CBookFileWriter::CollectPictures(CWin32File& pictureFile) {
  pictureTable_.clear();
  pictureEntries_.clear();
  stats_.pictureTotalA = CInt64Value();
  stats_.pictureTotalB = CInt64Value();
  stats_.pictureCount = 0;
  if (SkipPictures()) return true;
  Report(false, kMessageInformation, kMsgCollectingPictures);
  End();
  CSqlStatement st(db_);
  uint32_t rows = 0;
  if (!st.Query("SELECT COUNT(*) FROM tbl_Images") || !st.Step()) return false;
  int64_t n = 0;
  st.GetColumnLong(0, n);
  rows = static_cast<uint32_t>(n);
  st.Finalize();
  Begin(rows);
  pictureTable_.assign(rows, kNone);
  const uint32_t thumb = properties_->optimizeimagesfor == 0 ? 130 : (properties_->optimizeimagesfor == 1 ? 300 : 240);
  uint64_t offset = 0;
  uint64_t inputSize = 0, totalA = 0, totalB = 0;
  uint32_t k = 0;

  CPictureUses uses;
  auto writeGroup = [&]() -> bool {
    if (uses.HasNoSource() || uses.GetUseCount() == 0) return true;
    const std::u16string source = *uses.GetSource();
    const uint32_t line = uses.GetFirstLine(), column = uses.GetFirstColumn();
    uint32_t flags = uses.GetFlags() | (rows > kManyPictureRows ? 4 : 0);
    const std::string source8 = U16ToUtf8(source);
    bool written = false;
    uint32_t size = 0, secondSize = 0, secondW = 0, secondH = 0, w = 0, h = 0;
    const std::u16string path = ResolvePicturePath(source);
    CBookImage image;
    if (path.empty()) {
      Report(false, kMessageWarning, kMsgOutsideFolders, "%d:%d:%s", static_cast<int>(line), static_cast<int>(column),
             source8.c_str());
    } else {
      Report(false, kMessageInformation, kMsgReadingPicture, "%s", source8.c_str());
      if (!image.Open(path)) {
        if (image.TooLarge()) {
          Report(false, kMessageWarning, kMsgTooManyPixels, "%d:%d:%s:%u:%u:%llu", static_cast<int>(line),
                 static_cast<int>(column), source8.c_str(), image.GetFileWidth(), image.GetFileHeight(),
                 static_cast<unsigned long long>(CBookImage::kMaxPixels));
        } else {
          Report(false, kMessageWarning, kMsgCannotRead, "%d:%d:%s", static_cast<int>(line), static_cast<int>(column),
                 source8.c_str());
        }
      } else {
        inputSize += image.GetFileSize();
        w = image.GetFileWidth();
        h = image.GetFileHeight();
        Report(false, kMessageInformation, kMsgPictureSize, "%d:%d", static_cast<int>(w), static_cast<int>(h));
        Report(false, kMessageInformation, kMsgBitsPerPixel, "%d", static_cast<int>(image.GetBitsPerPixel()));
        Report(false, kMessageInformation, kMsgResolution, "%d", static_cast<int>(image.GetXDpi()));
        const uint32_t maxW = uses.GetLargestWidth(), maxH = uses.GetLargestHeight();
        bool change = false;
        if (maxW != 0 || maxH != 0) {
          if (maxW != 0 && w > maxW) {
            w = maxW;
            change = true;
          }
          if (maxH != 0 && h > maxH) {
            h = maxH;
            change = true;
          }
        } else {
          if (properties_->maximagewidth != 0 && w > properties_->maximagewidth) {
            w = properties_->maximagewidth;
            change = true;
          }
          if (properties_->maximageheight != 0 && h > properties_->maximageheight) {
            h = properties_->maximageheight;
            change = true;
          }
        }
        const bool notJpeg = !image.IsJpeg();
        const bool png = (flags & 4) != 0;
        if (!change) {
          written = image.WriteUnscaled(pictureFile, notJpeg, size, png);
        } else {
          Report(false, kMessageInformation, kMsgResizing);
          written = image.WriteInto(pictureFile, notJpeg, size, w, h, png);
          if (written) Report(false, kMessageInformation, kMsgPictureSize, "%d:%d", static_cast<int>(w), static_cast<int>(h));
        }
        if (!written) {
          Report(false, kMessageWarning, kMsgCannotConvert, "%d:%d:%s", static_cast<int>(line),
                 static_cast<int>(column), source8.c_str());
        } else if ((flags & 2) != 0 && (w > thumb || h > thumb)) {
          secondW = thumb;
          secondH = thumb;
          if (!image.WriteInto(pictureFile, notJpeg, secondSize, secondW, secondH, png)) {
            secondSize = secondW = secondH = 0;
            Report(false, kMessageWarning, kMsgNoSmallCopy, "%d:%d:%s", static_cast<int>(line),
                   static_cast<int>(column), source8.c_str());
          }
        }
      }
    }
    if (!written) {
      if (uses.GetUseCount() > 1) {
        uses.Rewind();
        uint32_t row = 0, l = 0, c = 0;
        while (uses.NextUse(row, l, c)) {
          Report(false, kMessageInformation, kMsgUseLeftOut, "%d:%d", static_cast<int>(l), static_cast<int>(c));
        }
      }
      return true;
    }
    pictureEntries_.push_back({offset, secondSize, secondSize != 0 ? secondW : w, secondSize != 0 ? secondH : h});
    offset += size + secondSize;
    if (uses.GetUseCount() > 1) {
      uint32_t l = 0, c = 0;
      if (uses.GetLargestWidth() > 0) {
        uses.GetLargestWidthPosition(l, c);
        Report(false, kMessageInformation, kMsgWidestUse, "%d:%d:%d", static_cast<int>(uses.GetLargestWidth()),
               static_cast<int>(l), static_cast<int>(c));
      }
      if (uses.GetLargestHeight() > 0) {
        uses.GetLargestHeightPosition(l, c);
        Report(false, kMessageInformation, kMsgTallestUse, "%d:%d:%d", static_cast<int>(uses.GetLargestHeight()),
               static_cast<int>(l), static_cast<int>(c));
      }
    }
    uses.Rewind();
    uint32_t row = 0, l = 0, c = 0;
    while (uses.NextUse(row, l, c)) {
      if (row >= 1 && row <= pictureTable_.size()) pictureTable_[row - 1] = k;
    }
    totalA += size + secondSize;
    totalB += secondSize;
    ++k;
    return true;
  };

  if (!st.Query("SELECT ROWID,Src,Flags,ResizeWidth,ResizeHeight,Line,Column FROM tbl_Images ORDER BY Src")) return false;
  while (st.Step()) {
    if (!PumpMessagesAndCheckRunning()) return false;
    int64_t row = 0, flags = 0, rw = 0, rh = 0, line = 0, column = 0;
    st.GetColumnLong(0, row);
    st.GetColumnLong(2, flags);
    st.GetColumnLong(3, rw);
    st.GetColumnLong(4, rh);
    st.GetColumnLong(5, line);
    st.GetColumnLong(6, column);
    const char* src = st.GetColumnText(1);
    if (src == nullptr) {
      Report(false, kMessageWarning, kMsgNoSource, "%d:%d", static_cast<int>(line), static_cast<int>(column));
      Advance(1);
      continue;
    }
    const std::u16string source = Utf8ToU16(src);
    // Names are grouped exactly as written: two names differing in case are two files here.
    if (!uses.IsSource(&source)) {
      if (!writeGroup()) return false;
      uses.SetSource(&source);
    }
    uses.AddUse(static_cast<uint32_t>(row), static_cast<uint32_t>(line), static_cast<uint32_t>(column),
                static_cast<uint32_t>(flags), static_cast<uint32_t>(rw), static_cast<uint32_t>(rh));
    Advance(1);
  }
  if (st.GetLastResult() != SQLITE_DONE) return false;
  st.Finalize();
  if (!writeGroup()) return false;
  pictureEntries_.push_back({offset, 0, 0, 0});
  stats_.pictureCount = k;
  stats_.pictureInputSize = CInt64Value::FromU64(inputSize);
  stats_.pictureTotalA = CInt64Value::FromU64(totalA);
  stats_.pictureTotalB = CInt64Value::FromU64(totalB);
  End();
  return true;
}

bool CBookFileWriter::WritePictures() {
  Report(false, kMessageInformation, kMsgWritingPictures);
  End();
  const CInt64Value at = Tell();
  if (!WritePosition(0) || !WritePosition(0)) return false;
  CBlockStream table(smallBlock_, wide_, GetFile());
  if (!pictureEntries_.empty()) {
    for (size_t i = 0; i + 1 < pictureEntries_.size(); ++i) {
      const PictureEntry& e = pictureEntries_[i];
      if (!StreamPosition(table, e.start) || !StreamU32(table, e.secondSize) || !StreamU32(table, e.width) ||
          !StreamU32(table, e.height)) {
        return false;
      }
    }
    if (!StreamPosition(table, pictureEntries_.back().start) || !table.Flush()) return false;
  }
  CInt64Value tableList;
  if (!WriteBlockList(table, tableList) || !PatchPosition(at, tableList.ToU64())) return false;
  CBlockStream data(largeBlock_, wide_, GetFile());
  if (!pictureEntries_.empty() && pictureFile_ != nullptr) {
    CInt64Value size;
    if (!pictureFile_->GetSize(size) || !pictureFile_->Seek(0, 0, 0)) return false;
    Begin(size.ToU64());
    // Pieces of many blocks, so the stream compresses their blocks side by side.
    std::vector<uint8_t> piece(static_cast<size_t>(largeBlock_) * CBlockStream::kBatchBlocks);
    for (uint64_t left = size.ToU64(); left > 0;) {
      if (!PumpMessagesAndCheckRunning()) return false;
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, piece.size()));
      if (pictureFile_->Read(piece.data(), want) != want || !data.Write(piece.data(), want)) return false;
      left -= want;
      Advance(want);
    }
    if (!data.Flush()) return false;
    End();
  }
  CInt64Value dataList;
  return WriteBlockList(data, dataList) &&
         PatchPosition(CInt64Value::FromU64(at.ToU64() + PositionSize(1)), dataList.ToU64());
}

}  // namespace cv::bookc
