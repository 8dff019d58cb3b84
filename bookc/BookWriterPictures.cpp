// CBookFileWriter's pictures: every picture source loaded once into a temporary picture file
// (resized and re-encoded where needed, with a small second copy), and the 'P' section.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>

#include "bookc/BookFileWriter.h"
#include "bookc/BookImage.h"
#include "bookc/MessagePump.h"
#include "bookc/SqlStatement.h"
#include "bookc/WorkPool.h"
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

// The path with "..", "." and symbolic links resolved; empty when that fails.
fs::path Canonical(const fs::path& path) {
  std::error_code ec;
  fs::path p = fs::weakly_canonical(path, ec);
  return ec ? fs::path() : p;
}

}  // namespace

// The folders pictures lie in, each resolved once: a book's pictures come from few folders,
// and resolving every picture's whole path took a system call per component of it.
struct CBookFileWriter::ResolvedFolders {
  std::mutex mutex;
  std::map<fs::path, fs::path> known;

  // The path with "..", "." and symbolic links resolved, as Canonical gives it: its folder
  // resolved (once), then its name, unless the name is itself a link or no plain name.
  fs::path Resolve(const fs::path& path) {
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return Canonical(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 ? S_ISLNK(st.st_mode) : errno != ENOENT) return Canonical(path);
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    fs::path resolved;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = known.find(folder);
      if (it == known.end()) it = known.emplace(folder, Canonical(folder)).first;
      resolved = it->second;
    }
    return resolved.empty() ? Canonical(path) : resolved / name;
  }
};

namespace {

// Whether a resolved path lies inside a resolved folder.
bool IsInside(const fs::path& path, const fs::path& folder) {
  if (folder.empty() || path.empty()) return false;
  auto pi = path.begin();
  for (auto fi = folder.begin(); fi != folder.end(); ++fi, ++pi) {
    if (fi->empty()) continue;  // a trailing separator
    if (pi == path.end() || *pi != *fi) return false;
  }
  return true;
}

}  // namespace

CBookFileWriter::PictureFolders CBookFileWriter::FindPictureFolders() const {
  PictureFolders f;
  f.articles = articlesFolder_.empty() ? cv::paths::ArticlesFolder() : fs::path(articlesFolder_);
  f.articlesResolved = Canonical(f.articles);
  f.dataArticlesResolved = Canonical(cv::paths::ArticlesFolder());
  const std::string book = Narrow(properties_ != nullptr ? properties_->sourcePath : std::u16string());
  const size_t cut = book.find_last_of("\\/");
  f.book = cut == std::string::npos ? fs::path(".") : fs::path(book.substr(0, cut + 1));
  f.bookResolved = Canonical(f.book);
  f.folders = std::make_shared<ResolvedFolders>();
  return f;
}

std::u16string CBookFileWriter::ResolvePicturePath(const std::u16string& source) const {
  return ResolvePicturePath(source, FindPictureFolders());
}

std::u16string CBookFileWriter::ResolvePicturePath(const std::u16string& source, const PictureFolders& folders) const {
  const std::string src = Narrow(source);
  const size_t colon = src.find(':');
  const size_t slash = src.find_first_of("\\/");
  fs::path resolved;
  if (colon != std::string::npos && colon < slash) {
    // A Windows path: only the articles folder ("c:\articles\...") has a place here.
    resolved = cv::paths::MapWindowsPath(src);
    std::error_code ec;
    if (!resolved.empty() && IsInside(folders.folders->Resolve(resolved), folders.dataArticlesResolved)) {
      resolved = folders.articles / fs::relative(resolved, cv::paths::ArticlesFolder(), ec);
    }
  } else if (!src.empty() && src[0] == '/') {
    resolved = src;
  } else {
    std::string rest = src;
    while (!rest.empty() && (rest[0] == '\\' || rest[0] == '/' || rest[0] == ' ')) rest.erase(0, 1);
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    resolved = folders.book / rest;
  }
  if (resolved.empty()) return {};
  const fs::path real = folders.folders->Resolve(resolved);
  if (!IsInside(real, folders.articlesResolved) && !IsInside(real, folders.bookResolved)) return {};
  return Widen(resolved.string());
}

uint32_t CBookFileWriter::PictureIndex(int64_t rowId) const {
  if (rowId < 1 || static_cast<uint64_t>(rowId) > pictureTable_.size()) return kNone;
  return pictureTable_[static_cast<size_t>(rowId - 1)];
}

namespace {

// The memory the pictures being made may take at once, counted as 8 bytes per decoded pixel
// (the decoded picture and its encoded copy): one picture of the largest size, or many small
// ones. Shares are taken in picture order, so a later picture never holds up an earlier one.
class DecodeBudget {
 public:
  explicit DecodeBudget(uint64_t limit) : limit_(limit) {}

  // Waits until every earlier ticket has taken its share and this one fits beside what is
  // held (a share larger than the limit waits until nothing is held). False once cancelled.
  bool Take(size_t ticket, uint64_t cost) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return cancelled_ || (next_ == ticket && (held_ == 0 || held_ + cost <= limit_)); });
    if (cancelled_) return false;
    held_ += cost;
    ++next_;
    changed_.notify_all();
    return true;
  }
  void Give(uint64_t cost) {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ -= cost;
    changed_.notify_all();
  }
  void Cancel() {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
    changed_.notify_all();
  }
  bool Cancelled() {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  uint64_t limit_;
  uint64_t held_ = 0;
  size_t next_ = 0;
  bool cancelled_ = false;
};

constexpr uint64_t kBytesPerDecodedPixel = 8;

// The memory of a picture written into the book goes to the next picture made: a page touched
// for the first time costs more than the bytes written into it. A window's worth is kept, and
// none larger than a big photo's.
class SpareBuffers {
 public:
  std::vector<uint8_t> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.empty()) return {};
    std::vector<uint8_t> v = std::move(spare_.back());
    spare_.pop_back();
    v.clear();
    return v;
  }
  void Give(std::vector<uint8_t>&& v) {
    if (v.capacity() == 0 || v.capacity() > kLargest) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.size() < kKept) spare_.push_back(std::move(v));
  }

 private:
  static constexpr size_t kKept = 16;
  static constexpr size_t kLargest = size_t{16} << 20;
  std::mutex mutex_;
  std::vector<std::vector<uint8_t>> spare_;
};

// The size of a 24-bit BMP of w x h pixels.
uint64_t BmpBytes(uint64_t w, uint64_t h) { return 54 + (w * 3 + 3) / 4 * 4 * h; }

}  // namespace

// One picture source with its uses, and what loading and writing it gave. A task on the work
// pool fills it; the writer's own thread reports it and appends its bytes, in source order.
struct CBookFileWriter::PictureJob {
  CPictureUses uses;
  std::u16string path;  // empty: outside the folders pictures may come from
  bool opened = false, tooLarge = false, change = false, written = false, secondTried = false;
  uint32_t fileWidth = 0, fileHeight = 0, bitsPerPixel = 0, dpi = 0, fileSize = 0;
  uint32_t width = 0, height = 0, size = 0, secondSize = 0, secondWidth = 0, secondHeight = 0;
  uint64_t cost = 0;
  std::vector<uint8_t> bytes;  // the picture, then its second copy
  bool done = false;           // under the collection's mutex
};

void CBookFileWriter::MakePicture(PictureJob& job, const PictureHeader& header, uint32_t flags, uint32_t thumb) const {
  CBookImage image;
  if (!image.Open(header)) {
    job.tooLarge = image.TooLarge();
    job.fileWidth = image.GetFileWidth();
    job.fileHeight = image.GetFileHeight();
    return;
  }
  job.opened = true;
  job.fileSize = image.GetFileSize();
  uint32_t w = job.fileWidth = image.GetFileWidth();
  uint32_t h = job.fileHeight = image.GetFileHeight();
  job.bitsPerPixel = image.GetBitsPerPixel();
  job.dpi = image.GetXDpi();
  const uint32_t maxW = job.uses.GetLargestWidth(), maxH = job.uses.GetLargestHeight();
  const uint32_t limitW = maxW != 0 || maxH != 0 ? maxW : properties_->maximagewidth;
  const uint32_t limitH = maxW != 0 || maxH != 0 ? maxH : properties_->maximageheight;
  if (limitW != 0 && w > limitW) {
    w = limitW;
    job.change = true;
  }
  if (limitH != 0 && h > limitH) {
    h = limitH;
    job.change = true;
  }
  const bool notJpeg = !image.IsJpeg();
  const bool png = (flags & 4) != 0;
  const bool second = (flags & 2) != 0 && (w > thumb || h > thumb);
  if (notJpeg && !png && (job.change || !image.IsBmp())) {
    // Room for the picture (at most its box) and its second copy at once: the second never
    // moves the first.
    const uint64_t room = BmpBytes(w, h) + (second ? BmpBytes(thumb, thumb) : 0);
    if (room <= 0xFFFFFFFFu) job.bytes.reserve(static_cast<size_t>(room));
  }
  job.written = job.change ? image.WriteInto(job.bytes, notJpeg, job.size, w, h, png)
                           : image.WriteUnscaled(job.bytes, notJpeg, job.size, png);
  job.width = w;
  job.height = h;
  if (job.written && second) {
    job.secondTried = true;
    job.secondWidth = thumb;
    job.secondHeight = thumb;
    if (!image.WriteInto(job.bytes, notJpeg, job.secondSize, job.secondWidth, job.secondHeight, png)) {
      job.secondSize = job.secondWidth = job.secondHeight = 0;
    }
  }
}

bool CBookFileWriter::CollectPictures() {
  pictureTable_.clear();
  pictureEntries_.clear();
  pictureStream_.reset();
  pictureData_.Close();
  pictureBytes_ = 0;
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

  // The uses of each source, in source order.
  std::vector<std::unique_ptr<PictureJob>> jobs;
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
    // The rows come sorted by source, so the uses of one source follow each other.
    if (jobs.empty() || !jobs.back()->uses.IsSource(&source)) {
      jobs.push_back(std::make_unique<PictureJob>());
      jobs.back()->uses.SetSource(&source);
    }
    jobs.back()->uses.AddUse(static_cast<uint32_t>(row), static_cast<uint32_t>(line), static_cast<uint32_t>(column),
                             static_cast<uint32_t>(flags), static_cast<uint32_t>(rw), static_cast<uint32_t>(rh));
  }
  if (st.GetLastResult() != SQLITE_DONE) return false;
  st.Finalize();

  // The picture data is compressed as it comes, into a file of its own that the 'P' section
  // copies; the pictures themselves are loaded and encoded side by side on the work pool.
  if (!pictureData_.OpenTemporary()) return false;
  pictureStream_ = std::make_unique<CBlockStream>(largeBlock_, wide_, &pictureData_);
  CWorkPool& pool = CWorkPool::Shared();
  DecodeBudget budget(kBytesPerDecodedPixel * CBookImage::kMaxPixels);
  std::mutex mutex;
  std::condition_variable finished;
  const uint32_t extraFlags = rows > kManyPictureRows ? 4 : 0;
  const PictureFolders folders = FindPictureFolders();
  SpareBuffers spares;
  auto make = [&](size_t k) {
    PictureJob& job = *jobs[k];
    job.bytes = spares.Take();
    job.path = ResolvePicturePath(*job.uses.GetSource(), folders);
    PictureHeader header;
    const bool known = !job.path.empty() && CBookImage::ReadHeader(job.path, header);
    // The share is taken once the header has said how much decoding the picture takes.
    const uint64_t cost = known ? kBytesPerDecodedPixel * CBookImage::DecodedPixels(header) : 0;
    if (budget.Take(k, cost)) {
      job.cost = cost;
      if (known) MakePicture(job, header, job.uses.GetFlags() | extraFlags, thumb);
    }
    std::lock_guard<std::mutex> lock(mutex);
    job.done = true;
    finished.notify_all();
  };
  CTaskGroup tasks(pool);
  // Whatever way this ends, no task may outlive the jobs, the budget or make.
  struct Join {
    DecodeBudget& budget;
    CTaskGroup& tasks;
    ~Join() {
      budget.Cancel();
      tasks.Wait();
    }
  } join{budget, tasks};
  const size_t window = std::max<size_t>(4, 4 * pool.ThreadCount());
  size_t posted = 0;
  uint64_t offset = 0, inputSize = 0, totalA = 0, totalB = 0;
  uint32_t k = 0;
  for (size_t j = 0; j < jobs.size(); ++j) {
    for (; posted < jobs.size() && posted < j + window; ++posted) tasks.Post([&make, posted] { make(posted); });
    for (;;) {
      std::unique_lock<std::mutex> lock(mutex);
      if (jobs[j]->done) break;
      lock.unlock();
      // While the picture is being made, the blocks of earlier ones are compressed here.
      if (!pictureStream_->Help()) {
        lock.lock();
        if (finished.wait_for(lock, std::chrono::milliseconds(20), [&] { return jobs[j]->done; })) break;
        lock.unlock();
      }
      if (!PumpMessagesAndCheckRunning()) return false;
    }
    if (!PumpMessagesAndCheckRunning()) return false;
    PictureJob& job = *jobs[j];
    CPictureUses& uses = job.uses;
    const std::string source8 = U16ToUtf8(*uses.GetSource());
    const int line = static_cast<int>(uses.GetFirstLine()), column = static_cast<int>(uses.GetFirstColumn());
    if (job.path.empty()) {
      Report(false, kMessageWarning, kMsgOutsideFolders, "%d:%d:%s", line, column, source8.c_str());
    } else {
      Report(false, kMessageInformation, kMsgReadingPicture, "%s", source8.c_str());
      if (!job.opened) {
        if (job.tooLarge) {
          Report(false, kMessageWarning, kMsgTooManyPixels, "%d:%d:%s:%u:%u:%llu", line, column, source8.c_str(),
                 job.fileWidth, job.fileHeight, static_cast<unsigned long long>(CBookImage::kMaxPixels));
        } else {
          Report(false, kMessageWarning, kMsgCannotRead, "%d:%d:%s", line, column, source8.c_str());
        }
      } else {
        inputSize += job.fileSize;
        Report(false, kMessageInformation, kMsgPictureSize, "%d:%d", static_cast<int>(job.fileWidth),
               static_cast<int>(job.fileHeight));
        Report(false, kMessageInformation, kMsgBitsPerPixel, "%d", static_cast<int>(job.bitsPerPixel));
        Report(false, kMessageInformation, kMsgResolution, "%d", static_cast<int>(job.dpi));
        if (job.change) {
          Report(false, kMessageInformation, kMsgResizing);
          if (job.written) {
            Report(false, kMessageInformation, kMsgPictureSize, "%d:%d", static_cast<int>(job.width),
                   static_cast<int>(job.height));
          }
        }
        if (!job.written) {
          Report(false, kMessageWarning, kMsgCannotConvert, "%d:%d:%s", line, column, source8.c_str());
        } else if (job.secondTried && job.secondSize == 0) {
          Report(false, kMessageWarning, kMsgNoSmallCopy, "%d:%d:%s", line, column, source8.c_str());
        }
      }
    }
    if (!job.written) {
      if (uses.GetUseCount() > 1) {
        uses.Rewind();
        uint32_t row = 0, l = 0, c = 0;
        while (uses.NextUse(row, l, c)) {
          Report(false, kMessageInformation, kMsgUseLeftOut, "%d:%d", static_cast<int>(l), static_cast<int>(c));
        }
      }
    } else {
      const uint32_t secondSize = job.secondSize;
      pictureEntries_.push_back({offset, secondSize, secondSize != 0 ? job.secondWidth : job.width,
                                 secondSize != 0 ? job.secondHeight : job.height});
      if (!pictureStream_->Write(job.bytes.data(), job.bytes.size())) return false;
      offset += job.bytes.size();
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
      totalA += job.bytes.size();
      totalB += secondSize;
      ++k;
    }
    Advance(uses.GetUseCount());
    budget.Give(job.cost);
    spares.Give(std::move(job.bytes));
    jobs[j].reset();
  }
  if (!pictureStream_->Flush()) return false;
  pictureEntries_.push_back({offset, 0, 0, 0});
  pictureBytes_ = offset;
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
  CBlockStream none(largeBlock_, wide_, GetFile());
  CBlockStream* data = &none;
  if (!pictureEntries_.empty() && pictureStream_) {
    // The compressed blocks made while collecting, copied to their place in the book.
    data = pictureStream_.get();
    CInt64Value size;
    if (!pictureData_.GetSize(size) || !pictureData_.Seek(0, 0, 0)) return false;
    const uint64_t base = Tell().ToU64();
    Begin(size.ToU64());
    std::vector<uint8_t> piece(1 << 20);
    for (uint64_t left = size.ToU64(); left > 0;) {
      if (!PumpMessagesAndCheckRunning()) return false;
      const uint32_t want = static_cast<uint32_t>(std::min<uint64_t>(left, piece.size()));
      if (pictureData_.Read(piece.data(), want) != want || GetFile()->Write(piece.data(), want) != want) return false;
      left -= want;
      Advance(want);
    }
    data->MoveDescriptors(base);
    End();
  }
  CInt64Value dataList;
  const bool ok = WriteBlockList(*data, dataList) &&
                  PatchPosition(CInt64Value::FromU64(at.ToU64() + PositionSize(1)), dataList.ToU64());
  pictureStream_.reset();
  pictureData_.Close();
  return ok;
}

}  // namespace cv::bookc
